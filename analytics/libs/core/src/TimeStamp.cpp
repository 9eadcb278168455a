#include "analytics/TimeStamp.h"

#include <atomic>
#include <cstdio>

namespace analytics {
namespace {

std::atomic<TimeStamp::Clock> g_clock{nullptr};

}  // namespace

TimeStamp::TimeStamp() : m_tv{0, 0} {}

TimeStamp::TimeStamp(time_t seconds, suseconds_t microseconds) : m_tv{seconds, microseconds} {}

TimeStamp::TimeStamp(const timeval& tv) : m_tv(tv) {}

TimeStamp TimeStamp::Now() {
  if (Clock clock = g_clock.load()) {
    return clock();
  }
  timeval tv;
  gettimeofday(&tv, nullptr);
  return TimeStamp(tv);
}

void TimeStamp::SetClock(Clock clock) { g_clock.store(clock); }

bool TimeStamp::operator<(const TimeStamp& other) const {
  if (m_tv.tv_sec != other.m_tv.tv_sec) {
    return m_tv.tv_sec < other.m_tv.tv_sec;
  }
  return m_tv.tv_usec < other.m_tv.tv_usec;
}

bool TimeStamp::operator==(const TimeStamp& other) const {
  return m_tv.tv_sec == other.m_tv.tv_sec && m_tv.tv_usec == other.m_tv.tv_usec;
}

TimeStamp& TimeStamp::operator+=(long milliseconds) {
  m_tv.tv_usec += (milliseconds % 1000) * 1000;
  m_tv.tv_sec += milliseconds / 1000;
  m_tv.tv_sec += m_tv.tv_usec / 1000000;
  m_tv.tv_usec = m_tv.tv_usec % 1000000;
  return *this;
}

long TimeStamp::operator-(const TimeStamp& other) const {
  // The whole difference is truncated, so (11 s, 0) - (10 s, 999999 us) is 0.
  const long long microseconds =
      static_cast<long long>(m_tv.tv_sec - other.m_tv.tv_sec) * 1000000LL +
      static_cast<long long>(m_tv.tv_usec - other.m_tv.tv_usec);
  return static_cast<long>(microseconds / 1000);
}

void TimeStamp::GetTimeSpec(timespec& ts) const {
  ts.tv_sec = m_tv.tv_sec;
  ts.tv_nsec = static_cast<long>(m_tv.tv_usec) * 1000;
}

bool TimeStamp::Empty() const { return m_tv.tv_sec == 0 && m_tv.tv_usec == 0; }

std::string TimeStamp::Format(const std::string& format, bool dotMSecs) const {
  const time_t seconds = m_tv.tv_sec;
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    return std::string();
  }
  char buffer[256];
  // The pattern is the caller's strftime format by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length = strftime(buffer, sizeof buffer, format.c_str(), &local);
#pragma GCC diagnostic pop
  if (length == 0 || length > 255) {
    return std::string();
  }
  std::string text(buffer, length);
  if (dotMSecs) {
    char milliseconds[16];
    std::snprintf(milliseconds, sizeof milliseconds, ".%03ld",
                  static_cast<long>(m_tv.tv_usec / 1000) % 1000);
    text += milliseconds;
    text += "F1000";
  }
  return text;
}

TimeStamp operator+(TimeStamp stamp, long milliseconds) {
  stamp += milliseconds;
  return stamp;
}

}  // namespace analytics
