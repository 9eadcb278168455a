#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "Configuration.h"
#include "DirectionalMotionManifest.h"
#include "ParametersTable.h"
#include "analytics/MediaFrame.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/testing/SyntheticScene.h"

namespace directionalmotion_engine {
namespace {

using analytics::A_OK;
using analytics::AutoRef;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;
constexpr const char* kId = "com.vantrel.engine.directionalmotion";

std::string Profile(const std::string& zones, const std::string& extra = "",
                    const std::string& other_engine = "") {
  return R"(<?xml version="1.0"?>
<tt:analytics-profile xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:se="urn:vantrel-com:schemas:analytics:1">
  <tt:engines>)" + other_engine +
         R"(<tt:engine Type="com.vantrel.engine.directionalmotion"><tt:Parameters>
    <tt:SimpleItem Name="Sensitivity" Value="5"/><tt:SimpleItem Name="ObjectSpeed" Value="5"/>)" +
         extra + R"(<tt:ElementItem Name="RegionOfInterests">)" + zones +
         R"(</tt:ElementItem></tt:Parameters></tt:engine></tt:engines><tt:rules/>
</tt:analytics-profile>)";
}

std::string ZoneXml(const std::string& name, int direction, const std::string& shape,
                    std::initializer_list<std::pair<int, int>> points) {
  std::string s = "<tt:ElementItem Name=\"" + name +
                  "\"><tt:SimpleItem Name=\"AlarmedDirection\" Value=\"" +
                  std::to_string(direction) + "\"/><tt:ElementItem Name=\"Points\"><tt:" + shape +
                  ">";
  for (auto [x, y] : points) {
    s += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return s + "</tt:" + shape + "></tt:ElementItem></tt:ElementItem>";
}

TEST(DirectionalMotionConfigTest, ZonesAreReadAndBounded) {
  Configuration c;
  ASSERT_TRUE(ConfigDoc::Parse(
      Profile(ZoneXml("one", 2, "Polygon", {{0, 0}}) +
              ZoneXml("two", 2, "Polygon", {{0, 0}, {100, 100}}) +
              ZoneXml("three", 0, "Line", {{0, 0}, {100, 100}, {200, 200}}) +
              ZoneXml("seven", 2, "Polygon",
                      {{0, 0}, {1000, 0}, {2000, 0}, {3000, 1000}, {3000, 3000}, {1000, 3000},
                       {0, 2000}}) +
              ZoneXml("line", 0, "Line", {{1000, 5000}, {9000, 5000}})),
      c));
  ASSERT_EQ(c.Rois().size(), 2u);
  EXPECT_EQ(c.Rois()[0].m_name, "seven");
  SharedROI shared{};
  dirOutData out{};
  std::memset(out.zoneName, 'x', sizeof out.zoneName);
  ASSERT_TRUE(c.GetROI(shared, out));
  EXPECT_EQ(shared.zone[0].nvertices, 6);
  EXPECT_EQ(shared.zone[0].dir, DIR_EAST);
  EXPECT_EQ(shared.zone[1].line, 1);
  EXPECT_EQ(shared.zone[1].dir, DIR_NORTH);
  EXPECT_EQ(shared.zone[1].vertices[1].x, 9000 * 319 / 10000);
  EXPECT_STREQ(out.zoneName[0], "seven");
  EXPECT_STREQ(out.zoneName[1], "line");
  EXPECT_EQ(shared.zone[2].enable, 0);
  EXPECT_FALSE(ConfigDoc::Parse(Profile(ZoneXml("one", 2, "Polygon", {{0, 0}})), c));
  EXPECT_FALSE(ConfigDoc::Parse("<broken", c));
}

TEST(DirectionalMotionConfigTest, DirectionsNamesAndSensitivity) {
  const int kBits[] = {16, 17, 1, 33, 32, 34, 2, 18, 0, 0};
  for (int d = 0; d <= 9; ++d) EXPECT_EQ(Configuration::DirectionBits(d), kBits[d]) << d;
  Configuration c;
  const std::string analyzer =
      R"(<tt:engine Type="com.vantrel.engine.sceneanalyzer"><tt:Parameters><tt:SimpleItem Name="Sensitivity" Value="8"/></tt:Parameters></tt:engine>)";
  const std::string zone = ZoneXml(std::string(70, 'n'), 2, "Polygon", {{0, 0}, {100, 0}, {100, 100}});
  ASSERT_TRUE(ConfigDoc::Parse(Profile(zone, "", analyzer), c));
  EXPECT_EQ(c.Sensitivity(), 8);
  ASSERT_TRUE(ConfigDoc::Parse(Profile(zone, R"(<tt:SimpleItem Name="AdvancedMode" Value="1"/>)", analyzer), c));
  EXPECT_EQ(c.Sensitivity(), 5);
  SharedROI shared{};
  dirOutData out{};
  c.GetROI(shared, out);
  EXPECT_EQ(std::string(out.zoneName[0], 60), std::string(60, 'n'));
  Config cfg{};
  c.SetFrameRate(25);
  c.GetConfig(cfg);
  EXPECT_EQ(cfg.frameRate, 10);
}

struct Sink : analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
              analytics::IMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(Sink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_END_INTERFACE_MAP()
 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return A_OK;
  }
  analytics::RESULT OnMetadata(analytics::Metadata& m) override {
    ++calls;
    if (m.DataSize() == sizeof(dirOutData)) {
      ++full;
      const auto* out = static_cast<const dirOutData*>(m.Data());
      for (int i = 0; i < out->numMetadataObjs; ++i) {
        ids.insert(out->objects[i].id);
        zones.insert(out->objects[i].zoneId);
        names.insert(out->zoneName[out->objects[i].zoneId]);
      }
    }
    return A_OK;
  }
  int calls = 0, full = 0;
  std::set<int> ids, zones;
  std::set<std::string> names;
};

TEST(DirectionalMotionPluginTest, LoadedThroughThePluginManager) {
  ASSERT_TRUE(kSettingsChosen);
  EXPECT_TRUE(DirectionalMotionManifest::Supports(""));
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory(kId));
  ASSERT_NE(factory.Raw(), nullptr);
  std::string text;
  EXPECT_EQ(factory->GetDefaultConfiguration(text, ""), A_OK);
  analytics::Interface* object = nullptr;
  ASSERT_EQ(factory->CreateObject(&object, ""), A_OK);
  AutoRef<analytics::IPlugin> plugin(static_cast<analytics::IPlugin*>(object));
  void* p = nullptr;
  plugin->QueryInterface(analytics::IVideoSink::Guid(), &p);
  AutoRef<analytics::IVideoSink> video(static_cast<analytics::IVideoSink*>(p));
  plugin->QueryInterface(analytics::IMetadataSource::Guid(), &p);
  AutoRef<analytics::IMetadataSource> source(static_cast<analytics::IMetadataSource*>(p));
  AutoRef<Sink> sink(new Sink());
  EXPECT_EQ(source->Connect(nullptr), analytics::F_INVALID_ARGS);
  source->Connect(sink.Raw());
  ASSERT_EQ(plugin->SetConfiguration(Profile(ZoneXml("Door", 2, "Polygon",
                                                     {{3500, 1500}, {6500, 1500}, {6500, 8500}, {3500, 8500}}))),
            A_OK);
  video->SetResolution(320, 240);
  ASSERT_EQ(plugin->Start(), A_OK);
  analytics::testing::SyntheticScene scene(320, 240, 31);
  scene.SetFrameInterval(100);
  scene.SetNoise(2);
  analytics::testing::SceneObject o;
  o.edge = analytics::testing::Edge::kLeft;
  o.offset = 90;
  o.width = 40;
  o.height = 48;
  o.speed = 60;
  o.appear_ms = 1000;
  o.contrast = 70;
  scene.AddObject(o);
  for (int i = 0; i < 100; ++i) {
    const auto f = scene.Next();
    analytics::MediaFrame frame(static_cast<unsigned long>(i + 1),
                                analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                                     static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
                                analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    ASSERT_EQ(video->OnMediaFrame(frame), A_OK);
  }
  EXPECT_EQ(sink->calls, 100);
  EXPECT_LT(sink->full, 100);  // id-only metadata on quiet frames
  EXPECT_FALSE(sink->ids.empty());
  EXPECT_LE(sink->ids.size(), 2u);
  EXPECT_EQ(sink->zones, std::set<int>{0});
  EXPECT_EQ(sink->names, std::set<std::string>{"Door"});
  EXPECT_EQ(plugin->Stop(), A_OK);
  source->Disconnect(sink.Raw());
}

}  // namespace
}  // namespace directionalmotion_engine
