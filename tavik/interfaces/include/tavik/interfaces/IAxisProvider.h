#pragma once

#include "tavik/interfaces/InterfaceServer.h"

namespace tavik::msgbus {
class IMsgBus;
}  // namespace tavik::msgbus

namespace tavik::interfaces {

// One named axis of the pan/tilt head ("pan", "tilt") on the bus: bus name and
// interface "com.vantrel.motion.<name>", object path "/com/vantrel/motion/<name>".
//
// A program that drives the axis implements this class and hands it to
// CreateServer; a program that uses it calls CreateClient. Positions are in
// the provider's unit, speeds and relative velocities (-1.0 to 1.0) are
// doubles, and every command carries the caller's PTZ control priority last.
// Velocity control and position limits are optional: their bodies do nothing
// (GetVelocity answers 0).
//
// Operations of a proxy with a result block the calling thread for at most
// kReplyTimeoutMs and throw tavik::osa::Exception when no reply arrives in
// time; commands are one-way calls that report nothing back.
class IAxisProvider {
 public:
  // Fixed reply time-out of the proxy's operations with a result.
  static constexpr int kReplyTimeoutMs = 1000;

  IAxisProvider() = default;
  virtual ~IAxisProvider();
  IAxisProvider(const IAxisProvider&) = delete;
  IAxisProvider& operator=(const IAxisProvider&) = delete;

  virtual void SetPosition(int position, int priority) = 0;
  virtual void SetPositionAtSpeed(int position, double speed, int priority) = 0;
  virtual int GetPosition() const = 0;
  virtual void SetRelativeVelocity(double velocity, int priority) = 0;
  virtual double GetRelativeVelocity() const = 0;
  virtual void SetVelocity(int velocity, int value);
  virtual int GetVelocity() const;
  virtual int GetMinPosition() const = 0;
  virtual int GetMaxPosition() const = 0;
  virtual void SetPositionLimits(int first_limit, int second_limit);
  virtual void ClearPositionLimits();
  virtual void DisablePositionLimitsForSecs(unsigned int seconds);
  virtual void Cancel() = 0;

  // A proxy of axis `name` on `bus` (not owned; it must outlive the proxy).
  // Owned by the caller. Throws tavik::osa::Exception when `name` is null or
  // cannot be part of a bus name (it must be a non-empty word of letters,
  // digits and '_' that does not start with a digit).
  static IAxisProvider* CreateClient(tavik::msgbus::IMsgBus* bus, const char* name);
  // Claims "com.vantrel.motion.<name>" on `bus` and serves `provider` there;
  // both must outlive the server, which the caller owns. Throws when the name
  // is invalid (as above) or taken.
  static InterfaceServer* CreateServer(tavik::msgbus::IMsgBus* bus, IAxisProvider* provider,
                                       const char* name);
};

}  // namespace tavik::interfaces
