// The object removal engine as a session drives it: the factory from the
// build's plug-in repository, and plug-in objects fed a picture that is
// taken away from a textured wall, with short-timed tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ParametersTable.h"
#include "Plugin.h"
#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/userdata/Primitives.h"

namespace objectremoval_engine {
namespace {

using analytics::A_OK;
using analytics::AutoRef;
using analytics::F_INVALID_ARGS;
using objectremoval::OutData;

constexpr const char* kId = "com.vantrel.engine.objectremoval";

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

constexpr const char* kConstants = R"(<sensitivies><sensitivity>
  <generateQuadsImage>0</generateQuadsImage><bgBuild>1</bgBuild><bglearn>2</bglearn>
  <minS>16</minS><smallObject>0</smallObject><mergX>2</mergX><mergY>2</mergY>
</sensitivity></sensitivies>)";
constexpr const char* kSets = R"(<sensitivies><sensitivity value="5"><edgesens>10</edgesens>
  <eerosion>10</eerosion><triggerPerc>40</triggerPerc><stablePerc>30</stablePerc>
  <detectPerc>20</detectPerc></sensitivity></sensitivies>)";

// Zone (30, 20)..(100, 90) of a 160 x 120 picture, on the 0..10000 scale.
std::string Profile(int dwell = 30) {
  return std::string(R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines><tt:engine Type="com.vantrel.engine.objectremoval"><tt:Parameters>
    <tt:SimpleItem Name="AdvancedMode" Value="1"/>
    <tt:SimpleItem Name="Sensitivity" Value="5"/>
    <tt:ElementItem Name="Regions"><tt:ElementItem Name="Wall">
      <tt:SimpleItem Name="AlarmDelay" Value="5"/>
      <tt:SimpleItem Name="DwellTime" Value=")") +
         std::to_string(dwell) + R"("/>
      <tt:Polygon><tt:Point x="1887" y="1681"/><tt:Point x="6289" y="1681"/>
        <tt:Point x="6289" y="7563"/><tt:Point x="1887" y="7563"/></tt:Polygon>
    </tt:ElementItem></tt:ElementItem>
  </tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

std::vector<uint8_t> Wall(bool picture) {
  std::vector<uint8_t> f(160 * 120 * 3 / 2, 128);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      int v = 100 + ((x / 6 + y / 6) % 2) * 30;
      if (picture && x >= 40 && x < 90 && y >= 30 && y < 80) {
        const bool border = x < 44 || x >= 86 || y < 34 || y >= 76;
        v = border ? 20 : ((x / 8 + y / 8) % 2 ? 230 : 60);
      }
      f[static_cast<size_t>(y) * 160 + x] = static_cast<uint8_t>(v);
    }
  }
  return f;
}

class ObjectRemovalPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }

  ObjectRemovalPluginTest() {
    char pattern[] = "/tmp/orplugin-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    plugin_ = AutoRef<Plugin>(new Plugin());
    std::ofstream(dir_ + "/c.xml") << kConstants;
    std::ofstream(dir_ + "/s.xml") << kSets;
    ParametersTable::Instance().LoadConstantTable(dir_ + "/c.xml");
    ParametersTable::Instance().LoadSensitivityTable(dir_ + "/s.xml");
    sink_ = AutoRef<RecordingSink>(new RecordingSink());
  }
  ~ObjectRemovalPluginTest() override {
    plugin_->Disconnect(sink_.Raw());
    plugin_->Stop();
    std::filesystem::remove_all(dir_);
  }
  std::size_t Feed(std::vector<uint8_t>& data, int event = 0,
                   analytics::RESULT expected = A_OK) {
    analytics::MediaFrame frame(
        frame_id_++,
        analytics::TimeStamp(static_cast<time_t>(ms_ / 1000),
                             static_cast<suseconds_t>(ms_ % 1000 * 1000)),
        analytics::kYCC420SP);
    frame.Data(data.size(), data.data());
    frame.SetCameraEvent(static_cast<analytics::CameraEventType>(event));
    ms_ += 100;
    EXPECT_EQ(plugin_->OnMediaFrame(frame), expected);
    return frame.GetMetadata().Primitives()->Size();
  }
  void Seconds(bool picture, int seconds) {
    std::vector<uint8_t> f = Wall(picture);
    for (int i = 0; i < seconds * 10; ++i) Feed(f);
  }
  void Begin() {
    ASSERT_EQ(plugin_->SetConfiguration(Profile()), A_OK);
    ASSERT_EQ(plugin_->SetResolution(160, 120), A_OK);
    ASSERT_EQ(plugin_->Connect(sink_.Raw()), A_OK);
    ASSERT_EQ(plugin_->Start(), A_OK);
  }
  const OutData* Last() const {
    for (auto it = sink_->records.rbegin(); it != sink_->records.rend(); ++it)
      if (*it) return it->get();
    return nullptr;
  }

  std::string dir_;
  AutoRef<Plugin> plugin_;
  AutoRef<RecordingSink> sink_;
  unsigned long frame_id_ = 1;
  uint64_t ms_ = 1'000'000'000ULL;
};

TEST_F(ObjectRemovalPluginTest, FactoryFromTheRepository) {
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory(kId));
  ASSERT_NE(factory.Raw(), nullptr);
  analytics::ManifestArray manifests;
  ASSERT_EQ(factory->SupportedModules(manifests), A_OK);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0].Alias(), "urn:vantrel-com:AlgorithmId:ObjectRemovalEngine:1");
  std::string config;
  ASSERT_EQ(factory->GetDefaultConfiguration(config, kId), A_OK);
  // The shipped default is the bare engine module, without a region.
  analytics::ProfileDoc shipped;
  ASSERT_TRUE(shipped.ParseString(config)) << config;
  std::unique_ptr<analytics::DocumentNode> root(shipped.SelectRootNode());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetProperty("Type"), kId);
  std::unique_ptr<analytics::DocumentNode> regions(shipped.SelectElementItemNode(nullptr, true));
  ASSERT_NE(regions, nullptr);
  const auto zones = shipped.SelectNodes("tt:ElementItem", regions.get());
  EXPECT_TRUE(zones.empty());
  for (analytics::DocumentNode* zone : zones) {
    delete zone;
  }
  config = Profile();
  analytics::Interface* object = nullptr;
  ASSERT_EQ(factory->CreateObject(&object, kId), A_OK);
  void* p = nullptr;
  ASSERT_EQ(object->QueryInterface(analytics::IPlugin::Guid(), &p), A_OK);
  auto* plugin = static_cast<analytics::IPlugin*>(p);
  ASSERT_EQ(plugin->SetConfiguration(config), A_OK);
  EXPECT_EQ(plugin->Start(), A_OK);
  EXPECT_EQ(plugin->Stop(), A_OK);
  plugin->Release();
  object->Release();
}

TEST_F(ObjectRemovalPluginTest, RefusalsAndTheKeptFrameSize) {
  EXPECT_EQ(plugin_->Stop(), F_INVALID_ARGS);
  std::vector<uint8_t> f = Wall(true);
  Feed(f, 0, F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetConfiguration("<nothing/>"), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetResolution(0, 120), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->SetFrameRate(0), F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), F_INVALID_ARGS);
  Begin();
  EXPECT_EQ(plugin_->Start(), A_OK);
  // A reconfiguration keeps the size the session gave.
  ASSERT_EQ(plugin_->SetConfiguration(Profile(20)), A_OK);
  Seconds(true, 1);
  ASSERT_FALSE(sink_->records.empty());
  EXPECT_EQ(sink_->ids.back(), kId);
  std::vector<uint8_t> small(160 * 100, 0);
  Feed(small, 0, F_INVALID_ARGS);
  EXPECT_EQ(plugin_->Control(0, nullptr, 0), A_OK);
}

TEST_F(ObjectRemovalPluginTest, PictureTakenAwayReachesTheSink) {
  Begin();
  std::size_t indicator = 0;
  std::vector<uint8_t> f = Wall(true);
  for (int i = 0; i < 20; ++i) indicator = std::max(indicator, Feed(f));
  EXPECT_GE(indicator, 1u) << "the background-building indicator";
  Seconds(true, 15);
  int events = 0;
  for (const auto& r : sink_->records)
    if (r) events += r->numMetadataEvents;
  EXPECT_EQ(events, 2);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->zoneStatus[0], 0);
  const std::size_t quiet = sink_->records.size();
  Seconds(true, 2);
  for (std::size_t i = quiet; i < sink_->records.size(); ++i)
    EXPECT_EQ(sink_->records[i], nullptr) << "no payload without objects or events";
  Seconds(false, 8);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->zoneStatus[0], objectremoval::ZONE_TRIGGERED);
  EXPECT_GE(Last()->numMetadataObjs, 1);
  // A day/night switch: frames dropped, then the background is learned anew.
  const std::size_t before = sink_->records.size();
  std::vector<uint8_t> bare = Wall(false);
  Feed(bare, 1);
  EXPECT_EQ(sink_->records.size(), before);
  Feed(bare, 0);
  Feed(bare, 0);
  bool begun = false;
  for (std::size_t i = before; i < sink_->records.size(); ++i)
    begun = begun || (sink_->records[i] &&
                      sink_->records[i]->algEvent == objectremoval::BUILD_BACKGROUND_BEGIN);
  EXPECT_TRUE(begun);
}

}  // namespace
}  // namespace objectremoval_engine
