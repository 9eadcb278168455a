#pragma once

#include <list>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "analytics/Metadata.h"
#include "analytics/TimeStamp.h"
#include "analytics/engines/SceneAnalyzerOutData.h"
#include "regionrules/Geometry.h"
#include "regionrules/Parameters.h"
#include "regionrules/RegionTrack.h"

namespace regionrules {

// The scene analyzer's id: the only metadata the region rules read.
inline constexpr const char* kSceneAnalyzerId = "com.vantrel.engine.sceneanalyzer";

// The scene analyzer record of `metadata`, or null when the metadata carries
// none or less than a whole record.
const sceneanalyzer::tagOutData* SceneAnalyzerRecord(const analytics::Metadata& metadata);

// One region of a region rule plug-in with the tracks of the objects it
// follows. A rule plug-in derives its Rule from it and decides what a
// violation means. Confined to its plug-in's lock.
class RegionRule {
 public:
  RegionRule(const std::string& id, const Parameters& parameters);
  virtual ~RegionRule();
  RegionRule(const RegionRule&) = delete;
  RegionRule& operator=(const RegionRule&) = delete;

  const std::string& Id() const { return m_id; }
  const std::string& Name() const { return m_name; }
  void Name(const std::string& name) { m_name = name; }
  bool EnableAlarm() const { return m_enableAlarm; }
  void EnableAlarm(bool enable) { m_enableAlarm = enable; }
  Direction GetDirection() const { return m_alarmedDirection; }
  // Values outside 0..8 are ignored.
  void SetDirection(int direction);
  LineCrossingDirection CrossingDirection() const { return m_alarmedCrossingDirection; }
  analytics::AlarmSeverity Severity() const { return m_alarmSeverity; }
  void Severity(int severity) { m_alarmSeverity = static_cast<analytics::AlarmSeverity>(severity); }
  int DwellTime() const { return m_dwellTime; }
  void DwellTime(int seconds) { m_dwellTime = seconds; }
  bool IsAlarmed() const { return m_alarmed; }
  void Alarmed() { m_alarmed = true; }
  void ClearAlarm() { m_alarmed = false; }
  analytics::TimeStamp AlarmDetectedTime() const { return m_alarmDetectedTime; }
  void AlarmDetectedTime(const analytics::TimeStamp& ts) { m_alarmDetectedTime = ts; }
  analytics::TimeStamp AlarmExecutedTime() const { return m_alarmExecutedTime; }
  void AlarmExecutedTime(const analytics::TimeStamp& ts) { m_alarmExecutedTime = ts; }
  Points GetVertices() const { return m_vertices; }
  const Region& GetRegion() const { return m_region; }

  // kPOLYGON: more than 2 points; kLINE: exactly 2 points and a crossing
  // direction that is not invalid. False leaves the rule unchanged.
  bool SetRegion(int type, Direction direction, const Points& points);

  // Evaluates one frame; appends at most one event.
  void ProcessMetadata(const analytics::Metadata& metadata, std::vector<analytics::Event>& events);
  void ProcessEvent(const sceneanalyzer::tagMetadataEvent& event);

  RegionTrack* GetTrack(int id);
  RegionTrack* AddTrack(int id, const Point& point, const analytics::TimeStamp& ts);
  // Removes the track (loitering marks it instead).
  virtual void DeleteTrack(int id);
  void DeleteAllTracks();
  const std::list<RegionTrack*>& Tracks() const { return m_tracks; }

  // The polygon or line judgement; loitering judges time inside instead.
  virtual bool ProcessTrack(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                            const Point& pos, int direction, const analytics::TimeStamp& ts);
  bool ProcessTrackForPolygon(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                              const Point& pos, int direction, const analytics::TimeStamp& ts);
  bool ProcessTrackForLine(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                           const Point& pos, const analytics::TimeStamp& ts);
  bool IsExitViolation(RegionTrack* trk) const;

 protected:
  // A track violated the region: its status is already TRACK_ALARMING.
  // Whether the object is reported in this frame's event.
  virtual bool OnViolation(const sceneanalyzer::tagMetadataObject* obj) = 0;
  // Completes the frame's event before it is delivered.
  virtual void CompleteEvent(analytics::Event&) {}
  // Whether the polygon entry of a track inside with no time yet counts as
  // an entry (adaptive motion).
  virtual bool EntryWhenNoTimeInside() const { return false; }
  // Whether an alarmed track inside the region reports in every frame
  // (adaptive motion).
  virtual bool ReportWhileAlarmedInside() const { return false; }
  // The frame's engine events; by default each through ProcessEvent.
  virtual void ProcessEvents(const sceneanalyzer::tagOutData& out);
  // Whether the track goes in this frame's expiry walk.
  virtual bool Expired(const RegionTrack& track, const analytics::TimeStamp& ts) const;
  // The band or polygon contains the point.
  bool Contains(const Point& pos) const { return m_region.IsInsideRegion(pos); }
  std::list<RegionTrack*>& MutableTracks() { return m_tracks; }
  // Loitering's own region rule: a polygon, direction not stored.
  void SetPolygonOnly(const Points& points);

  const Parameters& m_parameters;

 private:
  bool Violate(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj);

  std::string m_id;
  std::string m_name;
  bool m_enableAlarm = false;
  Direction m_alarmedDirection = analytics::userdata::Any;
  LineCrossingDirection m_alarmedCrossingDirection = kAnyDirection;
  analytics::AlarmSeverity m_alarmSeverity = analytics::Normal;
  bool m_alarmed = false;
  analytics::TimeStamp m_alarmDetectedTime;
  analytics::TimeStamp m_alarmExecutedTime;
  int m_dwellTime = 0;
  Region m_region;
  Points m_vertices;
  std::list<RegionTrack*> m_tracks;
};

}  // namespace regionrules
