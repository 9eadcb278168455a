// The abandoned object engine as a session drives it: the factory from the
// build's plug-in repository, and plug-in objects fed synthetic clips with a
// short-timed parameter table.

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

namespace abandonedobject_engine {
namespace {

using abandonedobject::OutData;
using analytics::A_OK;
using analytics::AutoRef;
using analytics::F_INVALID_ARGS;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr const char* kId = "com.vantrel.engine.abandonedobject";

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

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
    ids.push_back(metadata.Id());
    if (metadata.DataSize() == sizeof(OutData) && metadata.Data() != nullptr) {
      auto record = std::make_unique<OutData>();
      std::memcpy(record.get(), metadata.Data(), sizeof(OutData));
      records.push_back(std::move(record));
    } else {
      records.push_back(nullptr);
    }
    return A_OK;
  }
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<OutData>> records;
};

constexpr const char* kTable = R"(<internal_parameters>
  <scenetype key="7"><bgLearn>2</bgLearn><bgUB>16</bgUB><corr>95</corr>
    <preDetectionTime>3</preDetectionTime></scenetype>
</internal_parameters>)";

std::string Profile() {
  return R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.abandonedobject"><tt:Parameters>
    <tt:SimpleItem Name="AdvancedMode" Value="1"/>
    <tt:SimpleItem Name="Sensitivity" Value="5"/>
    <tt:SimpleItem Name="SceneType" Value="1"/>
    <tt:SimpleItem Name="Background" Value="0"/>
    <tt:ElementItem Name="ObjectSizeFilters">
      <tt:Rectangle Name="MinSize"><tt:Point x="0" y="1000"/><tt:Point x="150" y="1150"/></tt:Rectangle>
      <tt:Rectangle Name="MaxSize"><tt:Point x="0" y="0"/><tt:Point x="9900" y="9900"/></tt:Rectangle>
    </tt:ElementItem>
  </tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

class AbandonedObjectPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }

  AbandonedObjectPluginTest() : scene_(320, 240, 31) {
    scene_.SetFrameInterval(100);
    scene_.SetNoise(3);
    char pattern[] = "/tmp/aoplugin-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    plugin_ = AutoRef<Plugin>(new Plugin());
    std::ofstream(dir_ + "/table.xml") << kTable;
    ParametersTable::Instance().LoadTable(dir_ + "/table.xml");
    sink_ = AutoRef<RecordingSink>(new RecordingSink());
  }
  ~AbandonedObjectPluginTest() override {
    plugin_->Disconnect(sink_.Raw());
    plugin_->Stop();
    std::filesystem::remove_all(dir_);
  }
  std::size_t Feed(const SceneFrame& f, analytics::RESULT expected = A_OK) {
    analytics::MediaFrame frame(
        frame_id_++,
        analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                             static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
        analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    EXPECT_EQ(plugin_->OnMediaFrame(frame), expected);
    return frame.GetMetadata().Primitives()->Size();
  }

  std::string dir_;
  SyntheticScene scene_;
  AutoRef<Plugin> plugin_;
  AutoRef<RecordingSink> sink_;
  unsigned long frame_id_ = 1;
};

TEST_F(AbandonedObjectPluginTest, FactoryFromTheRepository) {
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory(kId));
  ASSERT_NE(factory.Raw(), nullptr);
  analytics::ManifestArray manifests;
  ASSERT_EQ(factory->SupportedModules(manifests), A_OK);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].Alias(), "urn:vantrel-com:AlgorithmId:AbandonedObjectEngine:1");
  std::string config;
  ASSERT_EQ(factory->GetDefaultConfiguration(config, kId), A_OK);
  analytics::Interface* object = nullptr;
  ASSERT_EQ(factory->CreateObject(&object, kId), A_OK);
  void* p = nullptr;
  ASSERT_EQ(object->QueryInterface(analytics::IPlugin::Guid(), &p), A_OK);
  auto* plugin = static_cast<analytics::IPlugin*>(p);
  ASSERT_EQ(plugin->SetConfiguration(config), A_OK);
  EXPECT_EQ(plugin->Start(), A_OK);  // the shipped table configures it
  EXPECT_EQ(plugin->Stop(), A_OK);
  plugin->Release();
  object->Release();
}

TEST_F(AbandonedObjectPluginTest, ABagLeftBehindReachesTheSinkWithATrack) {
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
  SceneObject bag;
  bag.offset = 100;
  bag.width = 32;
  bag.height = 24;
  bag.speed = 60;
  bag.appear_ms = 4000;
  bag.move_ms = 1500;
  bag.stop_ms = 1000000;
  bag.contrast = 70;
  scene_.AddObject(bag);
  ASSERT_EQ(plugin_->SetConfiguration(Profile()), A_OK);
  ASSERT_EQ(plugin_->SetResolution(320, 240), A_OK);
  ASSERT_EQ(plugin_->SetFrameRate(10000), A_OK);
  ASSERT_EQ(plugin_->Connect(sink_.Raw()), A_OK);
  ASSERT_EQ(plugin_->Start(), A_OK);
  std::size_t tracks = 0;
  for (int i = 0; i < 200; ++i) {
    const std::size_t primitives = Feed(scene_.Next());
    if (i > 150) {
      tracks = std::max(tracks, primitives);
    }
  }
  ASSERT_EQ(sink_->records.size(), 200u);
  int abandoned = 0, events = 0;
  for (std::size_t i = 0; i < sink_->records.size(); ++i) {
    EXPECT_EQ(sink_->ids[i], kId);
    const OutData* r = sink_->records[i].get();
    if (r == nullptr) {
      continue;
    }
    EXPECT_EQ(r->width, 320);
    events += r->numMetadataEvents;
    for (int o = 0; o < r->numMetadataObjs; ++o) {
      abandoned += r->objects[o].status == 2;
    }
  }
  EXPECT_EQ(events, 2);
  EXPECT_GT(abandoned, 20);
  EXPECT_GE(tracks, 1u);
}

}  // namespace
}  // namespace abandonedobject_engine
