#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::core {
class Logger;
}
namespace tavik::msgbus {
class MsgBus;
}
namespace tavik::interfaces {
class IMotionStateProvider;
}

namespace tavik::trelund {

// Brings one setting's value to the hardware. A negative result means the
// value did not arrive; the model then keeps the previous one.
class ISettingFunc {
 public:
  virtual ~ISettingFunc() = default;
  virtual int SetValueFunc(std::uint16_t parameter, const std::string& value) = 0;
};

// The wire number of a parameter: the low 14 bits below 0xF000 (the bits
// 0x4000 and 0x8000 only tell rows of one parameter apart), else itself.
std::uint16_t WireNumber(std::uint16_t parameter);

// One imaging setting bound to its image-control parameter.
class SettingAttrib {
 public:
  SettingAttrib() = default;
  SettingAttrib(ISettingFunc* func, std::string group, std::string key, std::uint16_t parameter,
                std::string name, std::string value, bool always_apply)
      : valid(true),
        func(func),
        group(std::move(group)),
        key(std::move(key)),
        parameter(parameter),
        name(std::move(name)),
        value(std::move(value)),
        always_apply(always_apply) {}
  virtual ~SettingAttrib() = default;
  SettingAttrib(const SettingAttrib&) = default;
  SettingAttrib& operator=(const SettingAttrib&) = default;

  // "320x/800=EXP_LL_MAX_EXPOSURE<group,key>".
  std::string GetDescriptor() const;

  bool valid = false;
  ISettingFunc* func = nullptr;
  std::string group;
  std::string key;
  std::uint16_t parameter = 0;
  std::string name;
  std::string value;
  bool always_apply = false;
};

// Watchdog for threads that check in within every 90 seconds. Nothing
// registers here yet, so it only wakes up until it is stopped.
class MonitorThread : public tavik::osa::Runnable {
 public:
  static constexpr int kSlots = 100;
  MonitorThread();
  ~MonitorThread() override;
  MonitorThread(const MonitorThread&) = delete;
  MonitorThread& operator=(const MonitorThread&) = delete;

  void Run() override;
  void Stop() override;
  // Stops and joins the thread; safe to call twice.
  void Shutdown();

 private:
  struct Slot {
    const char* name = nullptr;
    bool alive = false;
  };
  volatile bool running_ = true;
  Slot slots_[kSlots];
  tavik::osa::Mutex lock_;
  tavik::osa::Semaphore wakeup_;
  std::unique_ptr<tavik::osa::Thread> thread_;
};

// The imaging service's model of its settings: rows by (group, key) and by
// parameter number; change notifications are collected by OnChange and
// applied by ApplyNewSettings on the service's loop.
class ImagingSettings : public tavik::settings::IChangeCallback, public ISettingFunc {
 public:
  using NameKey = std::pair<std::string, std::string>;
  static constexpr const char* kDefaultsPath = "/etc/tavik-settings/defaults/trelund.ini";

  // Throws when the defaults file cannot be read.
  ImagingSettings();
  ~ImagingSettings() override;
  ImagingSettings(const ImagingSettings&) = delete;
  ImagingSettings& operator=(const ImagingSettings&) = delete;

  void OnChange(const tavik::settings::GroupNameCollection& groups,
                const tavik::core::IniFile& settings) override;
  virtual int Initialize() = 0;
  int SetValueFunc(std::uint16_t parameter, const std::string& value) override;

  int SetValue(SettingAttrib& row, const std::string& value);
  int SetAllValues();
  // Applies every value that has a row. A row whose function throws is
  // logged and keeps its old value; the others are still applied.
  void UpdateSettings(const tavik::core::IniFile& settings);
  void UpdateSettings();
  void ApplyNewSettings();
  void WaitForSettings(int milliseconds);
  void DefaultSettingsChanged(const tavik::core::IniFile& defaults);
  bool DefaultValueChanged(const SettingAttrib& row) const;
  void OnStateChangeEvent(int state);

  // For the control interface, which calls them with the lock held.
  bool GetExposureManualMode() const;
  const std::string& GetExposureAutoModeGain() const;
  const std::string& GetExposureManualModeGain() const;
  void SetWhiteBalanceManualValue(const std::string& key, const std::string& value);
  void ClearMacbethSquareValue(const std::string& key);
  void MergeSettings();

  std::string PrintAllSettings() const;
  tavik::msgbus::MsgBus* GetMsgBusPtr();

  // Copies, for diagnostics and tests.
  bool FindRow(const std::string& group, const std::string& key, SettingAttrib& out) const;
  bool FindRow(std::uint16_t parameter, SettingAttrib& out) const;
  std::size_t RowCount() const { return by_name_.size(); }

 protected:
  std::map<NameKey, SettingAttrib> by_name_;
  std::map<std::uint16_t, SettingAttrib> by_number_;
  tavik::settings::TavikSettingsClient client_;
  tavik::osa::Semaphore wakeup_;
  std::set<std::string> followed_;
  tavik::core::IniFile current_;
  tavik::core::IniFile defaults_;
  mutable tavik::osa::Mutex lock_;
  tavik::core::IniFile pending_;
  bool pending_flag_ = false;
  std::unique_ptr<tavik::msgbus::MsgBus> bus_;
  MonitorThread monitor_;
  tavik::core::Logger* logger_;
  std::unique_ptr<tavik::interfaces::IMotionStateProvider> motion_;
  int last_motion_state_ = 0;

 private:
  SettingAttrib& RowByName(const std::string& group, const std::string& key);
};

}  // namespace tavik::trelund
