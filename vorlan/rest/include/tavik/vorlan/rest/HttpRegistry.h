#pragma once

#include <memory>
#include <vector>

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::inet {
class HttpServer;
}  // namespace tavik::inet

namespace tavik::vorlan::rest {

// The process-wide list of REST handler factories, filled by the static
// initialisers of the handlers' source files, and the handlers they made.
// The registry owns the handlers until the process ends, when they are
// deleted newest first.
//
// Registration happens before main; AddHandlers on the thread that starts
// the REST server. Not synchronised otherwise.
class HttpRegistry {
 public:
  using Factory = IRestHttpHandler* (*)(const IRestHttpHandler::ConstructorArgs& args);

  // The registry, created on first use (any unit's static initialiser may be
  // first) and deleted at process exit.
  static HttpRegistry* GetInstance();

  void Register(Factory factory);
  // Calls every factory in registration order with `env` and adds each new
  // handler to `server` under its pattern. A factory's exception propagates;
  // the handlers made before it stay owned here.
  void AddHandlers(inet::HttpServer* server, VorlanEnv* env);

  ~HttpRegistry();

 private:
  HttpRegistry() = default;
  std::vector<Factory> factories_;
  std::vector<std::unique_ptr<IRestHttpHandler>> handlers_;
};

// Registers a factory that builds T from the constructor arguments. Used as a
// static initialiser at the end of T's source file.
template <class T>
struct RestHandlerRegistration {
  RestHandlerRegistration() {
    HttpRegistry::GetInstance()->Register(
        [](const IRestHttpHandler::ConstructorArgs& args) -> IRestHttpHandler* {
          return new T(args);
        });
  }
};

}  // namespace tavik::vorlan::rest
