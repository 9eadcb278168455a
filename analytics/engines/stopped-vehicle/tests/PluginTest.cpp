// The stopped vehicle engine as a session drives it: the factory from the
// build's plug-in repository, and plug-in objects fed synthetic clips with a
// short-timed tuning table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ParametersTable.h"
#include "Plugin.h"
#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/testing/SyntheticScene.h"
#include "analytics/userdata/Primitives.h"

namespace stoppedvehicle_engine {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using analytics::F_INVALID_ARGS;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr const char* kId = "com.vantrel.engine.stoppedvehicle";

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

struct Seen {
  std::string id;
  bool full = false;
  std::unique_ptr<OutData> record;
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
    if (s.full) {
      s.record = std::make_unique<OutData>();
      std::memcpy(s.record.get(), metadata.Data(), sizeof(OutData));
    }
    seen.push_back(std::move(s));
    return A_OK;
  }
  std::vector<Seen> seen;
};

// Short times: build 2 s, report after 6 s, absorb 6 s later.
constexpr const char* kTable = R"(<internal_parameters>
  <generateQuadImage>0</generateQuadImage>
  <scenetype key="7"><bgLearn>2</bgLearn><delayTime>6</delayTime><stayTime>6</stayTime></scenetype>
</internal_parameters>)";

std::string Profile() {
  return R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.stoppedvehicle"><tt:Parameters>
    <tt:SimpleItem Name="AdvancedMode" Value="1"/>
    <tt:SimpleItem Name="Sensitivity" Value="5"/>
    <tt:SimpleItem Name="SceneType" Value="1"/>
    <tt:SimpleItem Name="Background" Value="0"/>
    <tt:ElementItem Name="ObjectSizeFilters">
      <tt:Rectangle Name="MinSize"><tt:Point x="0" y="0"/><tt:Point x="200" y="200"/></tt:Rectangle>
      <tt:Rectangle Name="MaxSize"><tt:Point x="0" y="0"/><tt:Point x="9000" y="9900"/></tt:Rectangle>
    </tt:ElementItem>
  </tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }

  PluginTest() : scene_(320, 240, 7) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(3);
    char pattern[] = "/tmp/svplugin-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    plugin_ = AutoRef<Plugin>(new Plugin());
    // The object loaded the shipped table; the tests run with short times.
    std::ofstream(dir_ + "/table.xml") << kTable;
    ParametersTable::Instance().LoadTable(dir_ + "/table.xml");
    sink_ = AutoRef<RecordingSink>(new RecordingSink());
  }
  ~PluginTest() override {
    plugin_->Disconnect(sink_.Raw());
    plugin_->Stop();
    std::filesystem::remove_all(dir_);
  }

  void StartDefault() {
    ASSERT_EQ(plugin_->SetConfiguration(Profile()), A_OK);
    ASSERT_EQ(plugin_->SetResolution(320, 240), A_OK);
    ASSERT_EQ(plugin_->SetFrameRate(10000), A_OK);
    ASSERT_EQ(plugin_->Connect(sink_.Raw()), A_OK);
    ASSERT_EQ(plugin_->Start(), A_OK);
  }
  // Feeds one frame; the number of primitives it carried afterwards.
  std::size_t Feed(const SceneFrame& f,
                   analytics::CameraEventType event = analytics::CAMERA_EVENT_UNKNOWN,
                   analytics::RESULT expected = A_OK) {
    analytics::MediaFrame frame(
        frame_id_++,
        analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                             static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
        analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    frame.SetCameraEvent(event);
    EXPECT_EQ(plugin_->OnMediaFrame(frame), expected);
    return frame.GetMetadata().Primitives()->Size();
  }

  std::string dir_;
  SyntheticScene scene_;
  AutoRef<Plugin> plugin_;
  AutoRef<RecordingSink> sink_;
  unsigned long frame_id_ = 1;
};

TEST_F(PluginTest, FactoryFromTheRepository) {
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory(kId));
  ASSERT_NE(factory.Raw(), nullptr);
  analytics::ManifestArray manifests;
  ASSERT_EQ(factory->SupportedModules(manifests), A_OK);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].Id(), kId);
  EXPECT_EQ(manifests[0].Alias(), "urn:vantrel-com:AlgorithmId:StoppedVehicle:1");
  std::string config;
  EXPECT_EQ(factory->GetDefaultConfiguration(config, "com.vantrel.engine.other"), F_INVALID_ARGS);
  ASSERT_EQ(factory->GetDefaultConfiguration(config, kId), A_OK);
  EXPECT_NE(config.find("com.vantrel.engine.stoppedvehicle"), std::string::npos);
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.engine.other"), F_INVALID_ARGS);
  ASSERT_EQ(factory->CreateObject(&object, "urn:vantrel-com:AlgorithmId:StoppedVehicle:1"), A_OK);
  void* p = nullptr;
  ASSERT_EQ(object->QueryInterface(analytics::IPlugin::Guid(), &p), A_OK);
  auto* plugin = static_cast<analytics::IPlugin*>(p);
  std::string id;
  EXPECT_EQ(plugin->GetId(id), A_OK);
  EXPECT_EQ(id, kId);
  EXPECT_EQ(object->QueryInterface(analytics::IFactory::Guid(), &p), analytics::F_NOT_IMPLEMENTED);
  // The shipped table configures the shipped default configuration.
  ASSERT_EQ(plugin->SetConfiguration(config), A_OK);
  EXPECT_EQ(plugin->Start(), A_OK);
  EXPECT_EQ(plugin->Stop(), A_OK);
  plugin->Release();
  object->Release();
}

TEST_F(PluginTest, StateAndArgumentChecks) {
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetResolution(0, 240), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetFrameRate(0), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Connect(nullptr), F_INVALID_ARGS);
  Feed(scene_.Next(), analytics::CAMERA_EVENT_UNKNOWN, F_INVALID_ARGS);  // not started
  EXPECT_EQ(plugin_->SetConfiguration("<broken"), F_INVALID_ARGS);
  std::string text;
  plugin_->GetConfiguration(text);
  EXPECT_EQ(text, "<broken");
  StartDefault();
  EXPECT_EQ(plugin_->Start(), A_OK);  // once started, nothing more
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), A_OK);
  SceneFrame small = scene_.Next();
  small.data.resize(320 * 240);
  Feed(small, analytics::CAMERA_EVENT_UNKNOWN, F_INVALID_ARGS);
  EXPECT_TRUE(sink_->seen.empty());
  // Connected twice: one entry, one reference.
  sink_->AddRef();
  const auto before = sink_->Release();
  EXPECT_EQ(plugin_->Connect(sink_.Raw()), A_OK);
  sink_->AddRef();
  EXPECT_EQ(sink_->Release(), before);
  Feed(scene_.Next());
  EXPECT_EQ(sink_->seen.size(), 1u);
  // A sensitivity row the table lacks: refused while started.
  ParametersTable::Instance().LoadTable(dir_ + "/missing.xml");
  EXPECT_EQ(plugin_->SetConfiguration(Profile()), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Stop(), A_OK);
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
}

TEST_F(PluginTest, AStoppedCarReachesTheSinkWithTracks) {
  SceneObject car;
  car.offset = 100;
  car.width = 48;
  car.height = 24;
  car.speed = 60;
  car.appear_ms = 4000;
  car.move_ms = 4000;
  car.stop_ms = 1000000;
  car.contrast = 70;
  scene_.AddObject(car);
  StartDefault();
  std::vector<std::size_t> primitives;
  for (int i = 0; i < 300; ++i) {
    primitives.push_back(Feed(scene_.Next()));
  }
  ASSERT_EQ(sink_->seen.size(), 300u);
  int statuses = 0, empty_after_objects = 0, full = 0;
  bool had_objects = false;
  std::size_t most_tracks = 0;
  for (std::size_t i = 0; i < sink_->seen.size(); ++i) {
    const Seen& s = sink_->seen[i];
    EXPECT_EQ(s.id, kId);
    if (!s.full) {
      continue;
    }
    ++full;
    EXPECT_EQ(s.record->width, 320);
    EXPECT_EQ(s.record->height, 240);
    for (int o = 0; o < s.record->numMetadataObjs; ++o) {
      statuses |= 1 << s.record->objects[o].status;
      most_tracks = std::max(most_tracks, primitives[i]);
    }
    if (had_objects && s.record->numMetadataObjs == 0) {
      ++empty_after_objects;
      EXPECT_EQ(s.record->numMetadataEvents, 0);
    }
    had_objects = s.record->numMetadataObjs > 0;
  }
  EXPECT_EQ(statuses, 0b111);
  // Payloads only while there is something to say, and one empty one after
  // the last object.
  EXPECT_GE(empty_after_objects, 1);
  EXPECT_LT(full, 200);
  EXPECT_GE(most_tracks, 1u);
  // The building indicator during the first two seconds.
  EXPECT_GE(primitives[1], 1u);
  EXPECT_EQ(primitives[250], 0u);
}

TEST_F(PluginTest, CameraEventsHoldAnalysisThenRebuild) {
  StartDefault();
  for (int i = 0; i < 40; ++i) {
    Feed(scene_.Next());
  }
  const std::size_t published = sink_->seen.size();
  Feed(scene_.Next(), analytics::DAY_NIGHT_CHANGE_START);
  Feed(scene_.Next(), analytics::DAY_NIGHT_CHANGE_START);
  EXPECT_EQ(sink_->seen.size(), published);
  std::vector<int> starts, ends;
  for (int i = 0; i < 30; ++i) {
    Feed(scene_.Next());
    const Seen& s = sink_->seen.back();
    for (int e = 0; s.full && e < s.record->numMetadataEvents; ++e) {
      (s.record->events[e].eventType == 1 ? starts : ends).push_back(i);
    }
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_LE(starts[0], 1);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0] - starts[0], 20);
}

}  // namespace
}  // namespace stoppedvehicle_engine
