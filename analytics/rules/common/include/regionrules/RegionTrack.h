#pragma once

#include "analytics/TimeStamp.h"
#include "regionrules/Geometry.h"

namespace regionrules {

enum TrackStatus { TRACK_WATCHING = 0, TRACK_WARNING = 1, TRACK_ALARMING = 2 };

// One tracked object of one rule: where it was, how long inside or outside
// the rule's region, and the direction evidence gathered. One owner.
class RegionTrack {
 public:
  RegionTrack(int id, bool insideRegion, const Point& point, const analytics::TimeStamp& ts);

  int Id() const { return m_id; }
  bool CurrentInsideRegion() const { return m_isInsideRegion; }
  int TimeInsideRegion() const { return m_timeInsideRegionInMilliSeconds; }
  int TimeOutsideRegion() const { return m_timeOutsideRegionInMilliSeconds; }
  analytics::TimeStamp LastEvaluationTime() const { return m_lastEvaluationTime; }
  // The latest inside point when inside, else the latest outside point.
  Point GetLatestPoint() const {
    return m_isInsideRegion ? m_lastInsideRegionPoint : m_lastOutsideRegionPoint;
  }
  TrackStatus Status() const { return m_status; }
  void Status(TrackStatus status) { m_status = status; }
  bool ShortTermDirViolated() const { return m_shortTermDirViolated; }
  void ShortTermDirViolated(bool value) { m_shortTermDirViolated = value; }
  bool LongTermDirViolated() const { return m_longTermDirViolated; }
  void LongTermDirViolated(bool value) { m_longTermDirViolated = value; }
  // Saturates far beyond any real displacement rather than overflow.
  void AddDirScore(int dx, int dy) {
    m_dirX = Saturated(static_cast<long long>(m_dirX) + dx);
    m_dirY = Saturated(static_cast<long long>(m_dirY) + dy);
  }
  void ClearDirScore() { m_dirX = m_dirY = 0; }
  void ClearTimeInsideRegion() { m_timeInsideRegionInMilliSeconds = 0; }
  int DirX() const { return m_dirX; }
  int DirY() const { return m_dirY; }
  int EntryIndex() const { return m_entryIndex; }
  void EntryIndex(int index) { m_entryIndex = index; }
  int ExitIndex() const { return m_exitIndex; }
  void ExitIndex(int index) { m_exitIndex = index; }
  void Update(const Point& point, const analytics::TimeStamp& ts, bool insideRegion);
  // Loitering: a track marked to go once it has not been seen for a while,
  // and a track handed the time inside of a group it merged or split with.
  void ToDelete() { m_deleted = true; }
  bool IsDeleted() const { return m_deleted; }
  void InsideRegion(int ms) {
    m_isInsideRegion = true;
    m_timeInsideRegionInMilliSeconds = ms;
    m_timeOutsideRegionInMilliSeconds = 0;
  }

 private:
  static int Saturated(long long value) {
    constexpr long long kLimit = 1000000000;
    return static_cast<int>(value > kLimit ? kLimit : value < -kLimit ? -kLimit : value);
  }

  int m_id;
  bool m_isInsideRegion;
  int m_timeInsideRegionInMilliSeconds = 0;
  int m_timeOutsideRegionInMilliSeconds = 0;
  analytics::TimeStamp m_lastEvaluationTime;
  Point m_lastInsideRegionPoint{-1, -1};
  Point m_lastOutsideRegionPoint{-1, -1};
  TrackStatus m_status = TRACK_WATCHING;
  bool m_shortTermDirViolated = false;
  bool m_longTermDirViolated = false;
  int m_dirX = 0;
  int m_dirY = 0;
  int m_entryIndex = -1;
  int m_exitIndex = -1;
  bool m_deleted = false;
};

}  // namespace regionrules
