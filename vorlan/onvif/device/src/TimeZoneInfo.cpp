#include "tavik/vorlan/TimeZoneInfo.h"

#include <algorithm>
#include <cstring>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/TimeZoneTables.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan {
namespace {

constexpr const char* kGmtRegion = "Greenwich/GMT";

TimeZoneInfo::ImplFactory g_factory = nullptr;
std::unique_ptr<TimeZoneInfo> g_instance;

// The value of `key` in a table sorted by key in byte order; null when
// absent.
const char* Find(std::span<const TimeZonePair> table, const std::string& key) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), key,
      [](const TimeZonePair& pair, const std::string& k) { return std::strcmp(pair.key, k.c_str()) < 0; });
  if (it == table.end() || key != it->key)
    return nullptr;
  return it->value;
}

ITimeZoneImpl* MakeDefaultImpl() {
  if (!g_factory)
    throw osa::Exception("No time zone implementation");
  return g_factory();
}

}  // namespace

void TimeZoneInfo::RegisterDefaultImpl(ImplFactory factory) {
  g_factory = factory;
}

TimeZoneInfo* TimeZoneInfo::GetInstance() {
  if (!g_instance)
    g_instance = std::make_unique<TimeZoneInfo>();
  return g_instance.get();
}

TimeZoneInfo* TimeZoneInfo::GetInstance(ITimeZoneImpl* impl) {
  g_instance.reset();
  g_instance = std::make_unique<TimeZoneInfo>(impl);
  return g_instance.get();
}

TimeZoneInfo::TimeZoneInfo() : impl_(MakeDefaultImpl()) {}

TimeZoneInfo::TimeZoneInfo(ITimeZoneImpl* impl) : impl_(impl) {}

TimeZoneInfo::~TimeZoneInfo() = default;

std::string TimeZoneInfo::GetSystemTimeZone() {
  std::string region;
  try {
    region = impl_->SystemTimeZoneAsRegion();
  } catch (...) {
    try {
      // The table alone, not PosixToRegion: with no custom rule known yet,
      // that would come back here for every unknown rule without end. The
      // answer is the same, as an unknown rule becomes the custom one.
      const std::string rule = impl_->SystemTimeZoneAsPosix();
      const char* known = rule.empty() ? nullptr : Find(PosixToRegionTable(), rule);
      if (known) {
        region = known;
      } else {
        region = kCustomRegion;
        custom_rule_ = rule;
      }
    } catch (...) {
      region = kGmtRegion;
    }
  }
  if (region == kCustomRegion)
    custom_rule_ = impl_->SystemTimeZoneAsPosix();
  return region;
}

std::string TimeZoneInfo::PosixToRegion(const std::string& rule) {
  if (rule.empty())
    return {};
  if (const char* region = Find(PosixToRegionTable(), rule))
    return region;
  if (custom_rule_.empty())
    GetSystemTimeZone();
  return rule == custom_rule_ ? kCustomRegion : std::string();
}

std::string TimeZoneInfo::RegionToPosix(const std::string& region) {
  if (region != kCustomRegion) {
    const char* rule = Find(RegionToPosixTable(), region);
    return rule ? rule : std::string();
  }
  if (custom_rule_.empty())
    GetSystemTimeZone();
  return custom_rule_;
}

void TimeZoneInfo::SetSystemTimeZone(const TimeZone* zone) {
  impl_->SetSystemTimeZone(zone);
}

VorlanTime TimeZoneInfo::GetTime() const {
  return impl_->GetTime();
}

void TimeZoneInfo::SetTime(const VorlanTime& time) {
  impl_->SetTime(time);
}

}  // namespace tavik::vorlan
