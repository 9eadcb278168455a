#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "tavik/inet/IHttpHandler.h"

namespace tavik::inet {

// Chooses the handler of a request by shell wildcard pattern on its decoded
// path (fnmatch without flags: case counts, "*" and "?" also match "/").
// The longer pattern is tried first, patterns of equal length in byte order;
// the first match handles the request. No match answers 404 "Not Found".
//
// Keeps pointers only. Not thread-safe: register and remove handlers while no
// request is being handled.
class HttpDispatcher {
 public:
  HttpDispatcher();
  ~HttpDispatcher();
  HttpDispatcher(const HttpDispatcher&) = delete;
  HttpDispatcher& operator=(const HttpDispatcher&) = delete;

  // A pattern registered again gets the new handler.
  void AddHandler(const std::string& pattern, IHttpHandler* handler);
  // Removes the handler under every pattern.
  void RemoveHandler(IHttpHandler* handler);
  // Reads one request from `in` and writes one response to `out` (not
  // flushed): 400 when the request cannot be parsed, 500 when the handler
  // throws, 503 when it sets no code.
  void HandleRequest(std::istream& in, std::ostream& out);

  class HttpDispatcherImpl;

 private:
  std::unique_ptr<HttpDispatcherImpl> impl_;
};

}  // namespace tavik::inet
