#pragma once

// Capture-time conversion and the filters that map capture time to
// wall-clock time.
//
// frameTimeStampConv extends the chip's 32-bit millisecond stamps across
// their wrap-around; one owner thread, no lock.
// dllFilter is a second-order delay-locked loop over a time series; one owner.
// TimeFilter keeps a smoothed linear mapping between capture time and
// wall-clock time with two loops; thread-safe (one recursive lock).

#include <sys/time.h>

#include <cstdint>
#include <mutex>

class frameTimeStampConv {
 public:
  virtual ~frameTimeStampConv() = default;
  // The capture time of a chip stamp in milliseconds. Stamps must come in
  // order: a stamp in the top quarter arms the wrap, the next one in the
  // second quarter completes it.
  timeval conv(uint32_t stamp);

 private:
  uint32_t epoch_ = 0;
  uint8_t pending_ = 0;
};

class dllFilter {
 public:
  dllFilter(double bandwidth, double clamp, double reset_threshold, double warn_threshold);
  virtual ~dllFilter() = default;
  // Enters one time and the period measured to the previous one. On return
  // `time` holds the filtered time and `period` the filtered period (both
  // unchanged on a restart, `time` unchanged on a reset). True after a
  // restart and when the error reached the warn threshold.
  bool enterTimes(double& time, double& period, double bandwidth);

 private:
  void Coefficients(double bandwidth);

  double bandwidth_ = 0;
  double b_ = 0;
  double c_ = 0;
  double e2_ = 0;
  double t1_ = 0;
  double clamp_;
  double reset_threshold_;
  double warn_threshold_;
  bool restart_ = true;
};

// The wall time of a stream's next picture, from the filter's estimate WALL
// and the wall time LAST of its previous picture, which it then replaces: the
// filter steps back a little when it re-anchors on a raw frame that was taken
// late, and a stream's pictures do not go back in time for that (the recorder
// takes any step back for a change of the clock and erases what it recorded
// after it). A step back of a second or more is such a change and goes through.
timeval NextStreamWallTime(timeval& last, timeval wall);

class TimeFilter {
 public:
  TimeFilter();
  virtual ~TimeFilter() = default;
  // One pair of times taken at the same moment.
  void enterTimeValues(timeval capture, timeval wall);
  timeval getWallTime(timeval capture);
  timeval getMonoTime(timeval wall);

 private:
  std::recursive_mutex lock_;
  double capture_period_ = -1.0;  // Guarded by lock_.
  double wall_period_ = -1.0;     // Guarded by lock_.
  double last_capture_ = -1.0;    // Guarded by lock_.
  double last_wall_ = -1.0;       // Guarded by lock_.
  int warm_up_ = 100;             // Guarded by lock_.
  dllFilter capture_loop_{0.01, 0.1, 9.0, 2.0};  // Guarded by lock_.
  dllFilter wall_loop_{0.01, 0.1, 9.0, 2.0};     // Guarded by lock_.
};
