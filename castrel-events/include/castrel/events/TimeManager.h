#pragma once

#include <string>
#include <vector>

namespace tavik::core {
class Logger;
}

namespace castrel::events {

class CastrelEventsEnv;

// Applies the time settings the VMS system manager hands out with its
// keep-alive answers: "SYS_CFG_NtpAddr" (one NTP server, through the
// networking service) and "SYS_CFG_TzInfo" ("DST,DST_OFFSET,TZ_OFFSET" in
// minutes, by pointing the local-time link at a fixed-offset zone file).
//
// Used on the registration thread only; no lock.
class TimeManager {
 public:
  static constexpr const char* kLocalTime = "/etc/localtime";
  static constexpr const char* kZoneDirectory = "/usr/share/zoneinfo";

  // `env` (not owned) gives the networking client; `local_time` is the link
  // to keep.
  explicit TimeManager(CastrelEventsEnv* env, std::string local_time = kLocalTime);
  ~TimeManager();

  // True for the two names it handles (exactly), after handling them.
  bool HandleSYS_CFG(const std::string& name, const std::string& value);
  // Throws what the networking client throws.
  void HandleSYS_CFG_NtpAddr(const std::string& address);
  void HandleSYS_CFG_TzInfo(const std::string& value) const;

  // What "SYS_CFG_TzInfo" says, read without touching the system.
  struct TzInfo {
    bool well_formed = false;         // three comma-separated fields
    bool valid = false;               // and each of them acceptable
    long long minutes = 0;            // offset from GMT, DST applied
    double hours = 0;                 // the zone file's hours (the negated offset)
    std::vector<std::string> errors;  // why not valid, one line each
  };
  static TzInfo ParseTzInfo(const std::string& value);

  // "/usr/share/zoneinfo/Greenwich/GMT" and the negated hours, such as
  // "-5", "+5.5" or "+12.75"; nothing for 0.
  static std::string ZonePath(double hours);
  // Whether an address can go into the request: JSON text carries only
  // UTF-8, so anything else is refused before it is sent.
  static bool IsUtf8(const std::string& text);
  // The NTP request for one server, without white space.
  static std::string NtpRequest(const std::string& address);

 private:
  CastrelEventsEnv* env_;
  tavik::core::Logger* logger_;
  std::string local_time_;
};

}  // namespace castrel::events
