#include "tavik/vorlan/ReplayImp.h"

#include "tavik/core/Logger.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamUriManager.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

const ImpRegistration<ReplayImp> kRegistration(&replay_imp_new);

}  // namespace

IVorlanService* replay_imp_new(VorlanEnv* env) {
  return new ReplayImp(env);
}

ReplayImp::ReplayImp(VorlanEnv* env) : logger_(core::Logger::GetLogger("ReplayImp")), env_(env) {}

ReplayImp::~ReplayImp() = default;

ReplayImp& ReplayImp::Get(VorlanEnv* env) {
  return env->SummonImpAs<ReplayImp>();
}

std::string ReplayImp::getRtspUri(const SoapContext& ctx, tt__StreamType) const {
  return StreamUriManager::Get()->ConfigureRtspUrl(&ctx, kTemplate);
}

std::string ReplayImp::getHttpUri(const SoapContext& ctx) const {
  return StreamUriManager::Get()->ConfigureHttpUrl(&ctx, kTemplate);
}

}  // namespace tavik::vorlan
