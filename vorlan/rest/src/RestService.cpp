#include "tavik/vorlan/rest/RestService.h"

#include "tavik/core/Logger.h"
#include "tavik/inet/HttpServer.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/rest/HttpRegistry.h"

namespace tavik::vorlan::rest {

RestService::RestService(VorlanEnv* env, const std::string& socket_name)
    : logger_(core::Logger::GetLogger("PsiaService")) {
  logger_->Information("starting RestService");
  server_ = std::make_unique<inet::HttpServer>(socket_name, 0);
  // A bridged bus call may wait 15 s for its reply.
  server_->SetRequestDeadline(kRequestDeadline);
  HttpRegistry::GetInstance()->AddHandlers(server_.get(), env);
  server_->StartServerThread();
}

RestService::~RestService() {
  try {
    server_.reset();
  } catch (...) {
    // Stopping must not end the environment's disposal.
  }
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) {
  return new RestService(env);
}
const ImpRegistration<RestService> kRegistration(&Spawn);
}  // namespace

}  // namespace tavik::vorlan::rest
