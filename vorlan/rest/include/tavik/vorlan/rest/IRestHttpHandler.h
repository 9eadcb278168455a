#pragma once

#include <string>

#include "tavik/inet/IHttpHandler.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::rest {

// Base of every REST handler. HandleHttpRequest dispatches on the method (GET;
// PUT and PATCH to HandlePut; POST; DELETE; any other method is refused with
// status 4), turns exceptions into the status record (XML errors 5, refusals
// 4 with "X-Error", anything else 3) and, when the handler wrote no body,
// answers the "ResponseStatus" document. A response code the handler did not
// set becomes the status's HTTP code.
//
// One object serves every request to its pattern, on the REST server's one
// thread; it keeps no per-request state unless a subclass says so.
class IRestHttpHandler : public inet::IHttpHandler {
 public:
  // What every handler factory is given.
  struct ConstructorArgs {
    VorlanEnv* env = nullptr;
  };

  // The code that marks a response whose code no handler set.
  static constexpr int kCodeNotSet = 418;

  IRestHttpHandler(const ConstructorArgs& args, const char* logger_name,
                   const std::string& path_pattern);
  ~IRestHttpHandler() override;
  IRestHttpHandler(const IRestHttpHandler&) = delete;
  IRestHttpHandler& operator=(const IRestHttpHandler&) = delete;

  // Never throws.
  void HandleHttpRequest(const inet::HttpRequest& request, inet::HttpResponse& response) final;

  // Each refuses with RestInvalidOperationException "Invalid Operation".
  virtual void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response);
  virtual void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response);
  virtual void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response);
  virtual void HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response);

  // The shell wildcard pattern the handler is registered under.
  const std::string& GetPathPattern() const { return path_pattern_; }

 protected:
  VorlanEnv* GetEnv() const { return env_; }
  core::Logger* GetLogger() const { return logger_; }

 private:
  std::string path_pattern_;
  VorlanEnv* env_;
  core::Logger* logger_;
};

}  // namespace tavik::vorlan::rest
