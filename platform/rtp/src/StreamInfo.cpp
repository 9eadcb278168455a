#include "vmark/rtp/StreamInfo.h"

#include <sys/time.h>

#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

namespace vmark::rtp {

namespace {

constexpr std::int64_t kNtpUnixOffsetSeconds = 2208988800LL;

std::int64_t NowMicroseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_usec;
}

boost::posix_time::ptime FromUnixMicroseconds(std::int64_t microseconds) {
  static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
  return kEpoch + boost::posix_time::microseconds(microseconds);
}

}  // namespace

std::int64_t ToUnixMicroseconds(const boost::posix_time::ptime& time) {
  static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
  if (time.is_special())
    return 0;
  return (time - kEpoch).total_microseconds();
}

std::uint64_t UnixMicrosecondsToNtp(std::int64_t microseconds) {
  std::int64_t seconds = microseconds / 1000000;
  std::int64_t rest = microseconds % 1000000;
  if (rest < 0) {
    rest += 1000000;
    seconds -= 1;
  }
  const std::uint64_t ntp_seconds = static_cast<std::uint64_t>(seconds + kNtpUnixOffsetSeconds);
  const std::uint64_t fraction = (static_cast<std::uint64_t>(rest) << 32) / 1000000;
  return (ntp_seconds << 32) | (fraction & 0xFFFFFFFFu);
}

class StreamInfo::Impl {
 public:
  explicit Impl(unsigned int rate) : rate_(rate) {
    if (rate == 0)
      throw std::invalid_argument("RTP clock rate 0");
    std::random_device random;
    offset_ = random();
    reference_us_ = NowMicroseconds();
  }

  std::uint32_t Make(std::int64_t microseconds) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t delta = microseconds - reference_us_;
    // Floor division keeps the mapping monotonic across the reference.
    std::int64_t seconds = delta / 1000000;
    std::int64_t rest = delta % 1000000;
    if (rest < 0) {
      rest += 1000000;
      seconds -= 1;
    }
    const std::int64_t ticks = seconds * rate_ + rest * rate_ / 1000000;
    const std::uint32_t stamp =
        offset_ + static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks));
    if (!last_us_ || microseconds >= *last_us_) {
      last_us_ = microseconds;
      last_stamp_ = stamp;
    }
    return stamp;
  }

  mutable std::mutex mutex_;
  unsigned int rate_;          // Guarded by mutex_.
  std::uint32_t offset_ = 0;   // Guarded by mutex_.
  std::int64_t reference_us_;  // Guarded by mutex_.
  // The latest instant stamped and its stamp, where a rate change continues.
  mutable std::optional<std::int64_t> last_us_;  // Guarded by mutex_.
  mutable std::uint32_t last_stamp_ = 0;         // Guarded by mutex_.
};

StreamInfo::StreamInfo(unsigned int clockRate) : impl_(std::make_unique<Impl>(clockRate)) {}
StreamInfo::~StreamInfo() = default;

unsigned int StreamInfo::getClockRate() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->rate_;
}

void StreamInfo::setClockRate(unsigned int clockRate) {
  if (clockRate == 0)
    throw std::invalid_argument("RTP clock rate 0");
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  if (clockRate == impl_->rate_)
    return;
  if (impl_->last_us_) {
    impl_->offset_ = impl_->last_stamp_;
    impl_->reference_us_ = *impl_->last_us_;
  }
  impl_->rate_ = clockRate;
}

std::uint32_t StreamInfo::makeRtpTimestamp(const boost::posix_time::ptime& time) const {
  if (time.is_special()) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->offset_;
  }
  return impl_->Make(ToUnixMicroseconds(time));
}

std::uint32_t StreamInfo::makeRtpTimestamp(const timeval& time) const {
  return impl_->Make(std::int64_t{time.tv_sec} * 1000000 + time.tv_usec);
}

boost::posix_time::ptime StreamInfo::getReferenceTime() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return FromUnixMicroseconds(impl_->reference_us_);
}

void StreamInfo::setReferenceTime(const boost::posix_time::ptime& reference) {
  if (reference.is_special())
    return;
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->reference_us_ = ToUnixMicroseconds(reference);
  // The last stamp belongs to the old mapping; a rate change continues from
  // the new one.
  impl_->last_us_.reset();
}

void StreamInfo::getTransmissionInfo(std::uint32_t& ntpSeconds, std::uint32_t& ntpFraction,
                                     boost::posix_time::ptime& now,
                                     std::uint32_t& rtpTimestamp) const {
  const std::int64_t now_us = NowMicroseconds();
  const std::uint64_t ntp = UnixMicrosecondsToNtp(now_us);
  ntpSeconds = static_cast<std::uint32_t>(ntp >> 32);
  ntpFraction = static_cast<std::uint32_t>(ntp);
  now = FromUnixMicroseconds(now_us);
  rtpTimestamp = impl_->Make(now_us);
}

}  // namespace vmark::rtp
