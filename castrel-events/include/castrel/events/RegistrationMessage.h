#pragma once

#include <cstdint>
#include <string>

#include "tavik/osa/TimeSpan.h"

namespace castrel::events {

// One request to the registration state machine. A value type.
class RegistrationMessage {
 public:
  enum MsgType : std::int32_t {
    kNone = 0,
    kNewSmLocator = 1,
    kForceRegister = 2,
    kDeviceDescriptionChanged = 3,
    kResetSecurity = 4,
    kResetSynced = 5,
    kVideoLoss = 6,
    kAlarmActive = 7,
    kAlarmClear = 8,
    kMotionAlarmActive = 9,
    kMotionAlarmClear = 10,
    kAnalyticAlarmActive = 11,
    kAnalyticAlarmClear = 12,
  };

  RegistrationMessage() = default;
  RegistrationMessage(MsgType type, std::string param) : type_(type), param_(std::move(param)) {}

  MsgType GetMsgType() const { return type_; }
  const std::string& GetParam() const { return param_; }

  static RegistrationMessage NewSmLocator(const std::string& url) { return {kNewSmLocator, url}; }
  static RegistrationMessage ForceRegister(const std::string& address) {
    return {kForceRegister, address};
  }
  static RegistrationMessage DeviceDescriptionChanged() { return {kDeviceDescriptionChanged, ""}; }
  static RegistrationMessage ResetSecurity() { return {kResetSecurity, ""}; }
  static RegistrationMessage ResetSynced() { return {kResetSynced, ""}; }
  static RegistrationMessage VideoLoss() { return {kVideoLoss, ""}; }
  static RegistrationMessage AlarmActive() { return {kAlarmActive, ""}; }
  static RegistrationMessage AlarmClear() { return {kAlarmClear, ""}; }
  static RegistrationMessage MotionAlarmActive() { return {kMotionAlarmActive, ""}; }
  static RegistrationMessage MotionAlarmClear() { return {kMotionAlarmClear, ""}; }
  static RegistrationMessage AnalyticAlarmActive() { return {kAnalyticAlarmActive, ""}; }
  static RegistrationMessage AnalyticAlarmClear() { return {kAnalyticAlarmClear, ""}; }

 private:
  MsgType type_ = kNone;
  std::string param_;
};

// What a message thread drives: each message, or the end of a wait without
// one (null), returns how long to wait for the next (Forever: no limit).
template <class T>
class IMessageHandler {
 public:
  virtual ~IMessageHandler() = default;
  virtual tavik::osa::TimeSpan Handle(const T* message) = 0;
  // Called once on the thread after its last message.
  virtual void ShutDown() {}
};

}  // namespace castrel::events
