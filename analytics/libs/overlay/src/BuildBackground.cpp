#include "analytics/userdata/BuildBackground.h"

namespace analytics::userdata {
namespace {

FilledPolygon* DrawBuildBackground(Color color, short x, short y) {
  auto* hexagon = new FilledPolygon(BuildBackground::kObjectId, color, color);
  hexagon->AddPoint(Point(x, y));
  hexagon->AddPoint(Point(x + 240, y));
  hexagon->AddPoint(Point(x + 347, y + 214));
  hexagon->AddPoint(Point(x + 240, y + 428));
  hexagon->AddPoint(Point(x, y + 428));
  hexagon->AddPoint(Point(x - 107, y + 214));
  return hexagon;
}

}  // namespace

BuildBackground& BuildBackground::Instance() {
  // Lives until the process ends.
  static BuildBackground* sInstance = new BuildBackground();
  return *sInstance;
}

void BuildBackground::Start(const TimeStamp& now) {
  if (m_started <= 0) {
    m_startTime = now;
    m_state = Started;
  }
  ++m_started;
}

void BuildBackground::Stop() {
  --m_started;
  if (m_started <= 0) {
    m_state = Stopping;
  }
}

void BuildBackground::AddPrimitives(const TimeStamp& now, Primitives& list,
                                    bool lowQualityVideoWarning) {
  if (list.HasBuildBackground()) {
    return;
  }
  if (m_state == Started) {
    const auto elapsed = static_cast<std::uint32_t>(now - m_startTime);
    const std::uint32_t interval = m_milliSecondsInterval == 0 ? 1 : m_milliSecondsInterval;
    if ((elapsed / interval) % 2 == 0) {
      const short x = static_cast<short>(kXTopLeft - 455 * m_id);
      const Color color =
          lowQualityVideoWarning ? Yellow : static_cast<Color>((m_id + 1) % MAX_PRIMITIVE_COLOR);
      list.Add(DrawBuildBackground(color, x, static_cast<short>(kYTopLeft)));
    } else {
      list.ClearCmd(true);
    }
  } else if (m_state == Stopping) {
    m_state = Stopped;
    if (list.Empty()) {
      list.ClearCmd(true);
    }
  }
  list.SetHasBuildBackground(true);
}

FilledPolygon* BuildBackground::Draw(Color color) {
  return DrawBuildBackground(color, kXTopLeft, kYTopLeft);
}

}  // namespace analytics::userdata
