#include "castrel/events/SystemManagerUpnp.h"

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/RegistrationStateMachine.h"
#include "castrel/events/UpnpRootDeviceMgr.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/UpnpRequest.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

constexpr const char* kGroup = RegistrationStateMachine::kGroup;

}  // namespace

// ---- locator watcher

SmLocatorWatcher::SmLocatorWatcher(IRegistrationController* controller, const std::string& address)
    : logger_(tavik::core::Logger::GetLogger("SmLocatorWatcher")),
      server_(std::make_unique<UpnpDiscServer>(_ipaddr_t(address.c_str()))),
      controller_(controller) {
  subscription_ = server_->Subscribe(this);
}

SmLocatorWatcher::~SmLocatorWatcher() {
  try {
    server_->Unsubscribe(subscription_);
  } catch (...) {
  }
  server_.reset();
}

bool SmLocatorWatcher::Receive(tavik::inet::UpnpRequest& request) {
  try {
    const char* nts = request.GetHeader("NTS");
    if (nts == nullptr || std::string(nts) != "ssdp:alive") {
      return true;
    }
    const char* nt = request.GetHeader("NT");
    const char* location = request.GetHeader("LOCATION");
    if (location == nullptr || *location == '\0' || last_url_ == location) {
      return true;
    }
    if (nt == nullptr || std::string(nt).find(kLocatorUrn) == std::string::npos) {
      return true;
    }
    logger_->Information("Found new SM Locator: new url: %s old url: %s", location,
                         last_url_.c_str());
    controller_->NewSmLocator(location);
    last_url_ = location;
  } catch (const std::exception& e) {
    logger_->Error("%s caught exception: %s", "Receive", e.what());
  } catch (...) {
    logger_->Error("%s caught exception: %s", "Receive", "unknown");
  }
  return true;
}

bool SmLocatorWatcher::Receive(tavik::inet::UpnpResponse& /*response*/) {
  return true;
}

// ---- bus service

SmRegistrationProvider::SmRegistrationProvider(IRegistrationController* controller,
                                               CastrelEventsEnv* env)
    : controller_(controller), settings_(env->GetTavikSettingsClient()) {
  tavik::core::IniFile ini;
  settings_->GetSettings(kGroup, ini);
  controller_->ForceRegister(ini.GetValueOrDefault(kGroup, "Address", ""));
  server_.reset(ISmRegistrationProvider::CreateServer(env->GetMsgBus(), this));
}

SmRegistrationProvider::~SmRegistrationProvider() {
  server_.reset();
}

bool SmRegistrationProvider::IsRegistered() {
  tavik::core::IniFile ini;
  settings_->GetSettings(kGroup, ini);
  return ini.GetBoolOrDefault(kGroup, "IsRegistered", false);
}

bool SmRegistrationProvider::IsSynced() {
  tavik::core::IniFile ini;
  settings_->GetSettings(kGroup, ini);
  return ini.GetBoolOrDefault(kGroup, "IsSynced", false);
}

void SmRegistrationProvider::ResetSecurity() {
  controller_->ResetSecurity();
}

void SmRegistrationProvider::ResetSynced() {
  controller_->ResetSynced();
}

void SmRegistrationProvider::ForceRegister(const std::string& address) {
  controller_->ForceRegister(address);
  tavik::core::IniFile ini;
  ini.SetValue(kGroup, "Address", address);
  settings_->MergeSettings(ini);
}

// ---- the registration

SystemManagerUpnp::SystemManagerUpnp(CastrelEventsEnv* env, UpnpRootDeviceMgr* root_device_mgr)
    : impl_(std::make_unique<SystemManagerUpnpImpl>(env, root_device_mgr)) {}

SystemManagerUpnp::~SystemManagerUpnp() = default;

void SystemManagerUpnp::DeviceDescriptionChanged() {
  impl_->DeviceDescriptionChanged();
}

SystemManagerUpnpImpl::SystemManagerUpnpImpl(CastrelEventsEnv* env,
                                             UpnpRootDeviceMgr* root_device_mgr)
    : env_(env),
      logger_(tavik::core::Logger::GetLogger("SystemManagerUpnp")),
      machine_(IRegistrationStateMachine::Create(env, &root_device_mgr->GetRootDevice())) {
  Start(SmLocatorWatcher::kAddress);
}

SystemManagerUpnpImpl::SystemManagerUpnpImpl(CastrelEventsEnv* env,
                                             IRegistrationStateMachine* machine,
                                             const std::string& locator_address)
    : env_(env), logger_(tavik::core::Logger::GetLogger("SystemManagerUpnp")), machine_(machine) {
  Start(locator_address);
}

void SystemManagerUpnpImpl::Start(const std::string& locator_address) {
  message_thread_ = std::make_unique<MessageThread<RegistrationMessage>>(machine_.get());
  thread_ =
      std::make_unique<tavik::osa::Thread>("RegistrationThread", message_thread_.get(), 32768, 0);
  // Queues the stored forced address before the thread runs.
  provider_ = std::make_unique<SmRegistrationProvider>(this, env_);
  try {
    watcher_ = std::make_unique<SmLocatorWatcher>(this, locator_address);
  } catch (const std::exception& e) {
    // Without the watcher no locator is reported; a forced address still
    // registers.
    logger_->Error("SM locator watcher on %s not started: %s", locator_address.c_str(), e.what());
  }
  if (env_ != nullptr) {
    env_->SetSystemLog(this);
  }
  thread_->Run();
}

SystemManagerUpnpImpl::~SystemManagerUpnpImpl() {
  if (env_ != nullptr) {
    env_->SetSystemLog(nullptr);
  }
  watcher_.reset();
  provider_.reset();
  // The stop request waits behind the messages queued before it; retry
  // while the queue is full rather than leave the thread running.
  for (;;) {
    try {
      message_thread_->Stop();
      break;
    } catch (const tavik::osa::Exception&) {
      tavik::osa::Thread::CurrentThread::Sleep(10);
    }
  }
  thread_->Join();
  machine_.reset();
  thread_.reset();
  message_thread_.reset();
}

void SystemManagerUpnpImpl::Queue(const RegistrationMessage& message) {
  message_thread_->SendMsg(message);
}

void SystemManagerUpnpImpl::QueueLog(const RegistrationMessage& message) noexcept {
  // Called on the event sources' threads: a registration thread that is
  // behind must not throw into them.
  try {
    message_thread_->SendMsg(message);
  } catch (const std::exception& e) {
    logger_->Warning("System log message %d dropped: %s", static_cast<int>(message.GetMsgType()),
                     e.what());
  }
}

void SystemManagerUpnpImpl::NewSmLocator(const std::string& url) {
  Queue(RegistrationMessage::NewSmLocator(url));
}

void SystemManagerUpnpImpl::DeviceDescriptionChanged() {
  Queue(RegistrationMessage::DeviceDescriptionChanged());
}

void SystemManagerUpnpImpl::ForceRegister(const std::string& address) {
  Queue(RegistrationMessage::ForceRegister(address));
}

void SystemManagerUpnpImpl::ResetSecurity() {
  Queue(RegistrationMessage::ResetSecurity());
}

void SystemManagerUpnpImpl::ResetSynced() {
  Queue(RegistrationMessage::ResetSynced());
}

void SystemManagerUpnpImpl::LogVideoLoss(bool lost) {
  if (lost) {
    QueueLog(RegistrationMessage::VideoLoss());
  }
}

void SystemManagerUpnpImpl::LogAlarm(bool active) {
  QueueLog(active ? RegistrationMessage::AlarmActive() : RegistrationMessage::AlarmClear());
}

void SystemManagerUpnpImpl::LogMotionAlarm(bool active) {
  QueueLog(active ? RegistrationMessage::MotionAlarmActive()
                  : RegistrationMessage::MotionAlarmClear());
}

void SystemManagerUpnpImpl::LogAnalyticAlarm(bool active) {
  QueueLog(active ? RegistrationMessage::AnalyticAlarmActive()
                  : RegistrationMessage::AnalyticAlarmClear());
}

}  // namespace castrel::events
