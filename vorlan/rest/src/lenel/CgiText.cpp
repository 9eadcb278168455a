#include "lenel/CgiText.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "tavik/inet/HttpRequest.h"

namespace tavik::vorlan::lenel {

bool ScanInt(const char* text, int& value, const char** end) {
  if (text == nullptr)
    return false;
  char* stop = nullptr;
  errno = 0;
  const long long scanned = std::strtoll(text, &stop, 10);
  if (stop == text)
    return false;
  if (errno == ERANGE || scanned < std::numeric_limits<int>::min() ||
      scanned > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(scanned);
  if (end != nullptr)
    *end = stop;
  return true;
}

bool ScanDecimal(const char* text, double& value) {
  if (text == nullptr)
    return false;
  char* stop = nullptr;
  const double scanned = std::strtod(text, &stop);
  if (stop == text)
    return false;
  value = scanned;
  return true;
}

std::optional<std::string> FormOrQuery(const inet::HttpRequest& request, const char* name) {
  const char* value = request.GetFormOrQueryParameter(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

}  // namespace tavik::vorlan::lenel
