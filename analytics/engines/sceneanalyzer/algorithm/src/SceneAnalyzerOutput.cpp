// Filling the per-frame output record: objects, events and groups.

#include <algorithm>
#include <cstdlib>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {

const std::uint8_t dirSA2RE[16] = {0, 1, 5, 0, 3, 2, 4, 0, 7, 8, 6, 0, 0, 0, 0, 0};

namespace {

bool CarriesObject(int eventType) {
  return (eventType >= 5 && eventType <= 9) || (eventType >= 14 && eventType <= 16);
}

constexpr std::uint32_t kStillMs = 3000;

}  // namespace

void AddSceneAnalyzerMetadataEvent(SceneAnalyzerCfgHandle h, int eventType, int objid,
                                   const Track* pTrk) {
  OutData* out = h->pAlgOutData;
  if (out == nullptr) return;
  const int n = out->numMetadataEvents;
  if (n < 0 || n >= kMaxOutEvents) return;
  out->numMetadataEvents = n + 1;
  MetadataEvent& e = out->events[n];
  e.eventname = eventType;
  e.who = 0;
  if (CarriesObject(eventType)) {
    e.who = pTrk != nullptr ? pTrk->who : 0;
    e.objectid = objid;
  }
}

void AddSceneAnalyzerMetadataObject(SceneAnalyzerCfgHandle h, Track* t, int flg) {
  OutData* out = h->pAlgOutData;
  if (out == nullptr) return;
  const int n = out->numMetadataObjs;
  if (n < 0 || n >= kMaxOutObjects) return;
  if (flg == 0 && t->bWasSent == 0) return;
  MetadataObject& o = out->objects[n];
  if (flg != 0) {
    if (t->bOutput == 1) return;
    for (int i = 0; i < n; ++i) {
      if (out->objects[i].objid == t->exId) return;
    }
    t->bWasSent = 1;
    o.objid = t->exId;
    if (flg == MOFlg_Disappear) return;
  } else {
    t->bWasSent = 1;
    o.objid = t->exId;
  }
  o.nColorPattern = 0;
  o.nColorCluster = 0;
  const std::uint32_t w = std::max<std::uint32_t>(h->IMAGE_WIDTH_SA, 1);
  const std::uint32_t ht = std::max<std::uint32_t>(h->IMAGE_HEIGHT_SA, 1);
  auto scale = [](std::int32_t v, std::uint32_t range) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 10000u / range);
  };
  int box_h;
  if (t->gTrk >= 1 && t->gTrk <= 9) {
    const TrackGroup& g = h->gLst[t->gTrk];
    o.left = scale(g.x1, w);
    o.top = scale(g.y1, ht);
    o.right = scale(g.x2, w);
    o.bottom = scale(g.y2, ht);
    o.xc = (o.left + o.right) / 2;
    o.yc = (o.top + o.bottom) / 2;
    box_h = g.y2 + 1 - g.y1;
    o.aspectratio = box_h != 0 ? (g.x2 + 1 - g.x1) * 100 / box_h : 0;
  } else {
    const Object& c = t->curr_obj;
    o.left = scale(c.x1, w);
    o.right = scale(c.x2, w);
    o.top = scale(c.y1, ht);
    o.bottom = scale(c.y2, ht);
    o.xc = scale(c.xc, w);
    o.yc = scale(c.yc, ht);
    box_h = c.y2 + 1 - c.y1;
    o.aspectratio = box_h != 0 ? (c.x2 + 1 - c.x1) * 100 / box_h : 0;
  }
  o.dir = dirSA2RE[((t->dir & 15) + (t->dir >> 2)) & 15];
  o.confidence = t->confidence;
  std::int64_t total = 0;
  for (int i = 0; i < 5; ++i) total += t->recognitionWeight[i];
  if (total > 0) {
    const int who = std::clamp(t->who, 0, 4);
    o.recognitionWeight = static_cast<std::int32_t>(t->recognitionWeight[who] * 100LL / total);
    if (h->cLst.sceneMode == kSceneTypeIndoor &&
        (t->who == kClassTypeCar || t->who == kClassTypeTruck)) {
      o.recognitionWeight = 25;
      t->who = kClassTypePeopleGroup;
    }
    if (!(box_h > 9 && t->curr_obj.m > 149)) o.recognitionWeight = std::min(o.recognitionWeight, 50);
  } else {
    o.recognitionWeight = 100;
  }
  o.who = t->who;
  o.speed = t->speed;
  o.mass = t->curr_obj.m;
  // Physical size from the calibration at the foot of the track box.
  const int wcol = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int hrow = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int row = std::clamp(t->y2, 0, std::max(hrow - 1, 0));
  const int col = std::clamp((t->x1 + t->x2) / 2, 0, std::max(wcol - 1, 0));
  const int scale_at = h->imU8[kImageCalib] != nullptr
                           ? h->imU8[kImageCalib][static_cast<std::size_t>(row) * wcol + col]
                           : 0;
  o.normh = (t->y2 - t->y1) * scale_at / 10;
  const int hh = std::abs(t->y2 - t->y1 + 1);
  o.normw = hh != 0 ? o.normh * std::abs(t->x2 + 1 - t->x1) / hh : 0;
  o.dwell = static_cast<std::int32_t>((h->timeStampMsec - t->trkTimerStart) / 1000u);
  o.objStatus = t->objStatus;
  if (t->objStatus != 4) {
    if (t->trk[0] != 0 || t->bFirstMerge != 0) o.objStatus = 1;
    if (t->bMatchedByMergeSplit == 1) {
      o.objStatus = 2;
      t->trkStableTimerStart = h->timeStampMsec;
      AddSceneAnalyzerMetadataEvent(h, kEventObjectRecognisedAgain, t->exId, t);
    }
  }
  out->numMetadataObjs = n + 1;
  t->bOutput = 1;
}

void OutputGroupInformation(SceneAnalyzerCfgHandle h) {
  OutData* out = h->pAlgOutData;
  if (out == nullptr) return;
  const int count = std::clamp(h->gLst[0].y1, 0, kMaxTrackGroups - 1);
  out->numGroups = count;
  for (int g = 1; g <= count; ++g) {
    const TrackGroup& grp = h->gLst[g];
    OutGroup& og = out->groups[g - 1];
    og.numTracks = grp.trk[0];
    const int listed = std::min<int>(grp.trk[0], 8);
    for (int j = 1; j <= listed; ++j) {
      // Only seven slots exist in the group's list.
      const int slot = j < 8 ? grp.trk[j] : 0;
      og.trackIds[j - 1] = slot < kMaxTracks ? h->trackList[slot].exId : 0;
    }
  }
}

void GetOutputMetadataObjs(SceneAnalyzerCfgHandle h) {
  const std::uint32_t now = h->timeStampMsec;
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.status == kTrkStatusNew && t.statusCount == 1) {
      t.xcpre = t.xc;
      t.ycpre = t.yc;
      continue;
    }
    if (t.id == 0 || (t.status != kTrkStatusNorm && t.status != kTrkStatusStill)) continue;
    if (t.xcpre == t.xc && t.ycpre == t.yc && t.trkStillTimerStart == 0) {
      t.trkStillTimerStart = now;
    }
    const bool still_long =
        t.trkStillTimerStart != 0 && now - t.trkStillTimerStart > kStillMs;
    if (still_long) t.objStatus = 3;
    if (t.bFirstMerge == 1 || t.bMatchedByMergeSplit == 1) {
      AddSceneAnalyzerMetadataObject(h, &t, MOFlg_MergeSplit);
      if (still_long) AddSceneAnalyzerMetadataEvent(h, kEventObjectMovesOn, t.exId, &t);
      t.trkStillTimerStart = 0;
      continue;
    }
    const int w = t.stX2 + 1 - t.stX1;
    const int hh = t.stY2 + 1 - t.stY1;
    const bool staying = t.stX2 - t.x1 > w / 4 && t.x2 - t.stX1 > w / 4 &&
                         t.stY2 - t.y1 > hh / 4 && t.y2 - t.stY1 > hh / 4;
    if (staying) {
      AddSceneAnalyzerMetadataObject(h, &t, MOFlg_EnoughMoving);
      continue;
    }
    t.confidence = 100;
    t.stX1 = t.x1;
    t.stX2 = t.x2;
    t.stY1 = t.y1;
    t.stY2 = t.y2;
    if (still_long) AddSceneAnalyzerMetadataEvent(h, kEventObjectMovesOn, t.exId, &t);
    t.trkStillTimerStart = 0;
    AddSceneAnalyzerMetadataObject(h, &t, MOFlg_EnoughMoving);
  }
}

}  // namespace sceneanalyzer
