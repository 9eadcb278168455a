// The region behaviours against a repository of the test's own: what the
// rule plug-ins' default documents hold besides the behaviour, default
// documents that cannot take the modules, and a plug-in that is missing.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "TestRepository.h"
#include "analytics/ProfileDoc.h"
#include "conversion/AdaptiveMotionConverter.h"
#include "conversion/Factory.h"
#include "conversion/LoiteringConverter.h"
#include "conversion/ObjectCountingConverter.h"

namespace profile_conversion {
namespace {

constexpr const char* kLoitering = "com.vantrel.rule.loiteringdetection";
constexpr const char* kLoiteringUrn = "urn:vantrel-com:AlgorithmId:LoiteringDetection:1";
constexpr const char* kMotion = "com.vantrel.rule.adaptivemotion";
constexpr const char* kMotionUrn = "urn:vantrel-com:AlgorithmId:AdaptiveMotion:1";
constexpr const char* kCounting = "com.vantrel.rule.objectcounting";

// A default holding an older loitering module and another rule's module,
// both listed as active.
const char kLoiteringDefault[] =
    "<?xml version=\"1.0\"?>\n<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:Extension><se:Profile><tt:Parameters>"
    "<tt:ElementItem Name=\"ActiveBehaviors\">"
    "<tt:SimpleItem Name=\"com.vantrel.rule.loiteringdetection\" Value=\"1\"/>"
    "<tt:SimpleItem Name=\"com.vantrel.rule.camerasabotage\" Value=\"1\"/>"
    "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension><tt:rules>"
    "<tt:Rule Type=\"com.vantrel.rule.loiteringdetection\" Name=\"Old\"/>"
    "<tt:Rule Type=\"com.vantrel.rule.camerasabotage\" Name=\"Kept\"><tt:Parameters>"
    "<tt:SimpleItem Name=\"AlarmDelay\" Value=\"4\"/></tt:Parameters></tt:Rule>"
    "</tt:rules></tt:analytics-profile>";

// No rules container.
const char kMotionDefault[] =
    "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:engines/></tt:analytics-profile>";

scena_api_testing::TestRepository* g_repository = nullptr;

class RepositoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_repository = new scena_api_testing::TestRepository();
    g_repository->AddPlugin("loiteringdetection", kLoitering, kLoiteringUrn,
                            {{"DefaultConfig.xml", kLoiteringDefault}});
    g_repository->AddPlugin("adaptivemotion", kMotion, kMotionUrn,
                            {{"DefaultConfig.xml", kMotionDefault}});
    ASSERT_TRUE(g_repository->Use());
  }
  void TearDown() override { delete g_repository; }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RepositoryEnvironment);

std::string Behavior(const std::string& id) {
  return "<behavior id=\"" + id +
         "\" active=\"1\"><rois><roi><name>New</name><vertices>"
         "<vertex><x>1</x><y>1</y></vertex><vertex><x>9</x><y>1</y></vertex>"
         "<vertex><x>9</x><y>9</y></vertex></vertices></roi></rois></behavior>";
}

TEST(RegionDefaultTest, OtherRulesOfTheDefaultStayAndTheBehavioursOwnGo) {
  LoiteringConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(Behavior(kLoiteringUrn), params);
  EXPECT_TRUE(params.Active());
  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString(onvif)) << onvif;
  std::list<std::string> names;
  for (analytics::DocumentNode* rule : doc.SelectNodes("//tt:Rule")) {
    names.push_back(rule->GetProperty("Type") + " " + rule->GetProperty("Name"));
    delete rule;
  }
  EXPECT_EQ(names, (std::list<std::string>{"com.vantrel.rule.camerasabotage Kept",
                                           "com.vantrel.rule.loiteringdetection New"}));
  EXPECT_FALSE(doc.RuleIsActive(kLoitering));
  EXPECT_TRUE(doc.RuleIsActive("com.vantrel.rule.camerasabotage"));
}

TEST(RegionDefaultTest, ADefaultWithoutRulesContainerGivesNothing) {
  AdaptiveMotionConverter converter;
  ProfileParameters params;
  EXPECT_EQ(converter.FromVantrelToOnvif(Behavior(kMotionUrn), params), "");
}

TEST(RegionDefaultTest, AMissingPluginConvertsNeitherWay) {
  EXPECT_EQ(std::unique_ptr<ProfileDocConverter>(
                Factory::CreateConverter("urn:vantrel-com:AlgorithmId:ObjectCounting:1")),
            nullptr);
  ObjectCountingConverter converter;
  ProfileParameters params;
  // Read by its plug-in id, but there is no default to write into.
  EXPECT_EQ(converter.FromVantrelToOnvif(Behavior(kCounting), params), "");
  EXPECT_TRUE(params.Active());
  // Read, but the template's id is no installed alias.
  const std::string onvif =
      "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:rules>"
      "<tt:Rule Type=\"com.vantrel.rule.objectcounting\" Name=\"A\"/></tt:rules>"
      "</tt:analytics-profile>";
  EXPECT_EQ(converter.FromOnvifToVantrel(onvif, params), "");
}

}  // namespace
}  // namespace profile_conversion
