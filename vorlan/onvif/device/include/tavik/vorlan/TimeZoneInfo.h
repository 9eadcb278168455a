#pragma once

#include <memory>
#include <string>

namespace tavik::vorlan {

class TimeZone;
class VorlanTime;

// The system side of the time zone facade: the zone the system runs in, and
// its clock.
class ITimeZoneImpl {
 public:
  virtual ~ITimeZoneImpl() = default;
  // The region name of the system's zone; throws when it cannot be told.
  virtual std::string SystemTimeZoneAsRegion() = 0;
  // The POSIX rule string of the system's zone; throws when it cannot be
  // read.
  virtual std::string SystemTimeZoneAsPosix() = 0;
  virtual void SetSystemTimeZone(const TimeZone* zone) = 0;
  virtual VorlanTime GetTime() const = 0;
  virtual void SetTime(const VorlanTime& time) = 0;
};

// The web service's access point to the camera's time zone and clock: it
// translates region names (IANA names and the service's own "Greenwich/"
// names) to POSIX rule strings and back, reports the system's zone as a
// region, and passes setting the zone and the clock on to its
// implementation. A rule string that no region has is the "custom" zone,
// named "Greenwich/Custom"; its rule is remembered once the system runs in
// it and never forgotten.
//
// One instance per process (GetInstance), used from the SOAP request thread
// without a lock.
class TimeZoneInfo {
 public:
  static constexpr const char* kCustomRegion = "Greenwich/Custom";
  using ImplFactory = ITimeZoneImpl* (*)();

  // The default implementation's factory, registered by the system side at
  // load time.
  static void RegisterDefaultImpl(ImplFactory factory);
  // The process-wide instance, made on the first call with the default
  // implementation; throws tavik::osa::Exception "No time zone
  // implementation" when no factory is registered.
  static TimeZoneInfo* GetInstance();
  // Replaces the instance (deleting the previous one with its
  // implementation) by one that owns `impl`.
  static TimeZoneInfo* GetInstance(ITimeZoneImpl* impl);

  // With the default implementation; throws as GetInstance().
  TimeZoneInfo();
  // Owns `impl`.
  explicit TimeZoneInfo(ITimeZoneImpl* impl);
  ~TimeZoneInfo();
  TimeZoneInfo(const TimeZoneInfo&) = delete;
  TimeZoneInfo& operator=(const TimeZoneInfo&) = delete;

  // The system's region: the implementation's answer; when that throws, the
  // region of its rule string, else "Greenwich/Custom" (remembering the
  // rule), else "Greenwich/GMT". For "Greenwich/Custom" the rule is read
  // again; a failure of that reaches the caller.
  std::string GetSystemTimeZone();
  // The region of a rule string, "Greenwich/Custom" for the custom rule, or
  // empty. An empty text is empty at once.
  std::string PosixToRegion(const std::string& rule);
  // The rule string of a region ("Greenwich/Custom": the custom rule), or
  // empty. Exact, case-sensitive.
  std::string RegionToPosix(const std::string& region);

  void SetSystemTimeZone(const TimeZone* zone);
  VorlanTime GetTime() const;
  void SetTime(const VorlanTime& time);

 private:
  std::string custom_rule_;
  std::unique_ptr<ITimeZoneImpl> impl_;
};

}  // namespace tavik::vorlan
