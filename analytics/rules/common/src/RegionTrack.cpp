#include "regionrules/RegionTrack.h"

namespace regionrules {

RegionTrack::RegionTrack(int id, bool insideRegion, const Point& point,
                         const analytics::TimeStamp& ts)
    : m_id(id), m_isInsideRegion(insideRegion), m_lastEvaluationTime(ts) {
  if (insideRegion) {
    m_lastInsideRegionPoint = point;
  } else {
    m_lastOutsideRegionPoint = point;
  }
}

void RegionTrack::Update(const Point& point, const analytics::TimeStamp& ts, bool insideRegion) {
  const int d = static_cast<int>(ts - m_lastEvaluationTime);
  if (insideRegion && m_isInsideRegion) {
    m_timeInsideRegionInMilliSeconds += d;
  } else if (insideRegion) {
    m_isInsideRegion = true;
    m_timeInsideRegionInMilliSeconds = 0;
    m_timeOutsideRegionInMilliSeconds += d;
  } else if (m_isInsideRegion) {
    m_isInsideRegion = false;
    m_timeInsideRegionInMilliSeconds += d;
    m_timeOutsideRegionInMilliSeconds = 0;
  } else {
    m_timeOutsideRegionInMilliSeconds += d;
  }
  if (insideRegion) {
    m_lastInsideRegionPoint = point;
  } else {
    m_lastOutsideRegionPoint = point;
  }
  m_lastEvaluationTime = ts;
}

}  // namespace regionrules
