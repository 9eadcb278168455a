// Capture-time conversion and time filters.

#include "imagelink/time_filter.h"

#include <cmath>
#include <numbers>

namespace {

double Seconds(timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1000000.0; }

timeval ToTimeval(double x) {
  const double whole = std::floor(x);
  timeval t{};
  t.tv_sec = static_cast<time_t>(whole);
  t.tv_usec = static_cast<suseconds_t>((x - whole) * 1000000.0);
  return t;
}

}  // namespace

timeval frameTimeStampConv::conv(uint32_t stamp) {
  const uint32_t quarter = stamp >> 30;
  uint32_t epoch = epoch_;
  if (pending_ != 0) {
    if (quarter == 0) {
      // Already wrapped, but the wrap only counts once the second quarter is
      // reached, so a late stamp of the old epoch still converts right.
      epoch = epoch_ + 1;
    } else if (quarter == 1) {
      ++epoch_;
      pending_ = 0;
      epoch = epoch_;
    }
  } else if (quarter == 3) {
    pending_ = 1;
  }
  const uint64_t count = (static_cast<uint64_t>(epoch) << 32) + stamp;
  timeval t{};
  t.tv_sec = static_cast<time_t>(static_cast<uint32_t>(count / 1000));
  t.tv_usec = static_cast<suseconds_t>((count % 1000) * 1000);
  return t;
}

dllFilter::dllFilter(double bandwidth, double clamp, double reset_threshold,
                     double warn_threshold)
    : clamp_(clamp), reset_threshold_(reset_threshold), warn_threshold_(warn_threshold) {
  Coefficients(bandwidth);
}

void dllFilter::Coefficients(double bandwidth) {
  bandwidth_ = bandwidth;
  const double omega = 2.0 * std::numbers::pi * bandwidth;
  b_ = std::sqrt(2.0 * omega);
  c_ = omega * omega;
}

bool dllFilter::enterTimes(double& time, double& period, double bandwidth) {
  if (bandwidth != bandwidth_)
    Coefficients(bandwidth);
  if (restart_) {
    e2_ = period;
    t1_ = time + period;
    restart_ = false;
    return true;
  }
  double err = time - t1_;
  if (std::fabs(err) >= reset_threshold_) {
    restart_ = true;
    period = e2_;
    return false;
  }
  const bool warn = std::fabs(err) >= warn_threshold_;
  if (std::fabs(err) >= clamp_)
    err = err < 0 ? -clamp_ : clamp_;
  time = t1_;
  t1_ = t1_ + e2_ + b_ * err;
  e2_ = e2_ + c_ * err;
  period = e2_;
  return warn;
}

TimeFilter::TimeFilter() = default;

void TimeFilter::enterTimeValues(timeval capture_tv, timeval wall_tv) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  double capture = Seconds(capture_tv);
  double wall = Seconds(wall_tv);
  if (last_capture_ < 0) {
    last_capture_ = capture;
    last_wall_ = wall;
    return;
  }
  double bandwidth = 0.0005;
  if (warm_up_ > 0) {
    bandwidth = 0.01;
    --warm_up_;
  }
  wall_period_ = wall - last_wall_;
  capture_period_ = capture - last_capture_;
  const bool capture_event = capture_loop_.enterTimes(capture, capture_period_, bandwidth);
  const bool wall_event = wall_loop_.enterTimes(wall, wall_period_, bandwidth);
  if (capture_event || wall_event)
    warm_up_ = 100;
  last_wall_ = wall;
  last_capture_ = capture;
}

timeval TimeFilter::getWallTime(timeval capture) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ToTimeval((Seconds(capture) - last_capture_) * wall_period_ / capture_period_ +
                   last_wall_);
}

timeval TimeFilter::getMonoTime(timeval wall) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ToTimeval((Seconds(wall) - last_wall_) * capture_period_ / wall_period_ + last_capture_);
}

timeval NextStreamWallTime(timeval& last, timeval wall) {
  if (timercmp(&wall, &last, <)) {
    timeval back;
    timersub(&last, &wall, &back);
    if (back.tv_sec < 1) {
      wall = last;
    }
  }
  last = wall;
  return wall;
}
