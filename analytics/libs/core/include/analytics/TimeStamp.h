#pragma once

#include <string>
#include <sys/time.h>
#include <time.h>

namespace analytics {

// A wall-clock time: seconds and microseconds. Copyable value.
class TimeStamp {
 public:
  TimeStamp();
  TimeStamp(time_t seconds, suseconds_t microseconds);
  explicit TimeStamp(const timeval& tv);

  // The current wall-clock time (gettimeofday, or the clock set for tests).
  static TimeStamp Now();
  // Replaces the wall clock behind Now(); nullptr restores gettimeofday.
  // For tests that step the clock.
  using Clock = TimeStamp (*)();
  static void SetClock(Clock clock);

  bool operator<(const TimeStamp& other) const;
  bool operator==(const TimeStamp& other) const;
  // Adds milliseconds, truncating toward zero.
  TimeStamp& operator+=(long milliseconds);
  // The difference in milliseconds, truncated toward zero.
  long operator-(const TimeStamp& other) const;

  void GetTimeVal(timeval& tv) const { tv = m_tv; }
  void GetTimeSpec(timespec& ts) const;
  time_t Seconds() const { return m_tv.tv_sec; }
  suseconds_t Microseconds() const { return m_tv.tv_usec; }
  bool Empty() const;

  // Local time through strftime (256-byte buffer); "" when the result is empty
  // or longer than 255 characters. With dotMSecs, appends "." + three digits of
  // milliseconds + "F1000".
  std::string Format(const std::string& format, bool dotMSecs) const;

 private:
  timeval m_tv;
};

TimeStamp operator+(TimeStamp stamp, long milliseconds);

}  // namespace analytics
