#include "tavik/settings/server/SettingsCombiner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/server/GroupDiscriminator.h"
#include "tavik/settings/server/LoadPriorityIncludeFilter.h"
#include "tavik/settings/server/TestValueIncludeFilter.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;

TEST(SettingsCombinerTest, LoadPriorityProtectsClaimedGroups) {
  core::IniFile target;
  LoadPriorityIncludeFilter filter;
  SettingsCombiner combiner(target);
  combiner.AddFilter(&filter);
  combiner.LoadFromString(
      "[TavikSettings/LoadPriority]\nSomeGroup = 10\nSecureGroup = 10\nOther = 1x\nEmpty =\n"
      "[SomeGroup]\nValue1 = 1\n[SecureGroup]\nValue1 = 1\n[Other]\nValue1 = 1\n");
  combiner.LoadFromString("[SomeGroup]\nValue1 = 7\n[Other]\nValue1 = 2\n");
  combiner.LoadFromString(
      "[TavikSettings/LoadPriority]\nSomeGroup = 10\n[SomeGroup]\nValue1 = 3333\n");
  combiner.LoadFromString("[TavikSettings/LoadPriority]\nSomeGroup = 9\n[SomeGroup]\nValue1 = 4\n");
  EXPECT_EQ(target.GetValue("SomeGroup", "Value1"), "3333");
  EXPECT_EQ(target.GetValue("Other", "Value1"), "2");
  EXPECT_FALSE(target.HasGroup(LoadPriorityIncludeFilter::kGroup));
  EXPECT_EQ(filter.GetPriorities(), (std::map<std::string, int>{{"SomeGroup", 10}}));
}

TEST(SettingsCombinerTest, DeclarationWithoutGroupStillProtectsIt) {
  core::IniFile target;
  LoadPriorityIncludeFilter filter;
  SettingsCombiner combiner(target);
  combiner.AddFilter(&filter);
  combiner.LoadFromString("[TavikSettings/LoadPriority]\nG =  5 \n[H]\nk = v\n");
  combiner.LoadFromString("[G]\nk = late\n[H]\nk = w\n");
  EXPECT_FALSE(target.HasGroup("G"));
  EXPECT_EQ(target.GetValue("H", "k"), "w");
}

TEST(SettingsCombinerTest, SourceIsNotChangedAndMissingFileLeavesTargetAlone) {
  core::IniFile target = Ini("[a]\nk = 1\n");
  LoadPriorityIncludeFilter filter;
  SettingsCombiner combiner(target);
  combiner.AddFilter(&filter);
  const core::IniFile source = Ini("[TavikSettings/LoadPriority]\nb = 1\n[b]\nk = 2\n");
  combiner.LoadFromIni(source);
  EXPECT_TRUE(source.HasGroup(LoadPriorityIncludeFilter::kGroup));
  EXPECT_EQ(target.SaveToString(), "[a]\nk = 1\n\n[b]\nk = 2\n\n");
  try {
    combiner.LoadFromFile("/nonexistent/settings.ini");
    FAIL();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Couldn't open file /nonexistent/settings.ini for reading");
  }
  EXPECT_EQ(target.SaveToString(), "[a]\nk = 1\n\n[b]\nk = 2\n\n");
}

TEST(SettingsCombinerTest, TestValueFilterAcceptsOrDropsWholeSources) {
  const std::string kModel = "[TavikSettings/IncludeFilter/TestValue/Model]\n";
  const struct {
    std::string source;
    bool kept;
  } kCases[] = {
      {kModel + "StartsWith = CAM-\n[g]\nk = v\n", true},
      {kModel + "StartsWith = CAM-\nEndsWith = 20\nEquals = CAM-1020\n[g]\nk = v\n", true},
      {kModel + "Equals = CAM-9\n[g]\nk = v\n", false},
      {kModel + "EndsWith = longer-than-CAM-1020\n[g]\nk = v\n", false},
      {kModel + "Unknown = x\n[g]\nk = v\n", true},
      {kModel + "StartsWith =\n[g]\nk = v\n", true},
      {"[TavikSettings/IncludeFilter/TestValue/Board]\nEquals = x\n[g]\nk = v\n", false},
      {kModel + "Equals = CAM-1020\n[TavikSettings/IncludeFilter/TestValue/Sensor]\n"
                "Equals = imx\n[g]\nk = v\n",
       true},
      {kModel + "Equals = CAM-1020\n[TavikSettings/IncludeFilter/TestValue/Sensor]\n"
                "Equals = ov\n[g]\nk = v\n",
       false},
      {"[g]\nk = v\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    TestValueIncludeFilter filter;
    filter.AddValue("Model", "CAM-1020");
    filter.AddValue("Model", "ignored");
    filter.AddValue("Sensor", "imx");
    core::IniFile target;
    SettingsCombiner combiner(target);
    combiner.AddFilter(&filter);
    combiner.LoadFromString(c.source);
    EXPECT_EQ(target.HasGroup("g"), c.kept);
    if (c.kept && c.source.find("TestValue/Model") != std::string::npos) {
      EXPECT_TRUE(target.HasGroup("TavikSettings/IncludeFilter/TestValue/Model"));
    }
  }
}

TEST(SettingsCombinerTest, TestGroupWithoutKeysFailsAndDeeperOnlyGroupThrows) {
  EXPECT_FALSE(TestValueIncludeFilter::TestValue("x", {}));
  TestValueIncludeFilter filter;
  filter.AddValue("Model", "m");
  core::IniFile deeper = Ini("[TavikSettings/IncludeFilter/TestValue/Model/Sub]\nEquals = m\n");
  EXPECT_THROW(filter.FilterIni(deeper), osa::Exception);
}

TEST(SettingsCombinerTest, DiscriminatesRestrictedAndSecureGroups) {
  const struct {
    const char* group;
    bool restricted;
    bool secure;
  } kCases[] = {
      {"Some/Secure/Group", true, true}, {"Some/Trusted/Group", true, false},
      {"SecureGroup", true, true},       {"Some/Other/Group", false, false},
      {"secure", false, false},
  };
  core::IniFile ini;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(GroupDiscriminator::IsRestrictedGroup(c.group), c.restricted);
    ini.SetValue(c.group, "k", "v");
  }
  core::IniFile unsecured = ini;
  GroupDiscriminator::FilterOutSecureGroups(unsecured);
  core::IniFile merged;
  GroupDiscriminator::MergeUnrestrictedGroups(merged, ini);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(unsecured.HasGroup(c.group), !c.secure);
    EXPECT_EQ(merged.HasGroup(c.group), !c.restricted);
  }
}

}  // namespace
}  // namespace tavik::settings::server
