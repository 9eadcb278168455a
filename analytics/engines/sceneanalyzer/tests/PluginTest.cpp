// The scene analyzer loaded as the camera loads it: from the build's plug-in
// repository through the plug-in manager, configured with profile documents
// and fed synthetic clips.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/engines/SceneAnalyzerOutData.h"
#include "analytics/testing/SyntheticScene.h"
#include "analytics/userdata/Primitives.h"
#include "analytics/userdata/Track.h"

namespace sceneanalyzer {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using analytics::F_INVALID_ARGS;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr const char* kId = "com.vantrel.engine.sceneanalyzer";

// The build's settings file (its plug-in repository), before anything in the
// process reads the settings.
const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

// What one OnMetadata call carried.
struct Seen {
  std::string id;
  bool full = false;
  OutData record{};
  analytics::ObjectTree tree;
};

class RecordingSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                      public analytics::IMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(RecordingSink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return A_OK;
  }
  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override {
    Seen s;
    s.id = metadata.Id();
    s.full = metadata.DataSize() == sizeof(OutData) && metadata.Data() != nullptr;
    if (s.full) std::memcpy(&s.record, metadata.Data(), sizeof(OutData));
    s.tree = metadata.GetObjectTree();
    seen.push_back(s);
    return A_OK;
  }
  std::vector<Seen> seen;
};

std::string Profile() {
  return R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.sceneanalyzer"><tt:Parameters>
    <tt:SimpleItem Name="Sensitivity" Value="5"/>
  </tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }

  PluginTest() : scene_(320, 240, 17) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(3);
    analytics::PluginManager manager;
    factory_ = AutoRef<analytics::IFactory>(manager.GetFactory(kId));
    EXPECT_NE(factory_.Raw(), nullptr);
    analytics::Interface* object = nullptr;
    EXPECT_EQ(factory_->CreateObject(&object, ""), A_OK);
    plugin_ = AutoRef<analytics::IPlugin>(static_cast<analytics::IPlugin*>(object));
    void* p = nullptr;
    EXPECT_EQ(plugin_->QueryInterface(analytics::IVideoSink::Guid(), &p), A_OK);
    video_ = AutoRef<analytics::IVideoSink>(static_cast<analytics::IVideoSink*>(p));
    EXPECT_EQ(plugin_->QueryInterface(analytics::IMetadataSource::Guid(), &p), A_OK);
    source_ = AutoRef<analytics::IMetadataSource>(static_cast<analytics::IMetadataSource*>(p));
    sink_ = AutoRef<RecordingSink>(new RecordingSink());
  }
  ~PluginTest() override {
    source_->Disconnect(sink_.Raw());
    plugin_->Stop();
  }

  void StartDefault() {
    ASSERT_EQ(plugin_->SetConfiguration(Profile()), A_OK);
    ASSERT_EQ(video_->SetResolution(320, 240), A_OK);
    ASSERT_EQ(source_->Connect(sink_.Raw()), A_OK);
    ASSERT_EQ(plugin_->Start(), A_OK);
  }
  // Feeds one frame; returns the number of primitives it carried afterwards.
  std::size_t Feed(const SceneFrame& f, analytics::CameraEventType event = analytics::CAMERA_EVENT_UNKNOWN,
                   analytics::RESULT expected = A_OK) {
    analytics::MediaFrame frame(frame_id_++,
                                analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                                     static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
                                analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    frame.SetCameraEvent(event);
    EXPECT_EQ(video_->OnMediaFrame(frame), expected);
    const auto& list = frame.GetMetadata().Primitives()->List();
    tracks_.clear();
    for (const analytics::userdata::Primitive* primitive : list) {
      if (primitive->Type() == static_cast<std::uint8_t>(analytics::userdata::tagPrimitiveType::Track)) {
        tracks_.push_back(static_cast<const analytics::userdata::Track*>(primitive)->GetPoints());
      }
    }
    // The overlay block encodes.
    std::vector<unsigned char> block(65536);
    EXPECT_GE(frame.GetMetadata().Primitives()->Encode(block.data(), block.size()), 0);
    return list.size();
  }

  SyntheticScene scene_;
  AutoRef<analytics::IFactory> factory_;
  AutoRef<analytics::IPlugin> plugin_;
  AutoRef<analytics::IVideoSink> video_;
  AutoRef<analytics::IMetadataSource> source_;
  AutoRef<RecordingSink> sink_;
  unsigned long frame_id_ = 1;
  // The points of the overlay tracks of the last frame.
  std::vector<analytics::userdata::Points> tracks_;
};

TEST_F(PluginTest, FactoryAndObjectModel) {
  analytics::ManifestArray manifests;
  ASSERT_EQ(factory_->SupportedModules(manifests), A_OK);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].Id(), kId);
  EXPECT_EQ(manifests[0].ResourceRequirement(), 20000u);
  EXPECT_EQ(manifests[0].Alias(), "urn:vantrel-com:AlgorithmId:SceneAnalyzer:1");
  std::string config;
  EXPECT_EQ(factory_->GetDefaultConfiguration(config, ""), F_INVALID_ARGS);
  EXPECT_EQ(factory_->GetDefaultConfiguration(config, kId), A_OK);
  EXPECT_NE(config.find("com.vantrel.engine.sceneanalyzer"), std::string::npos);
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory_->CreateObject(&object, "com.vantrel.engine.other"), F_INVALID_ARGS);
  EXPECT_EQ(factory_->CreateObject(nullptr, kId), F_INVALID_ARGS);
  ASSERT_EQ(factory_->CreateObject(&object, "urn:vantrel-com:AlgorithmId:SceneAnalyzer:1"), A_OK);
  object->Release();
  void* p = nullptr;
  EXPECT_EQ(plugin_->QueryInterface(analytics::IFactory::Guid(), &p), analytics::F_NOT_IMPLEMENTED);
  std::string id;
  EXPECT_EQ(plugin_->GetId(id), A_OK);
  EXPECT_EQ(id, kId);
  analytics::MediaType type;
  video_->AcceptedMediaType(type);
  EXPECT_EQ(type, analytics::kYCC420SP);
  source_->GeneratedMediaType(type);
  EXPECT_EQ(type, analytics::kMetaOnvif);
}

TEST_F(PluginTest, StateAndArgumentChecks) {
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), F_INVALID_ARGS);
  EXPECT_EQ(video_->SetResolution(0, 240), F_INVALID_ARGS);
  EXPECT_EQ(video_->SetFrameRate(0), F_INVALID_ARGS);
  EXPECT_EQ(source_->Connect(nullptr), F_INVALID_ARGS);
  EXPECT_EQ(source_->Disconnect(nullptr), F_INVALID_ARGS);
  Feed(scene_.Next(), analytics::CAMERA_EVENT_UNKNOWN, F_INVALID_ARGS);  // not started
  EXPECT_EQ(plugin_->SetConfiguration("<broken"), F_INVALID_ARGS);
  std::string text;
  plugin_->GetConfiguration(text);
  EXPECT_EQ(text, "<broken");
  StartDefault();
  EXPECT_EQ(plugin_->Start(), A_OK);
  EXPECT_EQ(plugin_->Control(1, nullptr, 0), A_OK);
  EXPECT_EQ(video_->SetResolution(320, 240), A_OK);
  // A frame smaller than the configured picture is refused before the core
  // reads it.
  SceneFrame small = scene_.Next();
  small.data.resize(320 * 240);
  Feed(small, analytics::CAMERA_EVENT_UNKNOWN, F_INVALID_ARGS);
  EXPECT_TRUE(sink_->seen.empty());
  // Connecting twice and disconnecting once leaves the sink's count as it was.
  sink_->AddRef();
  const auto before = sink_->Release();
  source_->Connect(sink_.Raw());
  source_->Disconnect(sink_.Raw());
  sink_->AddRef();
  EXPECT_EQ(sink_->Release(), before - 1);
  Feed(scene_.Next());
  EXPECT_TRUE(sink_->seen.empty());
  EXPECT_EQ(plugin_->Stop(), A_OK);
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
}

TEST_F(PluginTest, ClipThroughThePlugin) {
  SceneObject a;
  a.edge = Edge::kLeft;
  a.offset = 100;
  a.width = 26;
  a.height = 64;
  a.speed = 30;
  a.appear_ms = 7000;
  a.contrast = 70;
  scene_.AddObject(a);
  SceneObject b = a;
  b.edge = Edge::kRight;
  b.offset = 104;
  b.texture_seed = 9;
  scene_.AddObject(b);
  StartDefault();
  std::vector<std::size_t> primitives;
  int frames_with_boxes = 0;
  for (int i = 0; i < 250; ++i) {
    primitives.push_back(Feed(scene_.Next()));
    const Seen& last = sink_->seen.back();
    if (!last.full || last.record.numMetadataObjs == 0) continue;
    // One track per object, from (left, top) to (right, bottom).
    ASSERT_EQ(tracks_.size(), static_cast<std::size_t>(last.record.numMetadataObjs));
    for (int o = 0; o < last.record.numMetadataObjs; ++o) {
      const MetadataObject& m = last.record.objects[o];
      ASSERT_EQ(tracks_[o].size(), 2u);
      EXPECT_EQ(tracks_[o][0].X(), m.left);
      EXPECT_EQ(tracks_[o][1].Y(), m.bottom);
    }
    ++frames_with_boxes;
  }
  EXPECT_GT(frames_with_boxes, 50);
  std::set<int> events, ids;
  int merges = 0, splits = 0, id_only = 0, full_empty_after_objects = 0;
  bool had_objects = false;
  for (const Seen& s : sink_->seen) {
    EXPECT_EQ(s.id, kId);
    if (!s.full) {
      ++id_only;
      continue;
    }
    EXPECT_EQ(s.record.width, 320);
    for (int e = 0; e < s.record.numMetadataEvents; ++e) events.insert(s.record.events[e].eventname);
    for (int o = 0; o < s.record.numMetadataObjs; ++o) ids.insert(s.record.objects[o].objid);
    merges += static_cast<int>(s.tree.GetMergeNodes().size());
    splits += static_cast<int>(s.tree.GetSplitNodes().size());
    if (had_objects && s.record.numMetadataObjs == 0) ++full_empty_after_objects;
    had_objects = s.record.numMetadataObjs > 0;
  }
  EXPECT_EQ(sink_->seen.size(), 250u);
  EXPECT_TRUE(events.count(3) && events.count(17) && events.count(5) && events.count(8) &&
              events.count(9) && events.count(6));
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_GE(merges, 1);
  EXPECT_GE(splits, 1);
  EXPECT_GT(id_only, 50);
  EXPECT_GE(full_empty_after_objects, 1);
  // The indicator blinks while the background is built; objects get tracks.
  EXPECT_GE(primitives[1], 1u);
  EXPECT_GE(primitives[20], 1u);
  std::size_t most = 0;
  for (std::size_t n : primitives) most = std::max(most, n);
  EXPECT_GE(most, 2u);
}

TEST_F(PluginTest, CameraEventDropsFramesAndRebuilds) {
  StartDefault();
  for (int i = 0; i < 60; ++i) Feed(scene_.Next());
  const std::size_t published = sink_->seen.size();
  Feed(scene_.Next(), analytics::DAY_NIGHT_CHANGE_START);
  Feed(scene_.Next(), analytics::DAY_NIGHT_CHANGE_START);
  EXPECT_EQ(sink_->seen.size(), published);
  Feed(scene_.Next());
  ASSERT_EQ(sink_->seen.size(), published + 1);
  const Seen& s = sink_->seen.back();
  ASSERT_TRUE(s.full);
  ASSERT_EQ(s.record.numMetadataEvents, 1);
  EXPECT_EQ(s.record.events[0].eventname, 3);
}

}  // namespace
}  // namespace sceneanalyzer
