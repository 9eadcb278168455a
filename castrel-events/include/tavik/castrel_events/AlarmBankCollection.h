#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavik/castrel_events/AlarmUtil.h"
#include "tavik/castrel_events/IoBankCollection.h"

namespace tavik::castrel_events {

// Every alarm bank of the camera with its AlarmUtil, and the base UDN of the
// alarm devices ("[Device/ReadOnly/Udn]AlarmArray"). The first bank in bank
// order keeps its alarms in the plain "Alarm#" groups unless it is dynamic;
// every other bank in its own "Bank#" groups.
//
// Filled at construction, only read afterwards.
class __attribute__((visibility("default"))) AlarmBankCollection {
 public:
  // Creates and owns its alarm client on `bus`.
  AlarmBankCollection(tavik::settings::TavikSettingsClient* settings, tavik::msgbus::IMsgBus* bus,
                      castrel::events::CastrelEventsEnv* env);
  // Takes ownership of `alarm`.
  AlarmBankCollection(tavik::settings::TavikSettingsClient* settings,
                      tavik::interfaces::IAlarmV3Provider* alarm,
                      castrel::events::CastrelEventsEnv* env);
  ~AlarmBankCollection();
  AlarmBankCollection(const AlarmBankCollection&) = delete;
  AlarmBankCollection& operator=(const AlarmBankCollection&) = delete;

  // Throws tavik::osa::Exception "No bank named <name>".
  AlarmUtil* GetAlarmUtil(const std::string& bank);
  const AlarmUtil* GetAlarmUtil(const std::string& bank) const;
  const IoBankCollection& GetBankCollection() const { return banks_; }
  std::string GetUdnForBank(const IoBankCollection::Bank& bank) const;

 private:
  void Build(tavik::settings::TavikSettingsClient* settings,
             castrel::events::CastrelEventsEnv* env);

  std::string base_udn_;
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> alarm_;
  IoBankCollection banks_;
  std::map<std::string, std::unique_ptr<AlarmUtil>> utils_;
};

}  // namespace tavik::castrel_events
