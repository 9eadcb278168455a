#pragma once

#include <ctime>
#include <string>

namespace tavik::vorlan {

class StrTok;
class TimeZoneInfo;
class VorlanTime;

// A time zone as the device service reads and writes it: the standard time's
// abbreviation and offset, optionally the daylight time's with the two yearly
// change rules, and the region name ("Europe/Berlin"; "Greenwich/Custom" for a
// zone no region has). Built from a region name or a POSIX TZ text, written
// back as a POSIX text, as the zone compiler's source text and as a region,
// compared with the system's zone and made the system's zone through the
// process-wide TimeZoneInfo.
//
// A change rule is kept in a tm: an Mm.w.d rule in tm_mon (0-11), tm_mday
// (week 1-5, 5 the last) and tm_wday with tm_yday 0; a Jn rule (February 29
// never counted) as tm_yday n; a zero-based day n as tm_yday ~n. tm_sec holds
// the local time of the change in seconds. Offsets (tm_gmtoff) count east.
//
// Parse errors throw tavik::osa::Exception "bad posix timezone specifier".
// One owner; used on the SOAP request thread.
class TimeZone {
 public:
  // The system's zone: its region from the registry and that region's POSIX
  // text.
  TimeZone();
  // A region name (optionally after ":") that the registry knows, else a
  // POSIX text: the region that has exactly that text, or "Greenwich/Custom"
  // (a custom zone).
  explicit TimeZone(const std::string& text);

  // Empty for the empty zone ("<0>0").
  std::string AsPosix() const;
  // Rule lines and one Zone line of "Greenwich/Custom". Throws
  // tavik::osa::Exception "zero-based Julian day is not supported" for a
  // zero-based rule.
  std::string AsRule() const;
  std::string AsRegion() const { return region_; }
  bool IsCustom() const { return custom_; }
  // Whether the system runs in this zone: the same region for a zone built
  // from a region, else the same POSIX text, byte for byte.
  bool IsSystemTimeZone() const;
  // Makes this the system's zone and tells whether the system reports it
  // afterwards (then the zone is no longer custom). Failures of writing the
  // zone reach the caller.
  bool Commit();

  VorlanTime GetTime() const;
  void SetTime(const VorlanTime& time);

 private:
  void ParsePosix(const std::string& text);
  std::string ParseAbbrev(StrTok& tok) const;
  long ParseOffset(StrTok& tok, bool with_sign) const;
  void ParseChange(StrTok& tok, std::tm& rule) const;

  static std::string ConstructAbbrev(const std::string& abbrev);
  static std::string ConstructOffset(long seconds);
  static std::string ConstructChange(const std::tm& rule);
  static std::string ConstructRule(const std::tm& rule);

  std::tm standard_{};
  std::tm daylight_{};
  std::string standard_abbrev_;
  std::string daylight_abbrev_;
  std::string region_;
  TimeZoneInfo* registry_;  // Not owned.
  bool from_region_ = false;
  bool custom_ = false;
};

}  // namespace tavik::vorlan
