#pragma once

#include <cstdint>

#include "analytics/TimeStamp.h"
#include "analytics/userdata/FilledPolygon.h"
#include "analytics/userdata/Primitives.h"

namespace analytics::userdata {

// The process-wide indicator that a background model is being built: a
// filled hexagon near the bottom-right corner that blinks (present for one
// interval, cleared for the next) while any engine has a start pending.
// Starts and stops are counted across every engine of the process.
//
// Holds no lock: engines use it from the media source's sender thread.
class BuildBackground {
 public:
  enum State { Stopped = 0, Started = 1, Stopping = 2 };

  static constexpr short kObjectId = 0;
  static constexpr int kXTopLeft = 9500;
  static constexpr int kYTopLeft = 9000;
  static constexpr std::uint32_t kBlinkFreq = 750;

  // The indicator, created on first use.
  static BuildBackground& Instance();

  BuildBackground(const BuildBackground&) = delete;
  BuildBackground& operator=(const BuildBackground&) = delete;

  // The first start pending records `now` as the start of the blinking.
  void Start(const TimeStamp& now);
  // When no start is pending any more, the next AddPrimitives wipes the
  // indicator.
  void Stop();
  void Interval(std::uint32_t milliseconds) { m_milliSecondsInterval = milliseconds; }
  void Id(int id) { m_id = id; }
  State GetState() const { return m_state; }

  // Adds the indicator or the clear command to the frame's list, at most once
  // per list.
  void AddPrimitives(const TimeStamp& now, Primitives& list, bool lowQualityVideoWarning);

  // A new indicator at (kXTopLeft, kYTopLeft); the caller owns it.
  static FilledPolygon* Draw(Color color);

 private:
  BuildBackground() = default;
  ~BuildBackground() = default;

  State m_state = Stopped;
  TimeStamp m_startTime;
  std::uint32_t m_milliSecondsInterval = kBlinkFreq;
  int m_id = 0;
  int m_started = 0;
};

}  // namespace analytics::userdata
