// A repository without the camera sabotage plug-in, where a rule and an
// engine share a maker id and the engine's folder is scanned first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "AnalyticsId.h"
#include "TestRepository.h"
#include "analytics/PluginManager.h"
#include "conversion/CameraSabotageConverter.h"
#include "conversion/Factory.h"
#include "conversion/SceneAnalyzerConverter.h"

namespace profile_conversion {
namespace {

using vantrelapi::AnalyticsId;

constexpr const char* kEngine = "com.vantrel.engine.stoppedvehicle";
constexpr const char* kRule = "com.vantrel.rule.stoppedvehicle";
constexpr const char* kShared = "urn:vantrel-com:AlgorithmId:StoppedVehicle:1";
constexpr const char* kLoitering = "com.vantrel.rule.loiteringdetection";
constexpr const char* kSabotage = "com.vantrel.rule.camerasabotage";

scena_api_testing::TestRepository* g_repository = nullptr;

class RepositoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_repository = new scena_api_testing::TestRepository();
    g_repository->AddPlugin("loitering", kLoitering,
                            "urn:vantrel-com:AlgorithmId:LoiteringDetection:1");
    g_repository->AddPlugin("metadata", "com.vantrel.rule.onvifmetadata", "");
    // Folder names and creation order are tried until a scan meets the
    // engine before the rule.
    for (int attempt = 0; attempt < 64; ++attempt) {
      const std::string engine = "engine" + std::to_string(attempt);
      const std::string rule = "rule" + std::to_string(attempt);
      if (attempt % 2 == 0) {
        g_repository->AddPlugin(engine, kEngine, kShared);
        g_repository->AddPlugin(rule, kRule, kShared);
      } else {
        g_repository->AddPlugin(rule, kRule, kShared);
        g_repository->AddPlugin(engine, kEngine, kShared);
      }
      const auto order = g_repository->ScanOrder();
      if (std::find(order.begin(), order.end(), engine) <
          std::find(order.begin(), order.end(), rule)) {
        break;
      }
      g_repository->RemovePlugin(engine);
      g_repository->RemovePlugin(rule);
    }
    ASSERT_TRUE(g_repository->Use());
  }
  void TearDown() override { delete g_repository; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

TEST(SharedAliasTest, TheMakerIdNamesTheRuleThoughTheEngineIsScannedFirst) {
  analytics::PluginManager manager;
  analytics::ManifestArray manifests;
  manager.GetManifests(manifests);
  auto position = [&](const std::string& id) {
    return std::find_if(manifests.begin(), manifests.end(),
                        [&](const analytics::Manifest& m) { return m.Id() == id; });
  };
  ASSERT_NE(position(kRule), manifests.end());
  ASSERT_LT(position(kEngine), position(kRule)) << "the scan met the rule first";
  analytics::Manifest first;
  manager.GetManifest(first, kShared);
  EXPECT_EQ(first.Id(), kEngine);

  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kShared), kRule);
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kEngine), kEngine);
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kRule), kRule);
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(kEngine), kShared);
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(kShared), kShared);
}

TEST(SharedAliasTest, AnEmptyIdNamesNoPluginWithoutAlias) {
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(""), "");
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(""), "");
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId("com.vantrel.rule.onvifmetadata"), "");
}

TEST(SharedAliasTest, OnlyInstalledPluginsAreMapped) {
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kLoitering), kLoitering);
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kSabotage), "");
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(kSabotage), "");
}

TEST(SharedAliasTest, WithoutThePluginOnlyItsPluginIdFindsTheConverter) {
  EXPECT_EQ(std::unique_ptr<ProfileDocConverter>(
                Factory::CreateConverter("urn:vantrel-com:AlgorithmId:CameraSabotage:1")),
            nullptr);
  std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(kSabotage));
  ASSERT_NE(dynamic_cast<CameraSabotageConverter*>(converter.get()), nullptr);
  // Neither default document is there: both directions give nothing.
  ProfileParameters params;
  EXPECT_EQ(converter->FromVantrelToOnvif(
                "<behavior id=\"com.vantrel.rule.camerasabotage\" active=\"1\"/>", params),
            "");
  EXPECT_EQ(converter->FromOnvifToVantrel(
                "<tt:rules xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:Rule "
                "Type=\"com.vantrel.rule.camerasabotage\"/></tt:rules>",
                params),
            "");
}

TEST(SharedAliasTest, WithoutTheSceneAnalyzerTheSceneIsReadButNotWritten) {
  SceneAnalyzerConverter converter;
  ProfileParameters params;
  EXPECT_EQ(converter.FromVantrelToOnvif(
                "<analyticProfile name=\"Hall\"><cameraPreset>P2</cameraPreset></analyticProfile>",
                params),
            "");
  EXPECT_EQ(params.ProfileName(), "Hall");
  EXPECT_EQ(params.CameraPreset(), "P2");
}

}  // namespace
}  // namespace profile_conversion
