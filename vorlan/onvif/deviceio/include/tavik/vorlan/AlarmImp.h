#pragma once

#include <string>

#include "tavik/castrel_events/AlarmBankCollection.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class VorlanEnv;

namespace onvif::eventing {
class SubscriptionManagerImp;
}  // namespace onvif::eventing

// The camera's alarm inputs, which ONVIF calls digital inputs: the banks of
// the alarm provider on the bus, an input's token "<bank>##<index>", its
// configuration, the bank a service URI selects, and one event
// "tns1:Device/Trigger/DigitalInput" (source InputToken, data LogicalState)
// for every change of an input's state.
//
// The operations run on the SOAP thread; OnStateChange runs on the bus
// connection's thread and touches only the bank table, which is fixed after
// construction, and the subscription manager, which locks for itself.
class AlarmImp : public IVorlanService {
 public:
  static constexpr const char* kTopic = "tns1:Device/Trigger/DigitalInput";

  struct tAlarmConfiguration {
    int severity = 1;
    int idleClosed = 0;   // non-zero: the contact is closed at rest
    bool enabled = true;  // raises alarms
    int supervised = 0;   // 1: supervised
    double debounce = 0;  // tenths of a second
  };

  // Over an alarm client on the environment's bus connection, which it
  // deletes. Throws what the bus client throws while the banks are read.
  explicit AlarmImp(VorlanEnv* env);
  // Takes over `provider`.
  AlarmImp(VorlanEnv* env, interfaces::IAlarmV3Provider* provider);
  ~AlarmImp() override;
  AlarmImp(const AlarmImp&) = delete;
  AlarmImp& operator=(const AlarmImp&) = delete;

  // The object of the process-wide environment, made on first use; throws
  // "Invalid type registered for imp..." when another class holds its type.
  static AlarmImp& Get();
  static AlarmImp& SummonFrom(VorlanEnv* env);

  int GetAlarmCount() const;
  const castrel_events::IoBankCollection& GetBankCollection() const;

  // Throw "No bank named <bank>", std::out_of_range or "Invalid alarm index"
  // for an input that does not exist; the token forms the client fault
  // "Invalid token" for a token that names none.
  void GetAlarmConfiguration(const std::string& bank, unsigned index,
                             tAlarmConfiguration& config) const;
  void GetAlarmConfiguration(const std::string& token, tAlarmConfiguration& config) const;
  // A negative or too large debounce time throws std::out_of_range.
  void SetAlarmConfiguration(const std::string& bank, unsigned index,
                             const tAlarmConfiguration& config) const;
  void SetAlarmConfiguration(const std::string& token, const tAlarmConfiguration& config) const;

  // The bank of the URI's trailing number (none, 0 or 1: the first); the
  // client fault "<uri> is not associated with an alarm device" past the
  // last bank.
  std::string GetBankNameFromUri(const std::string& uri) const;
  const castrel_events::AlarmUtil& GetAlarmUtilForUri(const std::string& uri) const;

  void OnStateChange(const interfaces::IAlarmV3Provider::StateChangeEventArgs& args);

 private:
  void ReadToken(const std::string& token, std::string& bank, unsigned& index) const;

  core::Logger* logger_;
  VorlanEnv* env_;
  onvif::eventing::SubscriptionManagerImp* manager_;
  interfaces::IAlarmV3Provider* provider_;  // owned by the collection
  castrel_events::AlarmBankCollection banks_;
};

}  // namespace tavik::vorlan
