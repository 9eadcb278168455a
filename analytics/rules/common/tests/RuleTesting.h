#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "analytics/Interface.h"
#include "analytics/Metadata.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/engines/SceneAnalyzerOutData.h"
#include "regionrules/RegionRule.h"

// What the rule plug-ins' tests share: records, frame times, a recording
// sink and profile text.
namespace regionrules::testing {

inline constexpr long long kBase = 1700000000;  // frame time origin, seconds

inline analytics::TimeStamp At(long ms) {
  analytics::TimeStamp ts(static_cast<time_t>(kBase), 0);
  ts += ms;
  return ts;
}

// One frame of scene analyzer output.
struct Record {
  sceneanalyzer::tagOutData out{};
  Record& Object(int id, int x, int y, int dir = 0) {
    auto& o = out.objects[out.numMetadataObjs++];
    o.objid = id;
    o.xc = x;
    o.yc = y;
    o.dir = dir;
    o.who = 2;
    o.left = x - 50;
    o.right = x + 50;
    o.top = y - 50;
    o.bottom = y + 50;
    return *this;
  }
  Record& Gone(int id) {
    auto& o = out.objects[out.numMetadataObjs++];
    o.objid = id;
    o.objStatus = 4;
    return *this;
  }
  Record& Event(int code, int id = 0) {
    auto& e = out.events[out.numMetadataEvents++];
    e.eventname = code;
    e.objectid = id;
    return *this;
  }
  Record& Group(std::vector<int> ids) {
    auto& g = out.groups[out.numGroups++];
    g.numTracks = static_cast<int>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      g.trackIds[i] = ids[i];
    }
    return *this;
  }
};

// The metadata of a record at frame time `ms` (the record must outlive it).
struct Frame {
  Frame(Record& record, long ms) : metadata(kSceneAnalyzerId, At(ms)) {
    metadata.Data(sizeof record.out, &record.out);
  }
  analytics::Metadata metadata;
};

inline std::vector<analytics::Event> Feed(RegionRule& rule, Record& record, long ms) {
  Frame frame(record, ms);
  std::vector<analytics::Event> events;
  rule.ProcessMetadata(frame.metadata, events);
  return events;
}

// An event sink that keeps what it is given.
class RecordingSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                      public analytics::IEventSink {
  SCENA_BEGIN_INTERFACE_MAP(RecordingSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT OnEvent(const analytics::Event& event) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    changed.notify_all();
    return analytics::A_OK;
  }
  bool WaitFor(size_t count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return events.size() >= count; });
  }
  std::vector<analytics::Event> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<analytics::Event> events;  // Guarded by mutex.
};

inline std::string Profile(const std::string& rules) {
  return "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:rules>" +
         rules + "</tt:rules></tt:analytics-profile>";
}

inline std::string RuleElement(const std::string& type, const std::string& name,
                               const std::string& items, const std::string& shape) {
  return "<tt:Rule Type=\"" + type + "\" Name=\"" + name + "\"><tt:Parameters>" + items + shape +
         "</tt:Parameters></tt:Rule>";
}

inline std::string Item(const std::string& name, int value) {
  return "<tt:SimpleItem Name=\"" + name + "\" Value=\"" + std::to_string(value) + "\"/>";
}

inline std::string Shape(const char* kind, const std::vector<std::pair<int, int>>& points) {
  std::string text = std::string("<tt:ElementItem Name=\"Region\"><tt:") + kind + ">";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:" + kind + "></tt:ElementItem>";
}

inline const std::vector<std::pair<int, int>> kSquare = {
    {2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}};

}  // namespace regionrules::testing
