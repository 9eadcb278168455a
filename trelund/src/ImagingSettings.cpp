#include "tavik/trelund/ImagingSettings.h"

#include <cstdio>
#include <exception>

#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"

namespace tavik::trelund {

using tavik::core::IniFile;
using tavik::osa::MutexAutoLock;

std::uint16_t WireNumber(std::uint16_t parameter) {
  return parameter < 0xF000 ? static_cast<std::uint16_t>(parameter & 0x3FFF) : parameter;
}

std::string SettingAttrib::GetDescriptor() const {
  const unsigned wire = WireNumber(parameter);
  char number[32];
  std::snprintf(number, sizeof number, "%xx/%u=", wire, wire);
  return number + name + "<" + group + "," + key + ">";
}

// ---------------------------------------------------------------- monitor

MonitorThread::MonitorThread() : wakeup_(nullptr, 1, 1) {
  tavik::core::Logger::GetLogger("trelund")->Trace("Thread started");
  thread_ = std::make_unique<tavik::osa::Thread>("MonitorThread", this, 32768, 0);
  thread_->Run();
}

MonitorThread::~MonitorThread() {
  Shutdown();
}

void MonitorThread::Run() {
  (void)wakeup_.TryLock(0);
  while (running_) {
    (void)wakeup_.TryLock(90000);
    if (!running_) {
      break;
    }
    for (auto& slot : slots_) {
      MutexAutoLock hold(&lock_);
      if (slot.name == nullptr) {
        continue;
      }
      if (!slot.alive) {
        tavik::core::Logger::GetLogger("trelund")->Error("Thread %s failure\n", slot.name);
        std::exit(-1);
      }
      slot.alive = false;
    }
  }
}

void MonitorThread::Stop() {
  running_ = false;
  try {
    wakeup_.Release();
  } catch (const tavik::osa::LockException&) {
    // Already signalled: the thread wakes anyway.
  }
}

void MonitorThread::Shutdown() {
  tavik::core::Logger* logger = tavik::core::Logger::GetLogger("trelund");
  if (!thread_) {
    return;
  }
  try {
    Stop();
    thread_->Join();
    thread_.reset();
    logger->Trace("Thread deleted");
  } catch (const std::exception&) {
    logger->Error("Caught on exception on thread shutdown");
  }
}

// ---------------------------------------------------------------- model

ImagingSettings::ImagingSettings()
    : client_(tavik::settings::TavikSettingsClient::kMultiThreaded),
      wakeup_(nullptr, 1, 1),
      defaults_(kDefaultsPath),
      logger_(tavik::core::Logger::GetLogger("ImagingSettings")) {
  followed_.insert("Imaging*");
  logger_->Trace("Set first watch pattern");
  logger_->Trace("Entered Setup default entry");
  by_name_[NameKey("Imaging", "CustomSettings")] =
      SettingAttrib(this, "Imaging", "CustomSettings", 259, "GENERAL_BRIGHTNESS", "0", true);
  logger_->Trace("Leaving Setup default entry");
  logger_->Trace("Set default entry");
  if (!motion_) {
    if (tavik::msgbus::MsgBus* bus = GetMsgBusPtr()) {
      motion_.reset(tavik::interfaces::IMotionStateProvider::CreateClient(bus));
      if (motion_) {
        motion_->OnStateChange().AddDelegate(
            tavik::core::CreateDelegate(this, &ImagingSettings::OnStateChangeEvent));
      }
    }
  }
}

ImagingSettings::~ImagingSettings() {
  client_.UnSubscribe(this);
  motion_.reset();
  if (bus_) {
    try {
      bus_->StopServer();
    } catch (const std::exception&) {
    }
  }
  bus_.reset();
  monitor_.Shutdown();
}

tavik::msgbus::MsgBus* ImagingSettings::GetMsgBusPtr() {
  MutexAutoLock hold(&lock_);
  if (!bus_) {
    try {
      bus_ = std::make_unique<tavik::msgbus::MsgBus>();
      bus_->StartServer();
    } catch (const std::exception&) {
      logger_->Error("Exception creating MsgBus");
      bus_.reset();
    }
  }
  return bus_.get();
}

int ImagingSettings::SetValueFunc(std::uint16_t, const std::string&) {
  return 0;
}

int ImagingSettings::SetValue(SettingAttrib& row, const std::string& value) {
  MutexAutoLock hold(&lock_);
  if (!row.always_apply && value == row.value) {
    return 0;
  }
  std::string old = row.value;
  row.value = value;
  int result;
  if (row.func != nullptr) {
    try {
      result = row.func->SetValueFunc(row.parameter, row.value);
    } catch (...) {
      row.value = std::move(old);
      throw;
    }
  } else {
    result = row.valid ? -2 : -1;
  }
  if (result < 0) {
    row.value = std::move(old);
  }
  return result;
}

int ImagingSettings::SetAllValues() {
  int result = -1;
  for (auto& [name, row] : by_name_) {
    MutexAutoLock hold(&lock_);
    if (row.func != nullptr) {
      result = row.func->SetValueFunc(row.parameter, row.value);
    } else {
      result = row.valid ? -2 : -1;
    }
  }
  return result;
}

void ImagingSettings::UpdateSettings(const IniFile& settings) {
  for (const auto& [group, values] : settings) {
    for (const auto& [key, value] : values) {
      auto found = by_name_.find(NameKey(group, key));
      if (found == by_name_.end()) {
        logger_->Information("%s could not identify <%s, %s> (value=%s)", "UpdateSettings",
                             group.c_str(), key.c_str(), value.c_str());
        continue;
      }
      MutexAutoLock hold(&lock_);
      try {
        (void)SetValue(found->second, value);
      } catch (const std::exception& e) {
        // One bad value must not hold back the others.
        logger_->Error("%s %s value=%s failed: %s", "UpdateSettings",
                       found->second.GetDescriptor().c_str(), value.c_str(), e.what());
      }
    }
  }
}

void ImagingSettings::UpdateSettings() {
  MutexAutoLock hold(&lock_);
  IniFile copy = current_;
  UpdateSettings(copy);
}

void ImagingSettings::OnChange(const tavik::settings::GroupNameCollection& groups,
                               const IniFile& settings) {
  {
    MutexAutoLock hold(&lock_);
    for (const auto& group : groups) {
      pending_.RemoveGroup(group);
    }
    pending_.MergeSettings(settings);
    pending_flag_ = true;
  }
  wakeup_.Release();
}

void ImagingSettings::WaitForSettings(int milliseconds) {
  wakeup_.Lock(static_cast<unsigned>(milliseconds));
}

void ImagingSettings::ApplyNewSettings() {
  MutexAutoLock hold(&lock_, 0);
  if (!pending_flag_) {
    return;
  }
  current_.MergeSettings(pending_);
  IniFile applying = pending_;
  pending_.Clear();
  pending_flag_ = false;
  UpdateSettings(applying);
  DefaultSettingsChanged(defaults_);
}

bool ImagingSettings::DefaultValueChanged(const SettingAttrib& row) const {
  return row.value != defaults_.GetValueOrDefault(row.group, row.key, std::string());
}

void ImagingSettings::DefaultSettingsChanged(const IniFile& defaults) {
  auto own = by_name_.find(NameKey("Imaging", "CustomSettings"));
  if (own == by_name_.end()) {
    return;
  }
  bool changed = false;
  for (const auto& [group, values] : defaults) {
    for (const auto& [key, value] : values) {
      if (changed) {
        break;
      }
      if (group == "Imaging" && key == "CustomSettings") {
        continue;
      }
      auto row = by_name_.find(NameKey(group, key));
      // A default without a row counts as unchanged.
      if (row != by_name_.end()) {
        changed = DefaultValueChanged(row->second);
      }
    }
  }
  const char* word = changed ? "true" : "false";
  if (own->second.value != word) {
    IniFile update;
    update.SetValue("Imaging", "CustomSettings", word);
    client_.MergeSettings(update);
  }
}

SettingAttrib& ImagingSettings::RowByName(const std::string& group, const std::string& key) {
  return by_name_[NameKey(group, key)];
}

void ImagingSettings::OnStateChangeEvent(int state) {
  logger_->Trace("OnStateChangeEvent ImagingSettings\n");
  if (state == last_motion_state_) {
    return;
  }
  last_motion_state_ = state;
  if (state == 0) {
    return;
  }
  MutexAutoLock hold(&lock_);
  std::string stored;
  if (current_.TryGetValue(stored, "Imaging/General/Auto", "BrightnessOffset")) {
    logger_->Trace("Restoring Brightness Level\n");
    (void)SetValue(RowByName("Imaging/General/Auto", "BrightnessOffset"), stored);
  }
}

bool ImagingSettings::GetExposureManualMode() const {
  return current_.GetValue("Imaging/Exposure", "Mode") == "Manual";
}

const std::string& ImagingSettings::GetExposureAutoModeGain() const {
  return current_.GetValue("Imaging/Exposure/Auto", "MaxGain");
}

const std::string& ImagingSettings::GetExposureManualModeGain() const {
  return current_.GetValue("Imaging/Exposure/Manual", "Gain");
}

void ImagingSettings::SetWhiteBalanceManualValue(const std::string& key, const std::string& value) {
  current_.SetValue("Imaging/WhiteBalance/Manual", key, value);
}

void ImagingSettings::ClearMacbethSquareValue(const std::string& key) {
  const std::string& value = current_.GetValue("Imaging/WhiteBalance/MacbethSquare", key);
  current_.SetValue("Imaging/WhiteBalance/MacbethSquare", key, value + "_sent");
}

void ImagingSettings::MergeSettings() {
  client_.MergeSettings(current_);
}

std::string ImagingSettings::PrintAllSettings() const {
  std::string text;
  for (const auto& [name, row] : by_name_) {
    text += "[" + row.group + "]\n" + row.key + " = " + row.value + "\n";
  }
  return text;
}

bool ImagingSettings::FindRow(const std::string& group, const std::string& key,
                              SettingAttrib& out) const {
  MutexAutoLock hold(&lock_);
  auto found = by_name_.find(NameKey(group, key));
  if (found == by_name_.end()) {
    return false;
  }
  out = found->second;
  return true;
}

bool ImagingSettings::FindRow(std::uint16_t parameter, SettingAttrib& out) const {
  auto found = by_number_.find(parameter);
  if (found == by_number_.end()) {
    return false;
  }
  out = found->second;
  return true;
}

}  // namespace tavik::trelund
