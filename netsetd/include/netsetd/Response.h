#pragma once

// The JSON response of Get and Set: {"success":false,"errors":[]}, then (Get)
// one member per requested key. Error objects hold "key" (when there is
// one), "code" and "msg", in this order.

#include <cjson/cJSON.h>

namespace netsetd {

// A new response with "success" false and an empty "errors" array, or null.
cJSON* json_response_new();

// True when "errors" already holds an error with this key and code, or,
// without a key, any error with this code.
bool json_response_has_error(const cJSON* errors, const char* key, int code);

// Logs and appends one error unless json_response_has_error finds it. A null
// response is accepted and ignored. `key` may be null.
void json_response_add_error(cJSON* response, int code, const char* key, const char* msg);

// As json_response_add_error with a printf-style message.
void json_response_add_errorf(cJSON* response, int code, const char* key, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Sets "success" to true.
void json_response_set_success(cJSON* response);

}  // namespace netsetd
