#include "tavik/vorlan/imp/DaylightSavingsFlagImp.h"

#include <ctime>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::imp {
namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new DaylightSavingsFlagImp(env);
}

const ImpRegistration<DaylightSavingsFlagImp> kRegistration(&Spawn);

}  // namespace

DaylightSavingsFlagImp::DaylightSavingsFlagImp(VorlanEnv*)
    : logger_(core::Logger::GetLogger("DaylightSavingsFlagImp")) {}

void DaylightSavingsFlagImp::SetDaylightSavingsFlag(bool value) {
  value_ = value;
  set_by_client_ = true;
  logger_->Debug("Daylight-saving flag set to %s", value ? "true" : "false");
}

bool DaylightSavingsFlagImp::GetDaylightSavingsFlag() const {
  if (set_by_client_)
    return value_;
  // The zone may have changed since the C library last looked.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  return localtime_r(&now, &local) && local.tm_isdst > 0;
}

DaylightSavingsFlagImp& DaylightSavingsFlagImp::Get(VorlanEnv* env) {
  auto* imp = env ? env->TrySummonImpAs<DaylightSavingsFlagImp>() : nullptr;
  if (!imp)
    throw Fault::Generate(Fault::ActionFailed);
  return *imp;
}

void DaylightSavingsFlagImp::SetDaylightSavingsFlag(VorlanEnv* env, bool value) {
  Get(env).SetDaylightSavingsFlag(value);
}

bool DaylightSavingsFlagImp::GetDaylightSavingsFlag(VorlanEnv* env) {
  return Get(env).GetDaylightSavingsFlag();
}

}  // namespace tavik::vorlan::imp
