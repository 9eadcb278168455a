#pragma once

#include <string>

#include "tavik/vorlan/TimeZoneInfo.h"

namespace tavik::vorlan {

// The system side of TimeZoneInfo on the camera's Linux: the system zone is
// the symbolic link /etc/localtime into the compiled zones under
// /usr/share/zoneinfo/; a custom zone is compiled there by the zone compiler
// (zic, found on PATH) as Greenwich/Custom. The clock is set through the
// platform's clock layer (on a PC it writes TAVIK_CLOCK_FILE instead).
//
// It registers itself at load time as the default implementation of
// TimeZoneInfo::GetInstance(). No state; used on the SOAP request thread.
class TimeZoneImpl : public ITimeZoneImpl {
 public:
  static constexpr const char* kZoneFile = "/etc/localtime";
  static constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";
  static constexpr const char* kRulesPattern = "/tmp/rulesXXXXXX";
  static constexpr const char* kCompiler = "zic";

  // The part of the link's target after the zone directory; throws
  // tavik::osa::Exception "Can't retrieve timezone" when /etc/localtime is no
  // link, its target lies elsewhere or is longer than 127 bytes.
  std::string SystemTimeZoneAsRegion() override;
  // The POSIX text that ends the compiled zone file (its last line within
  // the file's last 64 bytes); throws "Can't retrieve timezone" when the file
  // does not end with a newline or cannot be read.
  std::string SystemTimeZoneAsPosix() override;
  // Compiles a custom zone (throwing "Can't create tmpfile" when its source
  // cannot be written, the "Action Failed" fault when the compiler fails),
  // then links /etc/localtime to the zone's region. The source file never
  // remains; failures of the link are left for the caller's comparison.
  void SetSystemTimeZone(const TimeZone* zone) override;
  // The current time in whole seconds.
  VorlanTime GetTime() const override;
  // Throws the "Action Failed" fault when the clock cannot be set.
  void SetTime(const VorlanTime& time) override;
};

}  // namespace tavik::vorlan
