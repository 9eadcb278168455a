#include "tavik/vorlan/onvif/eventing/DeviceEventsImp.h"

#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/RestartImp.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kShutdownTopic[] = "tns1:Device/OperationMode/ShutdownInitiated";

}  // namespace

DeviceEventsImp::DeviceEventsImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("DeviceEventsImp")), env_(stl::CheckNull("env", env)) {
  Initialize();
}

DeviceEventsImp::~DeviceEventsImp() {
  // The environment forgets its objects before it deletes them, so the one
  // subscribed to is kept: made before this object by the same environment,
  // it is deleted after it.
  try {
    if (restart_ != nullptr)
      restart_->RemoveDelegate(this);
  } catch (...) {
  }
}

void DeviceEventsImp::Initialize() {
  imp::RestartImp& restart = imp::RestartImp::SummonFrom(env_);
  restart.AddDelegate(core::CreateDelegate(this, &DeviceEventsImp::OnRestart));
  restart_ = &restart;
  try {
    env_->topicSet->Register(kShutdownTopic);
  } catch (...) {
    restart.RemoveDelegate(this);
    restart_ = nullptr;
    throw;
  }
}

void DeviceEventsImp::OnRestart(int /*value*/) const {
  logger_->Information("Restart signalled: publishing ShutdownInitiated");
  SubscriptionManagerImp& subscriptions = SubscriptionManagerImp::SummonFrom(env_);
  Message message(env_, WsTopic(kShutdownTopic, false, nullptr), env_->Now());
  subscriptions.OnMessage(message);
}

namespace {

IVorlanService* Spawn(VorlanEnv* env) {
  return new DeviceEventsImp(env);
}

const ImpRegistration<DeviceEventsImp> kRegistration(&Spawn);

}  // namespace

}  // namespace tavik::vorlan::onvif::eventing
