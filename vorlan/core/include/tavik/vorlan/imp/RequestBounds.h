#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::vorlan::imp {

// The bounds on one request that reaches the web service: its size, and the
// shape of its XML, which the SOAP runtime would otherwise walk element by
// element with costs that grow with the square of the attributes and
// namespace declarations of one element.
struct RequestBounds {
  std::size_t max_header = 64 * 1024;
  // Above the largest body a client sends: a configuration backup as an
  // attachment, certificates.
  std::size_t max_body = 32 * 1024 * 1024;
  unsigned max_depth = 100;
  unsigned max_attributes = 256;  // per element, namespace declarations included
  unsigned max_namespaces = 64;   // per element
};

// The value of the header field `name` (case-insensitive) in a request's
// header block; nothing when the field is absent.
std::optional<std::string_view> HeaderField(std::string_view header, std::string_view name);

// The body length the header announces: 0 without Content-Length; nothing
// when the field is not a plain decimal number.
std::optional<std::size_t> ContentLength(std::string_view header);

// Checks the XML of a request body against the bounds: empty when it stays
// within them, else why not, with the byte offset. Text that is no XML is
// left to the SOAP runtime to refuse. Of a multipart body (a message with
// attachments) only the root part is XML and checked.
std::string CheckXmlBounds(std::string_view body, std::string_view content_type,
                           const RequestBounds& bounds);

}  // namespace tavik::vorlan::imp
