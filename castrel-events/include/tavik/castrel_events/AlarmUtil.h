#pragma once

#include <deque>
#include <string>

#include "tavik/core/Event.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/IniWatcher.h"

namespace tavik::core {
class Logger;
}

namespace tavik::msgbus {
class IMsgBus;
}

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {
class CastrelEventsEnv;
}

namespace tavik::castrel_events {

// One alarm bank as the VMS sees it: the input states followed live from the
// alarm service, an enabled flag and a severity per alarm kept in the groups
// "Castrel/Compatibility/AlarmArrayConfiguration/Alarm#<i>" (first fixed
// bank) or ".../Bank#<name>/Alarm#<i>" (every other bank), and the packed
// text form of flag arrays.
//
// State changes arrive on the bus's dispatch thread; the other operations run
// on the callers' threads. One recursive lock guards the states, the flags,
// the settings cache and its watcher; the state event and the system log are
// called after it is released, so listeners may call back in.
class __attribute__((visibility("default"))) AlarmUtil {
 public:
  // Uses `alarm` (not owned). Throws what the alarm client throws, except for
  // the initial states (an ERROR line each, the state starts false).
  AlarmUtil(const std::string& bank_name, bool bank_group,
            tavik::settings::TavikSettingsClient* settings,
            tavik::interfaces::IAlarmV3Provider* alarm, castrel::events::CastrelEventsEnv* env);
  // Creates and owns a client on `bus`.
  AlarmUtil(const std::string& bank_name, bool bank_group,
            tavik::settings::TavikSettingsClient* settings, tavik::msgbus::IMsgBus* bus,
            castrel::events::CastrelEventsEnv* env);
  ~AlarmUtil();
  AlarmUtil(const AlarmUtil&) = delete;
  AlarmUtil& operator=(const AlarmUtil&) = delete;

  // Fired with (index, state) after each state change of the bank.
  tavik::core::IEvent2<int, bool>& OnAlarmStateChange() const { return state_event_; }
  int GetAlarmCount() const;
  std::deque<bool> GetEnabledArray() const;
  // Throws std::out_of_range for an index outside the bank.
  bool IsAlarmEnabled(int index) const;
  std::string GetEnabledArrayEncoded() const;
  // Throws tavik::osa::Exception "Invalid alarm index".
  void SetEnabledAndSeverity(unsigned index, bool enabled, int severity);
  int GetSeverity(unsigned index) const;
  // Cleared flags of the bank's size, and the current states, both packed.
  void GetAlarmStatesEncoded(std::string& cleared, std::string& states) const;
  void OnStateChange(const tavik::interfaces::IAlarmV3Provider::StateChangeEventArgs& args);
  // ceil(n / 8) + 1 bytes, flag i in bit i % 8 of byte i / 8, Base64 with
  // one more "=" when the text does not end in one.
  static std::string EncodeArray(const std::deque<bool>& flags);
  void GetAlarmConfiguration(unsigned index, bool& a, bool& b, bool& c, unsigned& d) const;
  void SetAlarmConfiguration(unsigned index, bool a, bool b, bool c, unsigned d);

  const std::string& GetBankName() const { return bank_name_; }
  std::string GetGroupPrefix() const;

 private:
  void Init();
  // Guarded by state_lock_; refreshes the flags when the watcher saw a change.
  void RefreshLocked() const;
  void UpdateAlarmsEnabled() const;

  tavik::core::Logger* logger_;
  std::string bank_name_;
  bool bank_group_;
  mutable tavik::core::Event2<int, bool> state_event_;
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> owned_alarm_;
  tavik::interfaces::IAlarmV3Provider* alarm_;
  tavik::settings::TavikSettingsClient* settings_;
  mutable tavik::core::IniFile cache_;                 // Guarded by state_lock_.
  mutable tavik::settings::IniWatcher watcher_;        // Guarded by state_lock_.
  mutable std::deque<bool> enabled_;                   // Guarded by state_lock_.
  mutable tavik::osa::Mutex state_lock_;
  std::deque<bool> states_;                            // Guarded by state_lock_.
  castrel::events::CastrelEventsEnv* env_;
};

}  // namespace tavik::castrel_events
