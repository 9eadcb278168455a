#pragma once

#include <sys/time.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <memory>

namespace vmark::rtp {

// The RTP clock of one stream: maps wall-clock instants to RTP time stamps as
// a random offset plus the ticks of the clock rate since the reference time.
// The reference starts at construction; moving it moves the mapping (a later
// reference gives smaller time stamps for the same instant).
//
// A change of clock rate continues the mapping from the last time stamp made,
// so time stamps never run back across it.
//
// Thread-safe.
class StreamInfo {
 public:
  explicit StreamInfo(unsigned int clockRate);
  ~StreamInfo();
  StreamInfo(const StreamInfo&) = delete;
  StreamInfo& operator=(const StreamInfo&) = delete;

  unsigned int getClockRate() const;
  // A rate of 0 is refused (std::invalid_argument).
  void setClockRate(unsigned int clockRate);

  std::uint32_t makeRtpTimestamp(const boost::posix_time::ptime& time) const;
  std::uint32_t makeRtpTimestamp(const timeval& time) const;

  boost::posix_time::ptime getReferenceTime() const;
  // A special value (not-a-date-time, infinities) leaves the reference as it is.
  void setReferenceTime(const boost::posix_time::ptime& reference);

  // What a sender report states about now: the NTP time (seconds since 1900
  // and fraction), the instant as a ptime (UTC) and the RTP time stamp of it.
  void getTransmissionInfo(std::uint32_t& ntpSeconds, std::uint32_t& ntpFraction,
                           boost::posix_time::ptime& now, std::uint32_t& rtpTimestamp) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Microseconds since the Unix epoch of a ptime; 0 for a special value.
std::int64_t ToUnixMicroseconds(const boost::posix_time::ptime& time);

// The 64-bit NTP form (seconds since 1900 in the high word, fraction in the
// low word) of microseconds since the Unix epoch.
std::uint64_t UnixMicrosecondsToNtp(std::int64_t microseconds);

}  // namespace vmark::rtp
