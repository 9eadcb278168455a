#include "tavik/vorlan/Duration.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavik::vorlan {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t kMicrosPerSecond = 1000000;
constexpr int kInvalidArgument = 22;

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? kInt64Max : kInt64Min;
  return sum;
}

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number at `pos` the way a floating-point extraction from a
// stream does: white space skipped, then an optional sign, digits with an
// optional fraction, and an optional exponent. Returns false, with `pos`
// left at the first non-space character, when no number starts there; a
// started but broken number (a lone sign or ".", an exponent without digits,
// a value beyond the double range) is refused.
bool ReadNumber(const std::string& text, std::size_t& pos, double& value) {
  while (pos < text.size() && IsSpace(text[pos]))
    ++pos;
  const std::size_t start = pos;
  std::size_t i = pos;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (i == start)
    return false;
  if (digits == 0)
    throw kInvalidArgument;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    if (i == exponent_start)
      throw kInvalidArgument;
  }
  const std::string number = text.substr(start, i - start);
  errno = 0;
  value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value))
    throw kInvalidArgument;
  pos = i;
  return true;
}

}  // namespace

Duration::Duration(int seconds, unsigned microseconds)
    : seconds_(seconds), microseconds_(microseconds) {}

Duration::Duration(double seconds) {
  if (std::isnan(seconds))
    return;
  const double magnitude = seconds < 0 ? -seconds : seconds;
  // 2^63: the first double whose whole part no longer fits.
  if (magnitude >= 9223372036854775808.0) {
    seconds_ = kInt64Max;
  } else {
    seconds_ = static_cast<std::int64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(seconds_);
    microseconds_ = static_cast<std::uint32_t>(fraction * 1000000.0 + 0.5);
    if (microseconds_ >= kMicrosPerSecond) {
      microseconds_ = 0;
      ++seconds_;
    }
  }
  if (seconds < 0)
    *this = -*this;
}

Duration::Duration(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsSpace(text[pos]))
    ++pos;
  if (pos >= text.size() || text[pos] != 'P')
    throw kInvalidArgument;
  ++pos;
  if (pos == text.size())
    return;
  if (text[pos] != 'T')
    throw kInvalidArgument;
  ++pos;
  double number;
  while (ReadNumber(text, pos, number)) {
    if (pos >= text.size())
      throw kInvalidArgument;
    double factor;
    switch (text[pos]) {
      case 'D':
        factor = 86400.0;
        break;
      case 'H':
        factor = 3600.0;
        break;
      case 'M':
        factor = 60.0;
        break;
      case 'S':
        factor = 1.0;
        break;
      default:
        throw kInvalidArgument;
    }
    ++pos;
    *this += Duration(number * factor);
  }
  while (pos < text.size() && IsSpace(text[pos]))
    ++pos;
  if (pos != text.size())
    throw kInvalidArgument;
}

void Duration::AddTo(std::int64_t& seconds, std::uint32_t& microseconds) const {
  seconds = SaturatingAdd(seconds, seconds_);
  const std::uint64_t total = std::uint64_t{microseconds} + microseconds_;
  seconds = SaturatingAdd(seconds, static_cast<std::int64_t>(total / kMicrosPerSecond));
  microseconds = static_cast<std::uint32_t>(total % kMicrosPerSecond);
}

Duration Duration::operator+(const Duration& other) const {
  Duration sum(*this);
  other.AddTo(sum.seconds_, sum.microseconds_);
  return sum;
}

Duration& Duration::operator+=(const Duration& other) {
  other.AddTo(seconds_, microseconds_);
  return *this;
}

Duration Duration::operator-() const {
  Duration negated;
  if (microseconds_ == 0) {
    // The one value without a positive counterpart saturates.
    negated.seconds_ = seconds_ == kInt64Min ? kInt64Max : -seconds_;
  } else {
    // Both ends of the range negate without overflow this way: the largest
    // seconds give the smallest, the smallest the largest.
    negated.seconds_ = seconds_ == kInt64Min ? kInt64Max : -seconds_ - 1;
    negated.microseconds_ = kMicrosPerSecond - microseconds_;
  }
  return negated;
}

double Duration::ToSeconds() const {
  return microseconds_ / 1000000.0 + static_cast<double>(seconds_);
}

int Duration::ToWholeSeconds() const {
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  constexpr std::int64_t kMin = std::numeric_limits<int>::min();
  if (seconds_ >= kMax)
    return static_cast<int>(kMax);
  const std::int64_t rounded = seconds_ + (microseconds_ >= 500000 ? 1 : 0);
  if (rounded > kMax)
    return static_cast<int>(kMax);
  if (rounded < kMin)
    return static_cast<int>(kMin);
  return static_cast<int>(rounded);
}

int Duration::ToWholeMilliseconds() const {
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  const std::int64_t millis = microseconds_ / 1000;
  if (seconds_ < -2147482)
    return std::numeric_limits<int>::min();
  if (seconds_ > 2147482 || seconds_ * 1000 > kMax - millis)
    return std::numeric_limits<int>::max();
  return static_cast<int>(seconds_ * 1000 + millis);
}

std::int64_t Duration::ToMicroseconds() const {
  if (seconds_ < -9223372036853)
    return kInt64Min;
  if (seconds_ > 9223372036853 ||
      seconds_ * 1000000 > kInt64Max - static_cast<std::int64_t>(microseconds_)) {
    return kInt64Max;
  }
  return seconds_ * 1000000 + microseconds_;
}

std::string Duration::ToString() const {
  std::string text = "PT";
  Duration value(*this);
  std::string sign;
  if (seconds_ < 0) {
    value = -value;
    sign = "-";
  }
  std::int64_t rest = value.seconds_;
  const std::uint32_t micros = value.microseconds_;
  bool wrote_day_or_hour = false;
  if (rest >= 86400) {
    text += sign + std::to_string(rest / 86400) + "D";
    rest %= 86400;
    wrote_day_or_hour = true;
  }
  if (rest >= 3600) {
    text += sign + std::to_string(rest / 3600) + "H";
    rest %= 3600;
    wrote_day_or_hour = true;
  }
  if (rest >= 60) {
    text += sign + std::to_string(rest / 60) + "M";
    rest %= 60;
    if (rest == 0 && micros == 0)
      return text;
  } else if (wrote_day_or_hour && rest == 0 && micros == 0) {
    return text;
  }
  text += sign + std::to_string(rest);
  if (micros != 0) {
    std::uint32_t digits = micros;
    int width = 6;
    while (digits % 10 == 0) {
      digits /= 10;
      --width;
    }
    std::string fraction = std::to_string(digits);
    if (static_cast<int>(fraction.size()) < width)
      fraction.insert(0, width - fraction.size(), '0');
    text += "." + fraction;
  }
  text += "S";
  return text;
}

}  // namespace tavik::vorlan
