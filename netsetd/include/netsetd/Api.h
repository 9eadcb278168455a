#pragma once

// The Get and Set methods of the networking bus interface: a JSON request
// text in, a JSON response text out. The response holds "success", "errors"
// and, for Get, one member per requested key in request order.
//
// Single-threaded: the daemon's main loop only.

namespace netsetd {

// Each stores a newly allocated response text (released with free) in
// *response and returns 1, or 0 when no response object could be made: the
// text is then kNoResponseText.
int api_get(const char* request, char** response, void* user_data);
int api_set(const char* request, char** response, void* user_data);

extern const char* const kNoResponseText;

}  // namespace netsetd
