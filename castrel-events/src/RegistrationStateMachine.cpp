#include "castrel/events/RegistrationStateMachine.h"

#include <cstring>

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/CastrelServiceProxy.h"
#include "castrel/events/TimeManager.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/random.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/stl/CheckNull.h"

namespace castrel::events {
namespace {

using tavik::osa::TimeSpan;
using tavik::osa::TimeStruct;

constexpr int kMinRenewal = 300;

}  // namespace

IRegistrationStateMachine* IRegistrationStateMachine::Create(CastrelEventsEnv* env,
                                                             UpnpRootDevice* root) {
  std::string udn;
  {
    tavik::osa::MutexAutoLock lock(&root->GetLock());
    udn = root->GetRootDevice().UDN;
  }
  auto clock = std::make_shared<tavik::osa::MonotonicTimeSource>();
  auto time_manager = std::make_shared<TimeManager>(env);
  auto services = std::make_shared<CastrelServiceProxy>(*env->GetTavikSettingsClient(), udn);
  return Create(env->GetTavikSettingsClient(), root, clock, time_manager, services);
}

IRegistrationStateMachine* IRegistrationStateMachine::Create(
    tavik::settings::TavikSettingsClient* settings, UpnpRootDevice* root,
    const std::shared_ptr<tavik::osa::ITimeSource>& time_source,
    const std::shared_ptr<TimeManager>& time_manager,
    const std::shared_ptr<ICastrelServiceProxy>& services) {
  return new RegistrationStateMachine(settings, root, time_source, time_manager, services);
}

RegistrationStateMachine::State::State(tavik::osa::ITimeSource* time_source)
    : logger_(tavik::core::Logger::GetLogger("State")), time_source_(time_source) {}

void RegistrationStateMachine::State::ChangeState(StateName next) {
  logger_->Debug("%s -> %s", ToCString(state_), ToCString(next));
  state_ = next;
  wake_ = time_source_->Now();
}

void RegistrationStateMachine::State::ChangeState(StateName next, const TimeSpan& delay) {
  if (delay.AsMicroseconds() > 0) {
    logger_->Debug("%s -> %s (in %d seconds)", ToCString(state_), ToCString(next),
                   static_cast<int>(delay.WholeSeconds()));
    wake_ = time_source_->Now() + delay;
  } else {
    logger_->Debug("%s -> %s", ToCString(state_), ToCString(next));
    wake_ = TimeStruct::MaxValue();
  }
  state_ = next;
}

void RegistrationStateMachine::State::WaitFor(const TimeSpan& delay) {
  logger_->Debug("Waiting for %d seconds", static_cast<int>(delay.WholeSeconds()));
  wake_ = time_source_->Now() + delay;
}

const char* RegistrationStateMachine::State::ToCString(StateName state) {
  switch (state) {
    case Idle:
      return "Idle";
    case GetSmLocation:
      return "GetSmLocation";
    case RegisteringKeys:
      return "RegisteringKeys";
    case InitialAlive:
      return "InitialAlive";
    case Registered:
      return "Registered";
    case Shutdown:
      return "Shutdown";
  }
  return "unknown";
}

RegistrationStateMachine::RegistrationStateMachine(
    tavik::settings::TavikSettingsClient* settings, UpnpRootDevice* root,
    const std::shared_ptr<tavik::osa::ITimeSource>& time_source,
    const std::shared_ptr<TimeManager>& time_manager,
    const std::shared_ptr<ICastrelServiceProxy>& services)
    : logger_(tavik::core::Logger::GetLogger("RegistrationStateMachine")),
      time_source_(time_source),
      settings_(settings),
      root_(tavik::stl::CheckNull("pRootDevice", root)),
      time_manager_(time_manager),
      services_(services),
      state_(time_source_.get()) {
  if (!services_) {
    throw tavik::osa::Exception("Parameter pCastrelServices was NULL");
  }
  LoadConfiguration();
}

RegistrationStateMachine::~RegistrationStateMachine() = default;

void RegistrationStateMachine::LoadConfiguration() {
  tavik::core::IniFile ini;
  settings_->GetSettings(kGroup, ini);
  ignore_renewal_ = ini.GetBoolOrDefault(kGroup, "IgnoreRenewalTimeFromSm", false);
  synced_ = ini.GetBoolOrDefault(kGroup, "IsSynced", false);
  registered_ = ini.GetBoolOrDefault(kGroup, "IsRegistered", false);
  CheckSyncedDeviceDescriptionChecksum(ini);
}

void RegistrationStateMachine::CheckSyncedDeviceDescriptionChecksum(
    const tavik::core::IniFile& ini) {
  const std::string current = root_->GetLastSerializedChecksum();
  std::string stored;
  if (!ini.TryGetValue(stored, kGroup, "devicexml.checksum")) {
    SetDeviceDescriptionChecksum(current);
  } else if (stored != current) {
    // The manager holds an older description: the first alive runs unsynced.
    SetDeviceDescriptionChecksum(current);
    synced_ = false;
  }
}

void RegistrationStateMachine::SetDeviceDescriptionChecksum(const std::string& checksum) {
  logger_->Debug("Setting Device.xml checksum to '%s'", checksum.c_str());
  checksum_ = checksum;
  settings_->SetValue(std::string("[") + kGroup + "]devicexml.checksum", checksum);
}

void RegistrationStateMachine::MergeFlags(const std::map<std::string, std::string>& keys) {
  tavik::core::IniFile ini;
  for (const auto& [key, value] : keys) {
    ini.SetValue(kGroup, key, value);
  }
  settings_->MergeSettings(ini);
}

TimeSpan RegistrationStateMachine::Handle(const RegistrationMessage* message) {
  try {
    if (message != nullptr) {
      HandleMsg(*message, state_);
    } else {
      HandleTimeout(state_);
    }
  } catch (const std::exception& e) {
    logger_->Warning("%s caught exception: %s", "RegistrationStateMachine::Handle", e.what());
  } catch (...) {
    logger_->Warning("%s caught exception: %s", "RegistrationStateMachine::Handle", "unknown");
  }
  return GetWaitTime(state_.WakeTime());
}

TimeSpan RegistrationStateMachine::GetWaitTime(const TimeStruct& wake) const {
  if (wake == TimeStruct::MaxValue()) {
    return TimeSpan::Forever();
  }
  return TimeStruct::GetTimeSpan(time_source_->Now(), wake);
}

void RegistrationStateMachine::HandleMsg(const RegistrationMessage& message, State& state) {
  logger_->Trace("Handling message %d", static_cast<int>(message.GetMsgType()));
  switch (message.GetMsgType()) {
    case RegistrationMessage::kNewSmLocator:
      locator_url_ = message.GetParam();
      logger_->Debug("Found new SmLocator at %s", locator_url_.c_str());
      if (!forced_) {
        state.ChangeState(State::GetSmLocation);
      } else if (registry_) {
        logger_->Information(
            "We have been force registered with an SM at %s, ignoring new SmLocator at %s",
            registry_->GetUrl().c_str(), locator_url_.c_str());
      }
      break;
    case RegistrationMessage::kForceRegister: {
      if (message.GetParam().empty()) {
        if (forced_) {
          forced_ = false;
          state.ChangeState(State::Idle);
        }
        break;
      }
      const _ipaddr_t address(message.GetParam().c_str());
      const char* new_text = address.GetAddr() != nullptr ? address.GetAddr() : "";
      const char* old_text = sm_address_.GetAddr() != nullptr ? sm_address_.GetAddr() : "";
      if (forced_ && address.GetPort() == sm_address_.GetPort() &&
          std::strcmp(new_text, old_text) == 0) {
        break;
      }
      forced_ = true;
      sm_address_ = address;
      state.ChangeState(State::RegisteringKeys);
      break;
    }
    case RegistrationMessage::kDeviceDescriptionChanged:
    case RegistrationMessage::kResetSynced:
      if (synced_) {
        synced_ = false;
        MergeFlags({{"IsSynced", "false"}});
      }
      if (state.CurrentState() == State::Registered) {
        state.WaitFor(TimeSpan::Zero());
      }
      break;
    case RegistrationMessage::kResetSecurity:
      synced_ = false;
      registered_ = false;
      forced_ = false;
      MergeFlags({{"IsRegistered", "false"}, {"IsSynced", "false"}, {"Address", ""}});
      state.ChangeState(State::Idle);
      break;
    case RegistrationMessage::kAlarmActive:
      SendLog(SystemLogApi::kAlarmActive);
      break;
    case RegistrationMessage::kAlarmClear:
      SendLog(SystemLogApi::kAlarmClear);
      break;
    case RegistrationMessage::kMotionAlarmActive:
      SendLog(SystemLogApi::kMotionAlarmActive);
      break;
    case RegistrationMessage::kMotionAlarmClear:
      SendLog(SystemLogApi::kMotionAlarmClear);
      break;
    case RegistrationMessage::kAnalyticAlarmActive:
      SendLog(SystemLogApi::kAnalyticAlarmActive);
      break;
    case RegistrationMessage::kAnalyticAlarmClear:
      SendLog(SystemLogApi::kAnalyticAlarmClear);
      break;
    default:
      HandleLogMsg(message, state);
      break;
  }
}

void RegistrationStateMachine::HandleLogMsg(const RegistrationMessage& message, State& state) {
  if (state.CurrentState() != State::Registered) {
    return;
  }
  if (message.GetMsgType() == RegistrationMessage::kVideoLoss) {
    SendLog(SystemLogApi::kVideoLoss);
  } else {
    logger_->Warning("Unhandled message type: %d", static_cast<int>(message.GetMsgType()));
  }
}

void RegistrationStateMachine::SendLog(SystemLogApi::MessageId id) {
  if (registry_) {
    registry_->SendSystemLogMsg(*root_, id);
  }
}

void RegistrationStateMachine::HandleTimeout(State& state) {
  logger_->Trace("Handling state %s", State::ToCString(state.CurrentState()));
  TimeSpan retry = TimeSpan::FromSeconds(300);
  try {
    switch (state.CurrentState()) {
      case State::Idle:
        if (locator_url_.empty()) {
          state.ChangeState(State::Idle, TimeSpan::FromSeconds(-1));
        } else {
          state.ChangeState(State::GetSmLocation);
        }
        return;
      case State::GetSmLocation:
        sm_address_ = services_->GetSmLocation(locator_url_);
        logger_->Information("Got url of %s:%d for key registration service",
                             sm_address_.GetAddr() != nullptr ? sm_address_.GetAddr() : "",
                             static_cast<int>(sm_address_.GetPort()));
        // Spreads the key registrations of many devices.
        state.ChangeState(State::RegisteringKeys, TimeSpan::FromSeconds(randint(1, 300)));
        return;
      case State::RegisteringKeys: {
        const std::string url = RegisterKeysIfNecessary();
        registry_ = services_->GetDeviceRegistryProxy(url, forced_);
        if (!registered_) {
          MergeFlags({{"IsRegistered", "true"}});
          registered_ = true;
        }
        state.ChangeState(State::InitialAlive);
        [[fallthrough]];
      }
      case State::InitialAlive:
        SendLog(SystemLogApi::kSystemUpnpAlive);
        [[fallthrough]];
      case State::Registered: {
        retry = TimeSpan::FromMinutes(30);
        const bool initial = state.CurrentState() == State::InitialAlive;
        const int flags = initial ? (synced_ ? 5 : 7) : (synced_ ? 4 : 14);
        TimeSpan renewal = TimeSpan::FromSeconds(told_renewal_);
        const int result = DeviceAlive2(flags, renewal);
        if (result == 1) {
          if (!synced_) {
            MergeFlags({{"IsSynced", "true"}});
            synced_ = true;
            SetDeviceDescriptionChecksum(root_->GetLastSerializedChecksum());
          }
          state.ChangeState(State::Registered, ScheduleKeepAlive(renewal));
        } else {
          logger_->Warning("DeviceAlive2 returned eResult of %d", result);
          state.WaitFor(renewal);
        }
        return;
      }
      case State::Shutdown:
        return;
    }
  } catch (const std::exception& e) {
    logger_->Warning("Caught error processing state %s: %s", State::ToCString(state.CurrentState()),
                     e.what());
    logger_->Warning("Retrying in %d seconds", static_cast<int>(retry.WholeSeconds()));
    state.WaitFor(retry);
  } catch (...) {
    logger_->Warning("Caught error processing state %s: %s", State::ToCString(state.CurrentState()),
                     "unknown");
    logger_->Warning("Retrying in %d seconds", static_cast<int>(retry.WholeSeconds()));
    state.WaitFor(retry);
  }
}

std::string RegistrationStateMachine::RegisterKeysIfNecessary() {
  if (!registered_) {
    services_->PerformKeyRegRequest(*root_, sm_address_);
  } else {
    logger_->Information("Already registered our keys, skipping exchange");
  }
  // The device registry listens on the port after the key registration's.
  tavik::inet::Url url;
  url.SetScheme("http");
  url.SetHost(sm_address_.GetAddr() != nullptr ? sm_address_.GetAddr() : "");
  url.SetPort((sm_address_.GetPort() + 1) % 65536);
  const std::string text = url.ToString();
  logger_->Debug("Using deviceRegistryUrl == %s", text.c_str());
  return text;
}

int RegistrationStateMachine::DeviceAlive2(int flags, TimeSpan& renewal) {
  std::map<std::string, std::string> sys_cfg;
  const int result = registry_->SendDeviceAlive2(flags, told_renewal_, sys_cfg);
  for (const auto& [name, value] : sys_cfg) {
    if (time_manager_ && time_manager_->HandleSYS_CFG(name, value)) {
      continue;
    }
    if (name == "SYS_CFG_UPnPRenewal") {
      HandleSYS_CFG_UPnPRenewal(value, renewal);
    }
  }
  return result;
}

void RegistrationStateMachine::HandleSYS_CFG_UPnPRenewal(const std::string& value,
                                                         TimeSpan& renewal) {
  if (ignore_renewal_) {
    logger_->Debug("Ignoring renewal time from SystemManager: %s", value.c_str());
    return;
  }
  logger_->Debug("SYS_CFG_UPnPRenewal = %s", value.c_str());
  int seconds = 0;
  if (tavik::core::StringUtil::TryParse(value, seconds)) {
    renewal = TimeSpan::FromSeconds(seconds);
  } else {
    logger_->Warning("Failed to parse SYS_CFG_UPnPRenewal value '%s', ignoring", value.c_str());
  }
}

TimeSpan RegistrationStateMachine::ScheduleKeepAlive(TimeSpan renewal) {
  if (renewal.WholeSeconds() < kMinRenewal) {
    logger_->Warning("Renewal timeout of %d seconds is too short, using 300 seconds",
                     static_cast<int>(renewal.WholeSeconds()));
    renewal = TimeSpan::FromSeconds(kMinRenewal);
  }
  TimeSpan wait = renewal;
  if (renewal.WholeSeconds() > told_renewal_) {
    logger_->Warning(
        "Requested renewal time of %d seconds is longer than what we told the SM (%d seconds) - "
        "use %d one more time before new timeout",
        static_cast<int>(renewal.WholeSeconds()), told_renewal_, told_renewal_);
    wait = TimeSpan::FromSeconds(told_renewal_);
  }
  told_renewal_ = static_cast<int>(renewal.WholeSeconds());
  // The alive call must reach the manager before the announced time runs out.
  wait = TimeSpan::FromSeconds(static_cast<int>(wait.WholeSeconds()) - randint(30, 89));
  logger_->Information("Scheduled next DeviceAlive2 call in %d seconds",
                       static_cast<int>(wait.WholeSeconds()));
  return wait;
}

void RegistrationStateMachine::ShutDown() {
  try {
    SendLog(SystemLogApi::kSystemUpnpByeBye);
    if (registry_) {
      registry_->SendDeviceByeBye();
    }
  } catch (const std::exception& e) {
    logger_->Warning("Error during shutdown: %s", e.what());
  }
}

}  // namespace castrel::events
