#include "tavik/vorlan/imp/RestartImp.h"

#include <exception>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IRestartProvider.h"
#include "tavik/osa/Process.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/IJob.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {

namespace {

// The reboot script, found on PATH, given its options as separate words.
class RestartJob : public IJob {
 public:
  bool Execute() override {
    osa::Process("restart.sh").AddArgument("-k").AddArgument("-s").Run();
    return false;
  }
  std::string ToString() override { return "restart.sh -k -s"; }
};

IVorlanService* SpawnRestartImp(VorlanEnv* env) {
  return new RestartImp(env);
}

}  // namespace

RestartImp::RestartImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("RestartImp")),
      provider_(interfaces::IRestartProvider::CreateClient(&MsgBusImp::GetMsgBus(env))),
      env_(env) {}

RestartImp::RestartImp(interfaces::IRestartProvider* provider)
    : logger_(core::Logger::GetLogger("RestartImp")), provider_(provider) {}

RestartImp::~RestartImp() = default;

RestartImp& RestartImp::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<RestartImp>();
}

bool RestartImp::RequestRestart() {
  try {
    return provider_->RequestRestart();
  } catch (...) {
    logger_->Error("Restart Request failed, falling back to reboot script.");
  }
  if (env_ != nullptr) {
    // Queued, not enabled: the SOAP server enables and runs the queue after
    // the connection it is serving.
    JobQueueManager::SummonFrom(env_).RegisterJob(new RestartJob(), JobQueueManager::PostRequest);
  }
  return true;
}

void RestartImp::AddDelegate(core::IVoidDelegate1<int>* delegate) {
  provider_->OnRestart().AddDelegate(delegate);
}

void RestartImp::RemoveDelegate(void* target) {
  provider_->OnRestart().RemoveDelegate(target);
}

namespace {
const ImpRegistration<RestartImp> kRegistration(&SpawnRestartImp);
}  // namespace

}  // namespace tavik::vorlan::imp
