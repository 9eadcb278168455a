// The stand-in rule plug-ins: installed in the build's repository with the
// manifests and documents the conversions and profiles read, and the shell's
// answers as a session meets them.
#include "rulestandin/StandInRule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"

namespace rulestandin {
namespace {

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

constexpr const char* kProfile =
    "<?xml version=\"1.0\"?>\n<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<tt:rules><tt:Rule Type=\"x\" Name=\"A\"/></tt:rules></tt:analytics-profile>";

template <typename I>
analytics::AutoRef<I> Query(analytics::Interface* object) {
  void* found = nullptr;
  if (object == nullptr || object->QueryInterface(I::Guid(), &found) != analytics::A_OK) {
    return analytics::AutoRef<I>();
  }
  return analytics::AutoRef<I>(static_cast<I*>(found));
}

TEST(StandInRuleTest, EachStandInIsInstalledWithWhatTheConversionsRead) {
  ASSERT_TRUE(kSettingsChosen);
  const struct {
    const char* id;
    const char* alias;
    const char* engine;
    bool advanced;
    bool maker_template;
  } kCases[] = {
      {"com.vantrel.rule.directionalmotion", "urn:vantrel-com:AlgorithmId:DirectionalMotion:1",
       "com.vantrel.engine.directionalmotion", true, true},
      {"com.vantrel.rule.objectremoval", "urn:vantrel-com:AlgorithmId:ObjectRemoval:1",
       "com.vantrel.engine.objectremoval", true, true},
      {"com.vantrel.rule.abandonedobject", "urn:vantrel-com:AlgorithmId:AbandonedObject:1",
       "com.vantrel.engine.abandonedobject", true, true},
      {"com.vantrel.rule.stoppedvehicle", "urn:vantrel-com:AlgorithmId:StoppedVehicle:1",
       "com.vantrel.engine.stoppedvehicle", true, true},
      {"com.vantrel.rule.motiondetection", "urn:vantrel-com:AlgorithmId:MotionDetection:1",
       "com.vantrel.engine.sceneanalyzer", false, false},
  };
  analytics::PluginManager manager;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    analytics::Manifest manifest;
    manager.GetManifest(manifest, c.id);
    EXPECT_EQ(manifest.Id(), c.id);
    EXPECT_EQ(manifest.Alias(), c.alias);
    ASSERT_FALSE(manifest.Dependencies().empty());
    EXPECT_EQ(manifest.Dependencies()[0], c.engine);
    EXPECT_EQ(manifest.SupportsAdvancedMode(), c.advanced);
    EXPECT_TRUE(manifest.FixedCameraPosition());
    EXPECT_GT(manifest.ResourceRequirement(), 0u);
    EXPECT_LT(manifest.ResourceRequirement(), 1000u);

    analytics::ProfileDoc defaults;
    ASSERT_TRUE(defaults.ParseString(manager.GetDefaultConfiguration(c.id)));
    std::unique_ptr<analytics::DocumentNode> rules(defaults.SelectNode("//tt:rules"));
    EXPECT_NE(rules, nullptr);
    EXPECT_TRUE(defaults.SelectRules("").empty());
    EXPECT_EQ(manager.GetVantrelDefaultConfiguration(c.id).empty(), !c.maker_template);

    analytics::AutoRef<analytics::IFactory> factory(manager.GetFactory(c.id));
    ASSERT_NE(factory.Raw(), nullptr);
    analytics::ManifestArray modules;
    ASSERT_EQ(factory->SupportedModules(modules), analytics::A_OK);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].Id(), manifest.Id());
    EXPECT_EQ(modules[0].Alias(), manifest.Alias());
    EXPECT_EQ(modules[0].SupportsAdvancedMode(), manifest.SupportsAdvancedMode());
    analytics::Interface* object = nullptr;
    EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.rule.other"), analytics::F_INVALID_ARGS);
    ASSERT_EQ(factory->CreateObject(&object, c.id), analytics::A_OK);
    analytics::AutoRef<analytics::IPlugin> plugin = Query<analytics::IPlugin>(object);
    object->Release();
    ASSERT_NE(plugin.Raw(), nullptr);
    EXPECT_NE(Query<analytics::IMetadataSink>(plugin.Raw()).Raw(), nullptr);
    EXPECT_NE(Query<analytics::IEventSource>(plugin.Raw()).Raw(), nullptr);
    std::string id;
    plugin->GetId(id);
    EXPECT_EQ(id, c.id);
  }
}

struct Traits {
  static const analytics::Manifest& TheManifest() {
    static const analytics::Manifest manifest("com.vantrel.rule.test", "Test", "", "Metadata", true,
                                              1, "", false);
    return manifest;
  }
  static constexpr const char* kName = "test rule";
};

class CountingSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                     public analytics::IEventSink {
  SCENA_BEGIN_INTERFACE_MAP(CountingSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT OnEvent(const analytics::Event&) override {
    ++events;
    return analytics::A_OK;
  }
  int events = 0;
};

TEST(StandInRuleTest, KeepsWhatItIsGivenTakesMetadataWhileStartedAndRaisesNothing) {
  analytics::AutoRef<StandInPlugin<Traits>> rule(new StandInPlugin<Traits>());
  analytics::AutoRef<CountingSink> sink(new CountingSink());
  analytics::Metadata metadata("com.vantrel.engine.test", analytics::TimeStamp::Now());

  // Before Start: configured, connected, but nothing is taken.
  EXPECT_EQ(rule->SetConfiguration(kProfile), analytics::A_OK);
  EXPECT_EQ(rule->SetConfiguration("<tt:rules"), analytics::A_OK);  // kept the last that parsed
  std::string kept;
  rule->GetConfiguration(kept);
  EXPECT_EQ(kept, kProfile);
  EXPECT_EQ(rule->Stop(), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->Control(0, nullptr, 0), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->OnMetadata(metadata), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->Connect(nullptr), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->Disconnect(nullptr), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->Connect(sink.Raw()), analytics::A_OK);
  EXPECT_EQ(rule->Connect(sink.Raw()), analytics::A_OK);
  EXPECT_EQ(rule->SinkCount(), 1u);

  ASSERT_EQ(rule->Start(), analytics::A_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rule->OnMetadata(metadata), analytics::A_OK);
  }
  EXPECT_EQ(rule->Control(1, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(rule->MetadataTaken(), 3u);
  EXPECT_EQ(sink->events, 0);
  EXPECT_EQ(rule->Stop(), analytics::A_OK);
  EXPECT_EQ(rule->OnMetadata(metadata), analytics::F_INVALID_ARGS);
  EXPECT_EQ(rule->MetadataTaken(), 3u);

  // A sink still connected is released with the plug-in.
  const analytics::ULONG held = sink->AddRef();
  sink->Release();
  rule.Clear();
  const analytics::ULONG after = sink->AddRef();
  sink->Release();
  EXPECT_EQ(after, held - 1);
}

}  // namespace
}  // namespace rulestandin
