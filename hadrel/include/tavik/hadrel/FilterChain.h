#pragma once

#include <ctime>
#include <string>

#include "tavik/hadrel/IConfigurable.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {

// Restricts a handler to days of the week and times of day, by the local
// time at the moment of each event (Clock::Now).
//
// "EnabledDays": a day is enabled when its letter occurs in the text
// (U M T W R F S, Sunday to Saturday, case-sensitive). "EnabledTimes": ranges
// "low-high" separated by ",", each bound hours * 100 + minutes; a range
// covers low <= now < high. A missing or empty key switches its check off.
// The day check comes first; a malformed range lets the event through, but
// only when it is reached (an earlier range did not match).
//
// Written once by Configure before its handler is attached, then only read,
// from any thread.
class FilterChain : public virtual IConfigurable {
 public:
  FilterChain();
  ~FilterChain() override;

  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }

  // True when an event is to be dropped now.
  bool IsFiltered() const;

 private:
  bool DayFiltered(const std::tm& now) const;
  bool TimeFiltered(const std::tm& now) const;

  tavik::core::Logger* logger_;
  std::string enabled_times_;
  std::string enabled_days_;
  bool time_filter_on_ = false;
  bool day_filter_on_ = false;
};

}  // namespace tavik::hadrel
