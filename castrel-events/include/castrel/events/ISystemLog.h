#pragma once

namespace castrel::events {

// The VMS system log as the event sources see it. Each call records one
// entry of its kind with the new state; implementations never block the
// caller on the network.
class ISystemLog {
 public:
  virtual ~ISystemLog() = default;
  virtual void LogVideoLoss(bool lost) = 0;
  virtual void LogAlarm(bool state) = 0;
  virtual void LogMotionAlarm(bool state) = 0;
  virtual void LogAnalyticAlarm(bool state) = 0;
};

}  // namespace castrel::events
