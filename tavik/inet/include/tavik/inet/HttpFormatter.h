#pragma once

#include <ostream>

#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"

namespace tavik::inet {

// Writes a request or response: start line, the headers in table order, an
// empty line and the body. Adds nothing of its own and does not flush. No
// state.
class HttpFormatter {
 public:
  HttpFormatter() = default;
  virtual ~HttpFormatter() = default;

  virtual void Format(std::ostream& out, const HttpRequestBase& request) const;
  virtual void Format(std::ostream& out, const HttpResponseBase& response) const;
};

std::ostream& operator<<(std::ostream& out, const HttpRequestBase& request);
std::ostream& operator<<(std::ostream& out, const HttpResponseBase& response);

}  // namespace tavik::inet
