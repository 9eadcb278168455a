#pragma once

#include <optional>
#include <string>

namespace tavik::inet {
class HttpRequest;
}  // namespace tavik::inet

// The access-control CGI's scanned numbers: optional leading blanks and
// sign, then digits; what follows the number is ignored. Unlike the C
// scanners these refuse a number beyond the int range instead of leaving
// the result undefined.
namespace tavik::vorlan::lenel {

// The integer at the start of `text`; `end` (when not null) is set past its
// digits. False when no number starts the text or it lies beyond int.
bool ScanInt(const char* text, int& value, const char** end = nullptr);
// The decimal number (as strtod reads it) at the start of `text`.
bool ScanDecimal(const char* text, double& value);
// The form field of the body, else the query parameter; names in any case.
std::optional<std::string> FormOrQuery(const inet::HttpRequest& request, const char* name);

}  // namespace tavik::vorlan::lenel
