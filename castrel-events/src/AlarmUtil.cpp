#include "tavik/castrel_events/AlarmUtil.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "castrel/events/CastrelEventsEnv.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/base64.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::castrel_events {

using tavik::interfaces::IAlarmV3Provider;

namespace {

constexpr const char* kConfigurationGroup = "Castrel/Compatibility/AlarmArrayConfiguration/";

}  // namespace

AlarmUtil::AlarmUtil(const std::string& bank_name, bool bank_group,
                     tavik::settings::TavikSettingsClient* settings, IAlarmV3Provider* alarm,
                     castrel::events::CastrelEventsEnv* env)
    : logger_(tavik::core::Logger::GetLogger("AlarmUtil")),
      bank_name_(bank_name),
      bank_group_(bank_group),
      alarm_(alarm),
      settings_(settings),
      watcher_(settings, &cache_),
      state_lock_("AlarmUtil::_stateLock"),
      env_(env) {
  Init();
}

AlarmUtil::AlarmUtil(const std::string& bank_name, bool bank_group,
                     tavik::settings::TavikSettingsClient* settings, tavik::msgbus::IMsgBus* bus,
                     castrel::events::CastrelEventsEnv* env)
    : logger_(tavik::core::Logger::GetLogger("AlarmUtil")),
      bank_name_(bank_name),
      bank_group_(bank_group),
      owned_alarm_(IAlarmV3Provider::CreateClient(bus)),
      alarm_(owned_alarm_.get()),
      settings_(settings),
      watcher_(settings, &cache_),
      state_lock_("AlarmUtil::_stateLock"),
      env_(env) {
  Init();
}

AlarmUtil::~AlarmUtil() {
  try {
    alarm_->OnStateChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

std::string AlarmUtil::GetGroupPrefix() const {
  if (bank_group_) {
    return std::string(kConfigurationGroup) + "Bank#" + bank_name_ + "/Alarm#";
  }
  return std::string(kConfigurationGroup) + "Alarm#";
}

void AlarmUtil::Init() {
  const unsigned count = alarm_->GetBankAlarmCount(bank_name_);
  states_.assign(count, false);
  for (unsigned i = 0; i < count; ++i) {
    try {
      states_[i] = alarm_->GetAlarmState(bank_name_, i);
    } catch (const std::exception& e) {
      logger_->Error("Failed to get initial state for alarm %s -%d: %s", bank_name_.c_str(),
                     static_cast<int>(i), e.what());
    }
  }
  enabled_.assign(count, true);
  tavik::osa::MutexAutoLock lock(&state_lock_);
  watcher_.AddPattern(GetGroupPrefix() + "*");
  watcher_.Update();
  UpdateAlarmsEnabled();
  alarm_->OnStateChange().AddDelegate(tavik::core::CreateDelegate(this, &AlarmUtil::OnStateChange));
}

void AlarmUtil::UpdateAlarmsEnabled() const {
  std::fill(enabled_.begin(), enabled_.end(), true);
  const std::string prefix = GetGroupPrefix();
  std::vector<std::string> names;
  cache_.GetSubgroupNames(prefix, std::back_inserter(names));
  for (const std::string& name : names) {
    int index = 0;
    if (!tavik::core::StringUtil::TryParse(name, index)) {
      logger_->Warning("Couldn't parse alarm index '%s'", name.c_str());
      continue;
    }
    if (index < 0 || index >= static_cast<int>(enabled_.size())) {
      logger_->Warning("Invalid alarmIdx: %d", index);
      continue;
    }
    enabled_[static_cast<std::size_t>(index)] =
        cache_.GetBoolOrDefault(prefix + name, "Enabled", true);
  }
}

void AlarmUtil::RefreshLocked() const {
  if (watcher_.Update()) {
    UpdateAlarmsEnabled();
  }
}

int AlarmUtil::GetAlarmCount() const {
  tavik::osa::MutexAutoLock lock(&state_lock_);
  return static_cast<int>(enabled_.size());
}

std::deque<bool> AlarmUtil::GetEnabledArray() const {
  tavik::osa::MutexAutoLock lock(&state_lock_);
  RefreshLocked();
  return enabled_;
}

bool AlarmUtil::IsAlarmEnabled(int index) const {
  const std::deque<bool> flags = GetEnabledArray();
  if (index < 0) {
    throw std::out_of_range("alarm index");
  }
  return flags.at(static_cast<std::size_t>(index));
}

std::string AlarmUtil::GetEnabledArrayEncoded() const {
  return EncodeArray(GetEnabledArray());
}

void AlarmUtil::SetEnabledAndSeverity(unsigned index, bool enabled, int severity) {
  if (index >= static_cast<unsigned>(GetAlarmCount())) {
    throw tavik::osa::Exception("Invalid alarm index");
  }
  tavik::core::IniFile values;
  const std::string group = GetGroupPrefix() + std::to_string(index);
  values.SetBool(group, "Enabled", enabled);
  values.SetInt(group, "Severity", severity);
  settings_->MergeSettings(values);
}

int AlarmUtil::GetSeverity(unsigned index) const {
  tavik::osa::MutexAutoLock lock(&state_lock_);
  if (index >= enabled_.size()) {
    throw tavik::osa::Exception("Invalid alarm index");
  }
  RefreshLocked();
  return cache_.GetIntOrDefault(GetGroupPrefix() + std::to_string(index), "Severity", 1);
}

void AlarmUtil::GetAlarmStatesEncoded(std::string& cleared, std::string& states) const {
  tavik::osa::MutexAutoLock lock(&state_lock_);
  cleared = EncodeArray(std::deque<bool>(enabled_.size(), false));
  states = EncodeArray(states_);
}

void AlarmUtil::OnStateChange(const IAlarmV3Provider::StateChangeEventArgs& args) {
  if (args.bankName != bank_name_) {
    return;
  }
  logger_->Debug("AlarmUtil::OnStateChange(%s:%d, %d)", args.bankName.c_str(),
                 static_cast<int>(args.alarmIndex), args.state ? 1 : 0);
  {
    tavik::osa::MutexAutoLock lock(&state_lock_);
    states_.at(args.alarmIndex) = args.state;
  }
  state_event_.FireEvent(static_cast<int>(args.alarmIndex), args.state);
  if (env_ != nullptr) {
    if (castrel::events::ISystemLog* log = env_->GetSystemLog()) {
      log->LogAlarm(args.state);
    }
  }
}

std::string AlarmUtil::EncodeArray(const std::deque<bool>& flags) {
  const std::size_t n = flags.size();
  std::vector<unsigned char> bytes(n / 8 + 1 + (n % 8 != 0 ? 1 : 0), 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (flags[i]) {
      bytes[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    }
  }
  const auto size = static_cast<uint32_t>(bytes.size());
  std::string text(base64_encode_len(bytes.data(), size), '\0');
  base64_encode(bytes.data(), size, text.data(), static_cast<uint32_t>(text.size()));
  if (!text.empty() && text.back() != '=') {
    text += '=';
  }
  return text;
}

void AlarmUtil::GetAlarmConfiguration(unsigned index, bool& a, bool& b, bool& c,
                                      unsigned& d) const {
  a = alarm_->GetAlarmConfiguration(bank_name_, index, b, c, d);
}

void AlarmUtil::SetAlarmConfiguration(unsigned index, bool a, bool b, bool c, unsigned d) {
  alarm_->SetAlarmConfiguration(bank_name_, index, a, b, c, d);
}

}  // namespace tavik::castrel_events
