// Camera sabotage conversions against the build's plug-in repository, so the
// shipped manifest and default documents are checked with the code.
#include "conversion/CameraSabotageConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "AnalyticsId.h"
#include "TestRepository.h"
#include "analytics/Document.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/ReferenceCounting.h"
#include "conversion/Factory.h"

namespace profile_conversion {
namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

constexpr const char* kId = "com.vantrel.rule.camerasabotage";
constexpr const char* kUrn = "urn:vantrel-com:AlgorithmId:CameraSabotage:1";

// The build's settings file (its plug-in repository), before anything in the
// process reads the settings.
const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

std::string Behavior(const std::string& attributes, const std::string& children) {
  return "<?xml version=\"1.0\"?>\n<behavior version=\"2.0\" " + attributes + ">" + children +
         "</behavior>";
}

// What an ONVIF result holds for the rule; absent fields as -1.
struct OnvifValues {
  int delay = -1;
  int severity = -1;
  bool active = false;
  std::string name;
};

bool ReadOnvif(const std::string& text, OnvifValues& values) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  NodePtr rule(doc.SelectRule(kId));
  if (!rule) {
    return false;
  }
  values.delay = doc.GetSimpleItemValue("AlarmDelay", -1, rule.get(), true);
  values.severity = doc.GetSimpleItemValue("Severity", -1, rule.get(), true);
  values.active = doc.RuleIsActive(kId);
  values.name = rule->GetProperty("Name");
  return true;
}

std::string OnvifProfile(const std::string& items, const std::string& active) {
  return "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">"
         "<tt:Extension><se:Profile><tt:Parameters>"
         "<tt:ElementItem Name=\"ActiveBehaviors\"><tt:SimpleItem Name=\"" +
         std::string(kId) + "\" Value=\"" + active +
         "\"/></tt:ElementItem></tt:Parameters></se:Profile></tt:Extension><tt:rules>"
         "<tt:Rule Type=\"" +
         kId + "\" Name=\"Sabotage\"><tt:Parameters>" + items +
         "</tt:Parameters></tt:Rule></tt:rules></tt:analytics-profile>";
}

std::string Item(const std::string& name, int value) {
  return "<tt:SimpleItem Name=\"" + name + "\" Value=\"" + std::to_string(value) + "\"/>";
}

class CameraSabotageConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
  CameraSabotageConverter converter_;
};

TEST_F(CameraSabotageConverterTest, MakerDocumentsBecomeTheDefaultRuleWithTheirValues) {
  const struct {
    const char* label;
    std::string doc;
    bool active;
    int delay;
    int severity;
  } kCases[] = {
      {"all set",
       Behavior("id=\"" + std::string(kUrn) + "\" active=\"1\"",
                "<alarmDelay>10</alarmDelay><alarmSeverity>2</alarmSeverity>"),
       true, 10, 2},
      {"no delay: the model's default, not the template's",
       Behavior("id=\"" + std::string(kUrn) + "\" active=\"0\"",
                "<alarmSeverity>1</alarmSeverity>"),
       false, 3, 1},
      {"empty values, no active flag",
       Behavior("id=\"" + std::string(kUrn) + "\"", "<alarmDelay/><alarmSeverity></alarmSeverity>"),
       false, 3, 0},
      {"severity above the range",
       Behavior("id=\"" + std::string(kUrn) + "\" active=\"7\"",
                "<alarmSeverity>7</alarmSeverity>"),
       true, 3, 3},
      {"severity below the range",
       Behavior("id=\"" + std::string(kUrn) + "\"", "<alarmSeverity>-1</alarmSeverity>"), false, 3,
       0},
      {"by plug-in id, nested values",
       Behavior("id=\"" + std::string(kId) + "\" active=\"1\"",
                "<x><alarmDelay>-4</alarmDelay></x>"),
       true, -4, 0},
      {"one behaviour of several",
       "<list><behavior id=\"urn:vantrel-com:AlgorithmId:Loitering:1\"><alarmDelay>9</alarmDelay>"
       "</behavior><behavior id=\"" +
           std::string(kUrn) +
           "\"><alarmDelay>8</alarmDelay>"
           "</behavior></list>",
       false, 8, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ProfileParameters params;
    params.Active(!c.active);
    const std::string onvif = converter_.FromVantrelToOnvif(c.doc, params);
    OnvifValues values;
    ASSERT_TRUE(ReadOnvif(onvif, values)) << onvif;
    EXPECT_EQ(values.delay, c.delay);
    EXPECT_EQ(values.severity, c.severity);
    EXPECT_EQ(params.Active(), c.active);
    // The rest of the default stays; the flag never enters the document.
    EXPECT_EQ(values.name, "Camera Sabotage");
    EXPECT_FALSE(values.active);
    EXPECT_EQ(onvif.find("ActiveBehaviors"), std::string::npos);
  }
}

TEST_F(CameraSabotageConverterTest, UnreadableMakerDocumentsGiveNothing) {
  const std::string kCases[] = {
      "",
      "<behavior id=\"" + std::string(kUrn) + "\">",
      "not xml",
      Behavior("id=\"urn:vantrel-com:AlgorithmId:Loitering:1\" active=\"1\"",
               "<alarmDelay>4</alarmDelay>"),
      Behavior("active=\"1\"", "<alarmDelay>4</alarmDelay>"),
      Behavior("id=\"\" active=\"1\"", ""),
      "<other id=\"" + std::string(kUrn) + "\"/>",
      OnvifProfile(Item("AlarmDelay", 4), "1"),
  };
  for (const std::string& doc : kCases) {
    SCOPED_TRACE(doc);
    ProfileParameters params;
    params.Active(true);
    EXPECT_EQ(converter_.FromVantrelToOnvif(doc, params), "");
    EXPECT_TRUE(params.Active());
  }
}

TEST_F(CameraSabotageConverterTest, RuleModulesBecomeMakerDocumentsWithTheProfilesActiveFlag) {
  const struct {
    const char* label;
    std::string doc;
    const char* active;
    const char* delay;
    const char* severity;
  } kCases[] = {
      {"all set", OnvifProfile(Item("AlarmDelay", 7) + Item("Severity", 2), "1"), "1", "7", "2"},
      {"inactive, severity clamped", OnvifProfile(Item("Severity", 9), "0"), "0", "3", "3"},
      {"negative severity", OnvifProfile(Item("Severity", -3) + Item("AlarmDelay", 0), "2"), "1",
       "0", "0"},
      {"value not a number",
       OnvifProfile("<tt:SimpleItem Name=\"AlarmDelay\" Value=\"soon\"/>", "1"), "1", "3", "0"},
  };
  ProfileParameters params;
  params.ProfileName("ignored");
  params.CameraPreset("ignored");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string text = converter_.FromOnvifToVantrel(c.doc, params);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    analytics::Document doc;
    ASSERT_TRUE(doc.ParseString(text)) << text;
    EXPECT_EQ(doc.GetSingleValue("/behavior/@id"), kUrn);
    EXPECT_EQ(doc.GetSingleValue("/behavior/@version"), "2.0");
    EXPECT_EQ(doc.GetSingleValue("/behavior/@advanceMode"), "0");
    EXPECT_EQ(doc.GetSingleValue("/behavior/@active"), c.active);
    EXPECT_EQ(doc.GetSingleValue("/behavior/alarmDelay"), c.delay);
    EXPECT_EQ(doc.GetSingleValue("/behavior/alarmSeverity"), c.severity);
    EXPECT_EQ(text, converter_.FromOnvifToVantrel(c.doc, ProfileParameters()));
  }
}

TEST_F(CameraSabotageConverterTest, DocumentsWithoutTheRuleModuleGiveNothing) {
  std::string other = OnvifProfile(Item("AlarmDelay", 4), "1");
  other.replace(other.find("Type=\"") + 6, 31, "com.vantrel.rule.loiteringdetect");
  std::string lower_case = OnvifProfile(Item("AlarmDelay", 4), "1");
  for (const char* tag : {"<tt:Rule ", "</tt:Rule>"}) {
    const std::string replacement = tag[1] == '/' ? "</tt:rule>" : "<tt:rule ";
    lower_case.replace(lower_case.find(tag), std::string(tag).size(), replacement);
  }
  const std::string kCases[] = {
      "",
      "<tt:analytics-profile",
      other,
      lower_case,
      Behavior("id=\"" + std::string(kUrn) + "\"", "<alarmDelay>4</alarmDelay>"),
  };
  for (const std::string& doc : kCases) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(converter_.FromOnvifToVantrel(doc, ProfileParameters()), "");
  }
}

TEST_F(CameraSabotageConverterTest, ShippedMakerDefaultIsTheShippedRuleModule) {
  analytics::PluginManager manager;
  const std::string vantrel = manager.GetVantrelDefaultConfiguration(kId);
  ASSERT_FALSE(vantrel.empty());
  ProfileParameters params;
  params.Active(true);
  const std::string onvif = converter_.FromVantrelToOnvif(vantrel, params);
  EXPECT_FALSE(params.Active());
  OnvifValues converted, shipped;
  ASSERT_TRUE(ReadOnvif(onvif, converted));
  ASSERT_TRUE(ReadOnvif(manager.GetDefaultConfiguration(kId), shipped));
  EXPECT_EQ(converted.delay, shipped.delay);
  EXPECT_EQ(converted.severity, shipped.severity);
  // And back to the same maker values.
  const std::string back =
      converter_.FromOnvifToVantrel(manager.GetDefaultConfiguration(kId), params);
  analytics::Document a, b;
  ASSERT_TRUE(a.ParseString(back));
  ASSERT_TRUE(b.ParseString(vantrel));
  for (const char* path :
       {"/behavior/@id", "/behavior/@active", "/behavior/alarmDelay", "/behavior/alarmSeverity"}) {
    EXPECT_EQ(a.GetSingleValue(path), b.GetSingleValue(path)) << path;
  }
}

TEST_F(CameraSabotageConverterTest, TheRulePluginTakesTheConvertedModule) {
  ProfileParameters params;
  const std::string onvif = converter_.FromVantrelToOnvif(
      Behavior("id=\"" + std::string(kUrn) + "\" active=\"1\"",
               "<alarmDelay>10</alarmDelay><alarmSeverity>2</alarmSeverity>"),
      params);
  ASSERT_FALSE(onvif.empty());

  analytics::AutoRef<analytics::IPlugin> plugin = scena_api_testing::CreatePlugin(kId);
  ASSERT_NE(plugin.Raw(), nullptr);
  ASSERT_EQ(plugin->SetConfiguration(onvif), analytics::A_OK);
  std::string configuration;
  ASSERT_EQ(plugin->GetConfiguration(configuration), analytics::A_OK);
  analytics::ProfileDoc doc;
  ASSERT_TRUE(doc.ParseString("<tt:rules xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
                              configuration + "</tt:rules>"))
      << configuration;
  NodePtr rule(doc.SelectRule(kId));
  ASSERT_TRUE(rule) << configuration;
  EXPECT_EQ(doc.GetSimpleItemValue("AlarmDelay", -1, rule.get(), true), 10);
  EXPECT_EQ(doc.GetSimpleItemValue("Severity", -1, rule.get(), true), 2);
}

TEST(ConverterFactoryTest, TheCameraSabotageConverterIsFoundByEitherId) {
  ASSERT_TRUE(kSettingsChosen);
  for (const char* id : {kId, kUrn}) {
    SCOPED_TRACE(id);
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    EXPECT_NE(dynamic_cast<CameraSabotageConverter*>(converter.get()), nullptr);
    std::string engine = "unchanged", config = "unchanged";
    ASSERT_TRUE(converter);
    EXPECT_FALSE(converter->AdditionalComponent(engine, config));
    EXPECT_EQ(engine, "unchanged");
  }
  for (const char* id : {"", "urn:vantrel-com:AlgorithmId:CameraSabotage:2",
                         "COM.VANTREL.RULE.CAMERASABOTAGE", "com.vantrel.rule"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(std::unique_ptr<ProfileDocConverter>(Factory::CreateConverter(id)), nullptr);
  }
  const std::vector<std::string> ids = Factory::ConverterIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), kId), ids.end());
}

TEST(AnalyticsIdTest, MapsInstalledIdsBothWays) {
  ASSERT_TRUE(kSettingsChosen);
  using vantrelapi::AnalyticsId;
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kUrn), kId);
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(kId), kId);
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId(""), "");
  EXPECT_EQ(AnalyticsId::AnalyticsIdFromVantrelId("urn:vantrel-com:AlgorithmId:Nothing:1"), "");
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(kId), kUrn);
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId(kUrn), kUrn);
  EXPECT_EQ(AnalyticsId::VantrelIdFromAnalyticsId("com.vantrel.rule.nothing"), "");
}

}  // namespace
}  // namespace profile_conversion
