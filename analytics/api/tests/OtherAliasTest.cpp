// A camera sabotage plug-in installed under another maker id.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestRepository.h"
#include "analytics/ProfileDoc.h"
#include "conversion/CameraSabotageConverter.h"
#include "conversion/Factory.h"

namespace profile_conversion {
namespace {

constexpr const char* kSabotage = "com.vantrel.rule.camerasabotage";
constexpr const char* kOther = "urn:vantrel-com:AlgorithmId:CameraSabotage:2";

scena_api_testing::TestRepository* g_repository = nullptr;

class RepositoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_repository = new scena_api_testing::TestRepository();
    const std::string shipped = std::string(TAVIK_SOURCE_DIR) + "/analytics/rules/camerasabotage/";
    g_repository->AddPlugin(
        "camerasabotage", kSabotage, kOther,
        {{"DefaultConfig.xml", scena_api_testing::ReadText(shipped + "DefaultConfig.xml")}});
    ASSERT_TRUE(g_repository->Use());
  }
  void TearDown() override { delete g_repository; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

TEST(OtherAliasTest, TheInstalledAliasReadsButTheMakerDocumentCannotBeWritten) {
  EXPECT_EQ(std::unique_ptr<ProfileDocConverter>(
                Factory::CreateConverter("urn:vantrel-com:AlgorithmId:CameraSabotage:1")),
            nullptr);
  std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(kOther));
  ASSERT_NE(dynamic_cast<CameraSabotageConverter*>(converter.get()), nullptr);

  ProfileParameters params;
  const std::string onvif =
      converter->FromVantrelToOnvif("<behavior id=\"" + std::string(kOther) +
                                        "\" active=\"1\"><alarmDelay>8</alarmDelay>"
                                        "</behavior>",
                                    params);
  EXPECT_TRUE(params.Active());
  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(onvif)) << onvif;
  std::unique_ptr<analytics::DocumentNode> rule(doc.SelectRule(kSabotage));
  ASSERT_TRUE(rule);
  EXPECT_EQ(doc.GetSimpleItemValue("AlarmDelay", -1, rule.get(), true), 8);

  // The template names the plug-in by the other id.
  EXPECT_EQ(converter->FromOnvifToVantrel(onvif, params), "");
}

}  // namespace
}  // namespace profile_conversion
