#include "tavik/hadrel/FilterChain.h"

#include <ctime>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/hadrel/Clock.h"

namespace tavik::hadrel {

using tavik::core::StringUtil;

FilterChain::FilterChain() : logger_(tavik::core::Logger::GetLogger("hadrel")) {}

FilterChain::~FilterChain() = default;

void FilterChain::Configure(const ConfigGroup& group) {
  enabled_times_.clear();
  enabled_days_.clear();
  time_filter_on_ = false;
  day_filter_on_ = false;
  tavik::core::IniFile::TryGetValueFromGroup(enabled_times_, group, "EnabledTimes");
  tavik::core::IniFile::TryGetValueFromGroup(enabled_days_, group, "EnabledDays");
  if (!enabled_times_.empty()) {
    time_filter_on_ = true;
    logger_->Information("\tFilterChain: Configured time filter");
  }
  if (!enabled_days_.empty()) {
    day_filter_on_ = true;
    logger_->Information("\tFilterChain: Configured day filter");
  }
}

bool FilterChain::IsFiltered() const {
  if (!day_filter_on_ && !time_filter_on_) {
    return false;
  }
  const std::time_t t = Clock::Now();
  std::tm now{};
  localtime_r(&t, &now);
  if (day_filter_on_ && DayFiltered(now)) {
    return true;
  }
  if (!time_filter_on_) {
    return false;
  }
  return TimeFiltered(now);
}

bool FilterChain::DayFiltered(const std::tm& now) const {
  static constexpr char kLetters[] = {'U', 'M', 'T', 'W', 'R', 'F', 'S'};
  logger_->Debug("\tFilterChain: Checking if we are date filtered");
  logger_->Debug("\tFilterChain: Today's day is: %i", now.tm_wday);
  if (now.tm_wday < 0 || now.tm_wday > 6 ||
      enabled_days_.find(kLetters[now.tm_wday]) == std::string::npos) {
    return true;
  }
  logger_->Debug("\tFilterChain: Date checked fine, not filtering");
  return false;
}

bool FilterChain::TimeFiltered(const std::tm& now) const {
  logger_->Debug("FilterChain: Checking if we are time filtered");
  const int current = now.tm_hour * 100 + now.tm_min;
  for (const std::string& range : StringUtil::Split(enabled_times_, ',')) {
    const std::vector<std::string> bounds = StringUtil::Split(range, '-');
    int low = 0;
    int high = 0;
    if (bounds.size() != 2 || !StringUtil::TryParse(bounds[0], low) ||
        !StringUtil::TryParse(bounds[1], high)) {
      logger_->Warning("FilterChain: Illegal time range setting, not filtering");
      return false;
    }
    logger_->Debug("FilterChain: Curtime   = %i", current);
    logger_->Debug("FilterChain: LowRange  = %i", low);
    logger_->Debug("FilterChain: HighRange = %i", high);
    if (low <= current && current < high) {
      logger_->Debug("FilterChain: Within range, not filtering");
      return false;
    }
  }
  logger_->Debug("FilterChain: Filtering event by time");
  return true;
}

}  // namespace tavik::hadrel
