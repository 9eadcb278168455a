// Reads arbitrary text as a client's TZ text (SetSystemDateAndTime): the
// zone is either built, or refused with "bad posix timezone specifier". A
// built zone's POSIX text reads back to itself, and its compiler source is
// written or refused for a zero-based day. The system side is a fixed stand-in
// (Europe/Berlin): nothing is read or written on this machine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TimeZone.h"
#include "tavik/vorlan/TimeZoneInfo.h"
#include "tavik/vorlan/VorlanTime.h"

namespace {

class FixedSystem : public tavik::vorlan::ITimeZoneImpl {
 public:
  std::string SystemTimeZoneAsRegion() override { return "Europe/Berlin"; }
  std::string SystemTimeZoneAsPosix() override { return "CET-1CEST,M3.5.0,M10.5.0/3"; }
  void SetSystemTimeZone(const tavik::vorlan::TimeZone*) override {}
  tavik::vorlan::VorlanTime GetTime() const override { return tavik::vorlan::VorlanTime(); }
  void SetTime(const tavik::vorlan::VorlanTime&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavik::vorlan::TimeZoneInfo* registry =
      tavik::vorlan::TimeZoneInfo::GetInstance(new FixedSystem());
  (void)registry;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string posix;
  try {
    const tavik::vorlan::TimeZone zone(text);
    posix = zone.AsPosix();
    try {
      const std::string rule = zone.AsRule();
      if (rule.rfind("Zone Greenwich/Custom ") == std::string::npos || rule.back() != '\n')
        std::abort();
    } catch (const tavik::osa::Exception& e) {
      if (std::strcmp(e.what(), "zero-based Julian day is not supported") != 0)
        std::abort();
    }
    (void)zone.IsSystemTimeZone();
  } catch (const tavik::osa::Exception& e) {
    if (std::strcmp(e.what(), "bad posix timezone specifier") != 0)
      std::abort();
    return 0;
  }
  // An abbreviation that begins "<GMT" lets the other one be of any length
  // and hold "."; written back unquoted it may lose that, so such texts are
  // only exercised.
  if (!posix.empty() && text.rfind("<GMT", 0) != 0) {
    try {
      if (tavik::vorlan::TimeZone(posix).AsPosix() != posix)
        std::abort();
    } catch (const tavik::osa::Exception&) {
      std::abort();
    }
  }
  return 0;
}
