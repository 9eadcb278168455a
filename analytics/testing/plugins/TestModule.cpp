// A module of the analytics test repository, built once per module with
//   TEST_MODULE_ID   its plug-in id;
//   TEST_MODULE_KIND 1 media source, 2 engine, 3 rule, 4 event sink.
// Every call is appended as one line "<id> <call> [arguments]" to the file
// named by SCENA_TEST_LOG (nothing when unset), so tests in this process and
// in a child process read the same record.
//
// Behaviour, from the SimpleItems of the module's own element:
//   engine: counts frames, logs each with its id, size, type, time and a hash
//     of its bytes (and on a line of its own, "CameraEvent <id> <event>", the
//     camera event the frame carries), hands one metadata per frame to its rules; with
//     "AttachPrimitives" 1 it adds a polygon that moves with the frame id to
//     the frame's metadata, with 2 one that stays put.
//   rule: raises one event per metadata, id "EventId" (default the rule's id),
//     and records the metadata's payload (see RecordPayload).
//   event sink: logs every event, and every ONVIF metadata document on one
//     line (line ends as spaces).
//   media source: delivers nothing; logs its connections.
// With TEST_MODULE_SCENE the engine's metadata carries a scene analyzer
// record: one object (id 1) that moves north through the middle of the
// frame, 1000 units per frame, over again every 10 frames, and a large-motion
// scene report (event 12).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/PluginEntry.h"
#include "analytics/ProfileDoc.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/userdata/Polygon.h"
#if defined(TEST_MODULE_SCENE)
#include "analytics/engines/SceneAnalyzerOutData.h"
#endif

namespace {

using analytics::RESULT;

void Log(const std::string& line) {
  const char* path = std::getenv("SCENA_TEST_LOG");
  if (path == nullptr || *path == '\0') {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  const std::string text = std::string(TEST_MODULE_ID) + " " + line + "\n";
  // One write per line: lines of concurrent writers never interleave.
  [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

[[maybe_unused]] std::string IdOf(analytics::Interface* object) {
  std::string id = "?";
  void* result = nullptr;
  if (object != nullptr &&
      object->QueryInterface(analytics::IPlugin::Guid(), &result) == analytics::A_OK) {
    auto* plugin = static_cast<analytics::IPlugin*>(result);
    plugin->GetId(id);
    plugin->Release();
  }
  return id;
}

[[maybe_unused]] std::string FourCc(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text += static_cast<char>((code >> (8 * i)) & 0xFF);
  }
  return text;
}

[[maybe_unused]] std::uint64_t Fnv1a(const void* data, size_t size) {
  std::uint64_t hash = 1469598103934665603ULL;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ULL;
  }
  return hash;
}

// Appends the metadata's raw data to the file named by SCENA_TEST_PAYLOADS
// (nothing when unset) as a 4-byte native-endian size and the bytes; a
// metadata without data gives size 0.
[[maybe_unused]] void RecordPayload(const analytics::Metadata& metadata) {
  const char* path = std::getenv("SCENA_TEST_PAYLOADS");
  if (path == nullptr || *path == '\0') {
    return;
  }
  const std::uint32_t size =
      metadata.Data() == nullptr ? 0 : static_cast<std::uint32_t>(metadata.DataSize());
  std::string record(reinterpret_cast<const char*>(&size), sizeof size);
  if (size != 0) {
    record.append(static_cast<const char*>(metadata.Data()), size);
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  [[maybe_unused]] ssize_t written = ::write(fd, record.data(), record.size());
  ::close(fd);
}

// The sinks a source holds, one reference each, in connection order.
template <typename Sink>
class SinkList {
 public:
  ~SinkList() {
    for (Sink* sink : sinks_) {
      sink->Release();
    }
  }
  RESULT Connect(Sink* sink) {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    Log("Connect " + IdOf(sink));
    std::lock_guard<std::mutex> lock(mutex_);
    for (Sink* held : sinks_) {
      if (held == sink) {
        return analytics::A_OK;
      }
    }
    sink->AddRef();
    sinks_.push_back(sink);
    return analytics::A_OK;
  }
  RESULT Disconnect(Sink* sink) {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    Log("Disconnect " + IdOf(sink));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (*it == sink) {
        sinks_.erase(it);
        sink->Release();
        break;
      }
    }
    return analytics::A_OK;
  }
  template <typename F>
  void ForEach(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Sink* sink : sinks_) {
      f(sink);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Sink*> sinks_;
};

// What every module kind shares: the plug-in operations.
class ModuleBase : public analytics::IPlugin {
 public:
  RESULT GetId(std::string& id) override {
    id = TEST_MODULE_ID;
    return analytics::A_OK;
  }
  RESULT SetConfiguration(const std::string& configuration) override {
    Log("SetConfiguration");
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = configuration;
    analytics::ProfileDoc doc;
    if (!doc.ParseString(configuration)) {
      return analytics::F_INVALID_ARGS;
    }
    std::unique_ptr<analytics::DocumentNode> node(Select(doc));
    if (node) {
      attachPrimitives_ = doc.GetSimpleItemValue("AttachPrimitives", 0, node.get(), true);
      eventId_ = doc.GetSimpleItemValue("EventId", node.get(), true);
    }
    return analytics::A_OK;
  }
  RESULT GetConfiguration(std::string& configuration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration = configuration_;
    return analytics::A_OK;
  }
  RESULT Start() override {
    Log("Start");
    return analytics::A_OK;
  }
  RESULT Stop() override {
    Log("Stop");
    return analytics::A_OK;
  }
  RESULT Control(int cmd, void*, size_t) override {
    Log("Control " + std::to_string(cmd));
    return analytics::A_OK;
  }

 protected:
  static analytics::DocumentNode* Select(analytics::ProfileDoc& doc) {
    switch (TEST_MODULE_KIND) {
      case 1:
        return doc.SelectMediaSource(TEST_MODULE_ID);
      case 2:
        return doc.SelectEngine(TEST_MODULE_ID);
      case 3:
        return doc.SelectRule(TEST_MODULE_ID);
      default:
        return doc.SelectEventSink(TEST_MODULE_ID);
    }
  }

  std::mutex mutex_;
  std::string configuration_;    // Guarded by mutex_.
  int attachPrimitives_ = 0;       // Guarded by mutex_.
  std::string eventId_;            // Guarded by mutex_.
};

#if TEST_MODULE_KIND == 1
class Module : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public ModuleBase,
               public analytics::IVideoSource {
  SCENA_BEGIN_INTERFACE_MAP(Module)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IVideoSource)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT GeneratedMediaType(analytics::MediaType& type) override {
    type = analytics::kYCC420SP;
    return analytics::A_OK;
  }
  RESULT Connect(analytics::IVideoSink* sink) override { return sinks_.Connect(sink); }
  RESULT Disconnect(analytics::IVideoSink* sink) override { return sinks_.Disconnect(sink); }

 private:
  SinkList<analytics::IVideoSink> sinks_;
#elif TEST_MODULE_KIND == 2
class Module : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public ModuleBase,
               public analytics::IVideoSink,
               public analytics::IMetadataSource {
  SCENA_BEGIN_INTERFACE_MAP(Module)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IVideoSink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSource)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kYCC420SP;
    return analytics::A_OK;
  }
  RESULT SetResolution(int width, int height) override {
    Log("SetResolution " + std::to_string(width) + " " + std::to_string(height));
    return analytics::A_OK;
  }
  RESULT SetFrameRate(int rate) override {
    Log("SetFrameRate " + std::to_string(rate));
    return analytics::A_OK;
  }
  RESULT OnMediaFrame(analytics::MediaFrame& frame) override {
    const analytics::TimeStamp time = frame.GetTimeStamp();
    char line[200];
    std::snprintf(line, sizeof line, "OnMediaFrame %lu %zu %s %lld.%06ld %016" PRIx64, frame.Id(),
                  frame.DataSize(), FourCc(frame.GetMediaType()).c_str(),
                  static_cast<long long>(time.Seconds()), static_cast<long>(time.Microseconds()),
                  Fnv1a(frame.Data(), frame.DataSize()));
    Log(line);
    Log("CameraEvent " + std::to_string(frame.Id()) + " " +
        std::to_string(static_cast<int>(frame.GetCameraEvent())));
    int attach = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attach = attachPrimitives_;
    }
    if (attach != 0) {
      // Moving: consecutive frames differ.
      const int x = attach == 1 ? static_cast<int>(frame.Id() % 10) * 100 : 0;
      auto* polygon = new analytics::userdata::Polygon(1, analytics::userdata::Red);
      polygon->AddPoint(analytics::types::Point(x, 0));
      polygon->AddPoint(analytics::types::Point(x + 1000, 0));
      polygon->AddPoint(analytics::types::Point(x + 1000, 1000));
      frame.GetMetadata().Add(polygon);
    }
    analytics::Metadata metadata(TEST_MODULE_ID, time);
#if defined(TEST_MODULE_SCENE)
    auto record = std::make_unique<sceneanalyzer::tagOutData>();
    record->numMetadataObjs = 1;
    auto& object = record->objects[0];
    object.objid = 1;
    object.who = sceneanalyzer::kClassTypeCar;
    object.xc = 5000;
    object.yc = 9500 - static_cast<int>((frame.Id() - 1) % 10) * 1000;
    object.left = object.xc - 200;
    object.right = object.xc + 200;
    object.top = object.yc - 200;
    object.bottom = object.yc + 200;
    object.dir = 3;
    record->numMetadataEvents = 1;
    record->events[0].eventname = 12;
    metadata.Data(sizeof *record, record.get());
#endif
    sinks_.ForEach([&metadata](analytics::IMetadataSink* sink) { sink->OnMetadata(metadata); });
    return analytics::A_OK;
  }
  RESULT GeneratedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return analytics::A_OK;
  }
  RESULT Connect(analytics::IMetadataSink* sink) override { return sinks_.Connect(sink); }
  RESULT Disconnect(analytics::IMetadataSink* sink) override { return sinks_.Disconnect(sink); }

 private:
  SinkList<analytics::IMetadataSink> sinks_;
#elif TEST_MODULE_KIND == 3
class Module : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public ModuleBase,
               public analytics::IMetadataSink,
               public analytics::IEventSource {
  SCENA_BEGIN_INTERFACE_MAP(Module)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSource)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return analytics::A_OK;
  }
  RESULT OnMetadata(analytics::Metadata& metadata) override {
    std::string id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      id = eventId_.empty() ? std::string(TEST_MODULE_ID) : eventId_;
    }
    Log("OnMetadata " + metadata.Id());
    RecordPayload(metadata);
    analytics::Event event(id, "TestEvent", metadata.GetTimeStamp());
    event.Active(true);
    sinks_.ForEach([&event](analytics::IEventSink* sink) { sink->OnEvent(event); });
    return analytics::A_OK;
  }
  RESULT GeneratedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return analytics::A_OK;
  }
  RESULT Connect(analytics::IEventSink* sink) override { return sinks_.Connect(sink); }
  RESULT Disconnect(analytics::IEventSink* sink) override { return sinks_.Disconnect(sink); }

 private:
  SinkList<analytics::IEventSink> sinks_;
#else
class Module : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public ModuleBase,
               public analytics::IEventSink,
               public analytics::IOnvifMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(Module)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_INTERFACE_ENTRY(analytics::IOnvifMetadataSink)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return analytics::A_OK;
  }
  RESULT OnEvent(const analytics::Event& event) override {
    const analytics::TimeStamp time = event.GetTimeStamp();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%lld.%06ld", static_cast<long long>(time.Seconds()),
                  static_cast<long>(time.Microseconds()));
    Log("OnEvent " + event.Id() + " " + event.Name() + " " + stamp);
    return analytics::A_OK;
  }
  RESULT OnOnvifMetadata(const std::string& xml) override {
    std::string line = xml;
    std::replace(line.begin(), line.end(), '\n', ' ');
    Log("OnOnvifMetadata " + line);
    return analytics::A_OK;
  }
#endif

 public:
  Module() { Log("Created"); }

 protected:
  ~Module() override { Log("Destroyed"); }
};

class Factory : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                public analytics::IFactory {
  SCENA_BEGIN_INTERFACE_MAP(Factory)
  SCENA_INTERFACE_ENTRY(analytics::IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  RESULT SupportedModules(analytics::ManifestArray& modules) override {
    modules.emplace_back(TEST_MODULE_ID, "Test module", "", "Video", true, 0, "", false);
    return analytics::A_OK;
  }
  RESULT GetDefaultConfiguration(std::string&, const std::string&) override {
    return analytics::F_NOT_IMPLEMENTED;
  }
  RESULT CreateObject(analytics::Interface** object, const std::string& id) override {
    if (object == nullptr || (!id.empty() && id != TEST_MODULE_ID)) {
      return analytics::F_INVALID_ARGS;
    }
    analytics::AutoRef<Module> module(new Module());
    void* result = nullptr;
    const RESULT code = module->QueryInterface(analytics::Interface::Guid(), &result);
    if (code == analytics::A_OK) {
      *object = static_cast<analytics::Interface*>(result);
    }
    return code;
  }
};

}  // namespace

SCENA_EXPORT_FACTORY(Factory)
