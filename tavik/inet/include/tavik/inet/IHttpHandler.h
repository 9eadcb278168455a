#pragma once

#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"

namespace tavik::inet {

// Answers one HTTP request by filling the response (code, headers, body).
// Called on the serving thread; may throw, which answers 500 with whatever
// the handler had set. Owned by whoever registers it.
class IHttpHandler {
 public:
  virtual ~IHttpHandler() = default;
  virtual void HandleHttpRequest(const HttpRequest& request, HttpResponse& response) = 0;
};

}  // namespace tavik::inet
