#include "tavik/osa/TimeStruct.h"

#include <sys/time.h>
#include <time.h>

#include <iomanip>

#include "TimeConvert.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

// |d| without overflow, also for the smallest 64-bit value.
std::uint64_t Magnitude(long long d) {
  return d < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
}

}  // namespace

TimeStruct::TimeStruct(bool now) {
  if (now) {
    Time(*this);
  }
}

TimeStruct::TimeStruct(unsigned seconds, unsigned microseconds) : seconds_(seconds) {
  *this += static_cast<long long>(microseconds);
}

TimeStruct TimeStruct::FromCombined(std::uint64_t combined) {
  TimeStruct t;
  t.seconds_ = static_cast<unsigned>(combined / 1000000);
  t.microseconds_ = static_cast<unsigned>(combined % 1000000);
  return t;
}

void TimeStruct::AddMagnitude(std::uint64_t d) {
  const std::uint64_t combined = CombinedMicroseconds();
  if (d > kMaxCombined || combined > kMaxCombined - d) {
    throw Exception("Invalid parameter");
  }
  *this = FromCombined(combined + d);
}

void TimeStruct::SubtractMagnitude(std::uint64_t d) {
  const std::uint64_t combined = CombinedMicroseconds();
  if (combined < d) {
    throw Exception("Invalid parameter");
  }
  *this = FromCombined(combined - d);
}

TimeStruct& TimeStruct::operator+=(long long microseconds) {
  if (microseconds < 0) {
    SubtractMagnitude(Magnitude(microseconds));
  } else {
    AddMagnitude(Magnitude(microseconds));
  }
  return *this;
}

TimeStruct& TimeStruct::operator-=(long long microseconds) {
  if (microseconds < 0) {
    AddMagnitude(Magnitude(microseconds));
  } else {
    SubtractMagnitude(Magnitude(microseconds));
  }
  return *this;
}

TimeStruct TimeStruct::operator+(const TimeSpan& span) const {
  TimeStruct result(*this);
  result += span;
  return result;
}

TimeStruct& TimeStruct::operator+=(const TimeStruct& other) {
  AddMagnitude(other.CombinedMicroseconds());
  return *this;
}

TimeStruct TimeStruct::operator+(const TimeStruct& other) const {
  TimeStruct result(*this);
  result += other;
  return result;
}

TimeStruct& TimeStruct::operator-=(const TimeStruct& other) {
  SubtractMagnitude(other.CombinedMicroseconds());
  return *this;
}

TimeStruct TimeStruct::operator-(const TimeStruct& other) const {
  TimeStruct result(*this);
  result -= other;
  return result;
}

TimeSpan TimeStruct::GetTimeSpan(const TimeStruct& first, const TimeStruct& second) {
  return TimeSpan(static_cast<long long>(second.CombinedMicroseconds()) -
                  static_cast<long long>(first.CombinedMicroseconds()));
}

std::ostream& operator<<(std::ostream& out, const TimeStruct& time) {
  return out << time.GetSeconds() << '.' << std::setfill('0') << std::setw(6)
             << time.GetMicroseconds();
}

void Time(TimeStruct& out) {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) {
    return;
  }
  out = TimeStruct(static_cast<unsigned>(tv.tv_sec), static_cast<unsigned>(tv.tv_usec));
}

void TimeMonotonic(TimeStruct& out) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    return;
  }
  out = detail::RoundedTimeStruct(ts);
}

}  // namespace tavik::osa
