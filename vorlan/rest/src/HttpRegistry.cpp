#include "tavik/vorlan/rest/HttpRegistry.h"

#include "tavik/inet/HttpServer.h"

namespace tavik::vorlan::rest {

HttpRegistry* HttpRegistry::GetInstance() {
  // Constructed at the first call, whichever unit's initialiser makes it;
  // destroyed with the other function statics at exit.
  static HttpRegistry registry;
  return &registry;
}

HttpRegistry::~HttpRegistry() {
  while (!handlers_.empty())
    handlers_.pop_back();
}

void HttpRegistry::Register(Factory factory) {
  factories_.push_back(factory);
}

void HttpRegistry::AddHandlers(inet::HttpServer* server, VorlanEnv* env) {
  IRestHttpHandler::ConstructorArgs args;
  args.env = env;
  for (Factory factory : factories_) {
    handlers_.emplace_back(factory(args));
    IRestHttpHandler* handler = handlers_.back().get();
    server->AddHandler(handler->GetPathPattern(), handler);
  }
}

}  // namespace tavik::vorlan::rest
