#include "tavik/hadrel/source/MotionStateCommon.h"

#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/stl/CheckNull.h"

namespace tavik::hadrel::source {

MotionStateCommon::MotionStateCommon(HadrelEnv* env)
    : client_(tavik::interfaces::IMotionStateProvider::CreateClient(
          tavik::stl::CheckNull("pEnv", env)->GetMsgBus())) {}

MotionStateCommon::~MotionStateCommon() = default;

MotionStateCommon* MotionStateCommon::GetInstance(HadrelEnv* env) {
  tavik::stl::CheckNull("pEnv", env);
  auto* common = dynamic_cast<MotionStateCommon*>(env->GetComponent(kComponentId));
  if (common == nullptr) {
    auto created = std::make_unique<MotionStateCommon>(env);
    common = created.get();
    env->RegisterComponent(kComponentId, std::move(created));
  }
  return common;
}

}  // namespace tavik::hadrel::source
