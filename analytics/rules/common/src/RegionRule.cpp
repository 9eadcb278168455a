#include "regionrules/RegionRule.h"

#include <algorithm>
#include <cstdio>

namespace regionrules {

const sceneanalyzer::tagOutData* SceneAnalyzerRecord(const analytics::Metadata& metadata) {
  // A short or damaged record is never read past its end.
  if (metadata.Data() == nullptr || metadata.DataSize() < sizeof(sceneanalyzer::tagOutData)) {
    return nullptr;
  }
  return static_cast<const sceneanalyzer::tagOutData*>(metadata.Data());
}

RegionRule::RegionRule(const std::string& id, const Parameters& parameters)
    : m_parameters(parameters), m_id(id) {}

RegionRule::~RegionRule() { DeleteAllTracks(); }

void RegionRule::SetDirection(int direction) {
  if (direction >= 0 && direction <= 8) {
    m_alarmedDirection = static_cast<Direction>(direction);
  }
}

bool RegionRule::SetRegion(int type, Direction direction, const Points& points) {
  if (type == kPOLYGON) {
    if (points.size() <= 2) {
      return false;
    }
    m_alarmedDirection = direction;
    m_vertices = points;
    m_region.Vertices(points);
    m_region.RegionType(kPOLYGON);
    return true;
  }
  if (type != kLINE || points.size() != 2) {
    return false;
  }
  const LineCrossingDirection crossing = CalculateCrossingDirection(
      points[1].X() - points[0].X(), points[1].Y() - points[0].Y(), direction);
  if (crossing == kInvalidDirection) {
    return false;
  }
  m_alarmedDirection = direction;
  m_vertices = points;
  m_alarmedCrossingDirection = crossing;
  m_region.Vertices(
      BandCorners(points[0], points[1], crossing, m_parameters.TolerantDistantInPercent()));
  m_region.RegionType(kLINE);
  return true;
}

RegionTrack* RegionRule::GetTrack(int id) {
  for (RegionTrack* track : m_tracks) {
    if (track->Id() == id) {
      return track;
    }
  }
  return nullptr;
}

RegionTrack* RegionRule::AddTrack(int id, const Point& point, const analytics::TimeStamp& ts) {
  auto* track = new RegionTrack(id, m_region.IsInsideRegion(point), point, ts);
  m_tracks.push_back(track);
  return track;
}

void RegionRule::DeleteTrack(int id) {
  for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
    if ((*it)->Id() == id) {
      delete *it;
      m_tracks.erase(it);
      return;
    }
  }
}

void RegionRule::DeleteAllTracks() {
  for (RegionTrack* track : m_tracks) {
    delete track;
  }
  m_tracks.clear();
}

void RegionRule::ProcessEvent(const sceneanalyzer::tagMetadataEvent& event) {
  if (event.eventname >= 1 && event.eventname <= 4) {
    DeleteAllTracks();
  } else if (event.eventname == 6) {
    DeleteTrack(event.objectid);
  }
}

void RegionRule::ProcessMetadata(const analytics::Metadata& metadata,
                                 std::vector<analytics::Event>& events) {
  if (!m_enableAlarm) {
    return;
  }
  const sceneanalyzer::tagOutData* out = SceneAnalyzerRecord(metadata);
  if (out == nullptr) {
    return;
  }
  const analytics::TimeStamp ts = metadata.GetTimeStamp();
  analytics::Event event(m_id, m_name, ts);
  const int objects = std::clamp(out->numMetadataObjs, 0, sceneanalyzer::kMaxOutObjects);
  for (int i = 0; i < objects; ++i) {
    const sceneanalyzer::tagMetadataObject& obj = out->objects[i];
    if (obj.objid == 0) {
      continue;
    }
    if (obj.objStatus == 4) {
      DeleteTrack(obj.objid);
      continue;
    }
    // A position far off the 0..10000 scale is a damaged entry: judging it
    // would only overflow.
    constexpr int kFar = 1000000;
    if (obj.xc < -kFar || obj.xc > kFar || obj.yc < -kFar || obj.yc > kFar) {
      continue;
    }
    const Point pos(obj.xc, obj.yc);
    if (RegionTrack* track = GetTrack(obj.objid)) {
      if (ProcessTrack(track, &obj, pos, ConvertDirection(obj.dir), ts)) {
        analytics::Actor actor(obj.objid, Points{Point(obj.left, obj.top), Point(obj.right, obj.bottom)});
        event.AddActor(actor);
      }
    } else if (AddTrack(obj.objid, pos, ts) == nullptr) {
      std::fprintf(stderr, "Failed to create a new track\n");
    }
  }
  if (!event.Actors().empty()) {
    event.Active(true);
    event.Location(m_vertices);
    event.Severity(m_alarmSeverity);
    CompleteEvent(event);
    events.push_back(event);
  }
  ProcessEvents(*out);
  // Expiry, from the last track to the first.
  for (auto it = m_tracks.end(); it != m_tracks.begin();) {
    --it;
    if (Expired(**it, ts)) {
      delete *it;
      it = m_tracks.erase(it);
    }
  }
}

void RegionRule::ProcessEvents(const sceneanalyzer::tagOutData& out) {
  const int count = std::clamp(out.numMetadataEvents, 0, sceneanalyzer::kMaxOutEvents);
  for (int i = 0; i < count; ++i) {
    ProcessEvent(out.events[i]);
  }
}

bool RegionRule::Expired(const RegionTrack& track, const analytics::TimeStamp& ts) const {
  return ts - track.LastEvaluationTime() >= m_parameters.TtlInMilliseconds();
}

void RegionRule::SetPolygonOnly(const Points& points) {
  m_vertices = points;
  m_region.Vertices(points);
  m_region.RegionType(kPOLYGON);
}

bool RegionRule::ProcessTrack(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                              const Point& pos, int direction, const analytics::TimeStamp& ts) {
  if (m_region.RegionType() == kPOLYGON) {
    return ProcessTrackForPolygon(trk, obj, pos, direction, ts);
  }
  if (m_region.RegionType() == kLINE) {
    return ProcessTrackForLine(trk, obj, pos, ts);
  }
  return false;
}

bool RegionRule::Violate(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj) {
  trk->Status(TRACK_ALARMING);
  return OnViolation(obj);
}

bool RegionRule::IsExitViolation(RegionTrack* trk) const {
  if (trk->ExitIndex() != trk->EntryIndex()) {
    return true;
  }
  return trk->TimeInsideRegion() >= m_parameters.TolerantTimeInMilliseconds();
}

bool RegionRule::ProcessTrackForPolygon(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                                        const Point& pos, int direction,
                                        const analytics::TimeStamp& ts) {
  const int tolerantTime = m_parameters.TolerantTimeInMilliseconds();
  const long d = ts - trk->LastEvaluationTime();
  const bool elapsed = d + trk->TimeInsideRegion() > tolerantTime;
  const Direction a = m_alarmedDirection;
  const bool inside = m_region.IsInsideRegion(pos);
  if (ReportWhileAlarmedInside() && trk->Status() == TRACK_ALARMING && inside) {
    trk->Update(pos, ts, inside);
    return true;
  }
  bool result = false;
  const Point p = trk->GetLatestPoint();
  const bool known = p.X() != -1 && p.Y() != -1;
  if (inside) {
    if ((!trk->CurrentInsideRegion() || (EntryWhenNoTimeInside() && trk->TimeInsideRegion() == 0)) &&
        known) {
      trk->EntryIndex(EntryExitIndex(m_vertices, LineSegment(p, pos)));
    }
    if (trk->Status() != TRACK_ALARMING) {
      if (a == analytics::userdata::Any) {
        if (elapsed) {
          result = Violate(trk, obj);
        }
      } else if (!(p == pos)) {
        const int dx = pos.X() - p.X();
        const int dy = pos.Y() - p.Y();
        const bool shortTerm = IsDirectionViolated(dx, dy, a);
        trk->AddDirScore(dx, dy);
        bool longTerm = false;
        if (elapsed) {
          longTerm = IsDirectionViolated(trk->DirX(), trk->DirY(), a);
        }
        const bool sameDir = direction == a;
        int factors = int(shortTerm) + int(longTerm) + int(sameDir);
        if (factors == 3) {
          result = Violate(trk, obj);
        } else {
          factors += int(trk->ShortTermDirViolated()) + int(trk->LongTermDirViolated()) + int(sameDir);
          if (a % 2 == 0 && direction % 2 == 1 &&
              ((direction + 1) % 8 == a || (direction + 7) % 8 == a)) {
            factors += 1;
          }
          if (factors < 4) {
            trk->Status(TRACK_WATCHING);
          } else if (trk->Status() == TRACK_WATCHING) {
            trk->Status(TRACK_WARNING);
          } else if (trk->Status() == TRACK_WARNING) {
            result = Violate(trk, obj);
          }
        }
        trk->ShortTermDirViolated(shortTerm);
        trk->LongTermDirViolated(longTerm);
      }
    }
  } else if (trk->CurrentInsideRegion()) {
    if (trk->Status() != TRACK_ALARMING) {
      if (known) {
        trk->ExitIndex(EntryExitIndex(m_vertices, LineSegment(p, pos)));
      }
      if (IsExitViolation(trk)) {
        if (a == analytics::userdata::Any) {
          result = Violate(trk, obj);
        } else {
          const int dx = pos.X() - p.X();
          const int dy = pos.Y() - p.Y();
          const bool shortTerm = IsDirectionViolated(dx, dy, a);
          trk->AddDirScore(dx, dy);
          const bool longTerm = IsDirectionViolated(trk->DirX(), trk->DirY(), a);
          if (int(shortTerm) + int(trk->ShortTermDirViolated()) + int(longTerm) +
                  int(trk->LongTermDirViolated()) + int(direction == a) >
              2) {
            result = Violate(trk, obj);
          }
          trk->ShortTermDirViolated(shortTerm);
          trk->LongTermDirViolated(longTerm);
        }
      }
    }
  } else {
    trk->Status(TRACK_WATCHING);
    trk->ClearDirScore();
  }
  trk->Update(pos, ts, inside);
  return result;
}

bool RegionRule::ProcessTrackForLine(RegionTrack* trk, const sceneanalyzer::tagMetadataObject* obj,
                                     const Point& pos, const analytics::TimeStamp& ts) {
  const int tolerantTime = m_parameters.TolerantTimeInMilliseconds();
  const long d = ts - trk->LastEvaluationTime();
  const bool elapsed = d + trk->TimeInsideRegion() > tolerantTime;
  const bool inside = m_region.IsInsideRegion(pos);
  if (ReportWhileAlarmedInside() && trk->Status() == TRACK_ALARMING && inside) {
    trk->Update(pos, ts, inside);
    return true;
  }
  const LineSegment line(m_vertices[0], m_vertices[1]);
  const LineSegment step(trk->GetLatestPoint(), pos);
  bool side = true;
  const bool crossing = line.Cross(step, side);
  const bool match = crossing && (m_alarmedCrossingDirection == kAnyDirection ||
                                  (side && m_alarmedCrossingDirection == kLeftToRight) ||
                                  (!side && m_alarmedCrossingDirection == kRightToLeft));
  bool result = false;
  const bool wasInside = trk->CurrentInsideRegion();
  if (inside && !wasInside) {
    if (match) {
      trk->Status(TRACK_WARNING);
      trk->ClearTimeInsideRegion();
    }
  } else if (inside) {
    if (trk->Status() == TRACK_WARNING) {
      if (elapsed) {
        result = Violate(trk, obj);
      }
    } else if (match) {
      trk->Status(TRACK_WARNING);
      trk->ClearTimeInsideRegion();
    }
  } else if (wasInside) {
    if (trk->Status() == TRACK_WARNING) {
      if (crossing && !match) {
        if (elapsed) {
          result = Violate(trk, obj);
        } else {
          trk->Status(TRACK_WATCHING);
        }
      } else {
        result = Violate(trk, obj);
      }
    } else if (match) {
      result = Violate(trk, obj);
    } else {
      trk->Status(TRACK_WATCHING);
    }
  } else {
    if (match) {
      result = Violate(trk, obj);
    } else {
      trk->Status(TRACK_WATCHING);
    }
  }
  trk->Update(pos, ts, inside);
  return result;
}

}  // namespace regionrules
