#include "profilemanager/ProfileDoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <list>
#include <string>

#include "../../settings/tests/TestFiles.h"
#include "TestProfile.h"
#include "analytics/ProfileFaults.h"
#include "analytics/Settings.h"
#include "profilemanager/Profile.h"
#include "profilemanager/ProfilesDoc.h"

namespace profilemanager {
namespace {

using analytics::testing::ReadFile;
using analytics::testing::RunPython;
using analytics::testing::TempDir;
using analytics::testing::WriteFile;
using Strings = std::list<std::string>;

class ProfileDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(analytics::Settings::LoadSettings(std::string(TAVIK_SOURCE_DIR) +
                                                  "/analytics/conf/analytics.ini"));
    path_ = dir_.File("profile-0.xml");
    WriteFile(path_, kTestProfile);
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(ProfileDocTest, ReadsAndSetsTheProfileData) {
  ProfileDoc doc(path_);
  EXPECT_EQ(doc.GetProfileName(), "Gate");
  EXPECT_EQ(doc.GetCameraPreset(), "2");
  EXPECT_EQ(doc.GetEngines(), Strings{"com.vantrel.engine.sceneanalyzer"});
  EXPECT_EQ(doc.GetRules(),
            (Strings{"com.vantrel.rule.counting", "com.vantrel.rule.motiondetection"}));
  EXPECT_TRUE(doc.GetActiveStatus("com.vantrel.rule.counting"));
  EXPECT_FALSE(doc.GetActiveStatus("com.vantrel.rule.motiondetection"));
  EXPECT_FALSE(doc.GetActiveStatus("com.vantrel.rule.none"));
  EXPECT_FALSE(doc.GetActiveStatus("x' or '1'='1"));

  doc.SetProfileName("");
  EXPECT_EQ(doc.GetProfileName(), "Gate");
  doc.SetProfileName("Door & <Hall>");
  doc.SetCameraPreset("");
  EXPECT_TRUE(doc.SetActiveStatus("com.vantrel.rule.new", true));
  EXPECT_TRUE(doc.SetActiveStatus("com.vantrel.rule.counting", false));
  int value = -5;
  EXPECT_TRUE(doc.GetEngineParameter("com.vantrel.engine.sceneanalyzer", "Sensitivity", value));
  EXPECT_EQ(value, 8);
  EXPECT_TRUE(doc.SetEngineParameter("com.vantrel.engine.sceneanalyzer", "Sensitivity", 5));
  EXPECT_FALSE(doc.SetEngineParameter("com.vantrel.engine.sceneanalyzer", "Missing", 5));
  EXPECT_FALSE(doc.GetEngineParameter("com.vantrel.engine.sceneanalyzer", "Missing", value));
  EXPECT_FALSE(doc.SetEngineParameter("", "Sensitivity", 5));
  ASSERT_TRUE(doc.Save(""));

  // Read back by Python's ElementTree.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = {'tt': 'http://www.onvif.org/ver10/schema', 'se': "
      "'urn:vantrel-com:schemas:analytics:1'}\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "p = root.find('tt:Extension/se:Profile/tt:Parameters', ns)\n"
      "for item in p.iter('{http://www.onvif.org/ver10/schema}SimpleItem'):\n"
      "    print(item.get('Name'), '=', item.get('Value'))\n"
      "print(root.find(\".//tt:engine/tt:Parameters/tt:SimpleItem[@Name='Sensitivity']\", "
      "ns).get('Value'))\n";
  EXPECT_EQ(RunPython(script, path_),
            "Name = Door & <Hall>\nCameraPreset = \ncom.vantrel.rule.counting = 0\n"
            "com.vantrel.rule.motiondetection = 0\ncom.vantrel.rule.new = 1\n5\n");
}

TEST_F(ProfileDocTest, ActivityIsNotAddedWithoutActiveBehaviors) {
  std::string text = kTestProfile;
  const auto begin = text.find("        <tt:ElementItem");
  const auto end = text.find("</tt:ElementItem>") + 17;
  text.erase(begin, end - begin);
  WriteFile(path_, text);
  ProfileDoc doc(path_);
  EXPECT_TRUE(doc.SetActiveStatus("com.vantrel.rule.counting", true));
  EXPECT_FALSE(doc.GetActiveStatus("com.vantrel.rule.counting"));
}

TEST_F(ProfileDocTest, ModuleConfigurationsAndTheirReplacement) {
  ProfileDoc doc(path_);
  const std::string engine = doc.GetEngineConfig("com.vantrel.engine.sceneanalyzer");
  EXPECT_NE(engine.find("Sensitivity"), std::string::npos);
  EXPECT_EQ(engine.find("rules"), std::string::npos);
  EXPECT_EQ(engine.find("Extension"), std::string::npos);
  EXPECT_EQ(doc.GetEngineConfig("com.vantrel.engine.none"), "");
  const std::string rule = doc.GetRuleConfig("com.vantrel.rule.counting");
  EXPECT_NE(rule.find("Limit"), std::string::npos);
  EXPECT_EQ(rule.find("motiondetection"), std::string::npos);

  // An engine configuration: both modules of the id replace the old one.
  const std::string twice =
      "<a xmlns:o='http://www.onvif.org/ver10/schema'><o:engine "
      "Type='com.vantrel.engine.sceneanalyzer'>"
      "<o:Parameters><o:SimpleItem Name='Sensitivity' Value='3'/></o:Parameters></o:engine>"
      "<o:engine Type='com.vantrel.engine.sceneanalyzer'/><o:engine Type='other'/></a>";
  EXPECT_TRUE(doc.SetEngineConfig("com.vantrel.engine.sceneanalyzer", twice));
  EXPECT_EQ(doc.GetEngines(),
            (Strings{"com.vantrel.engine.sceneanalyzer", "com.vantrel.engine.sceneanalyzer"}));
  int value = 0;
  EXPECT_TRUE(doc.GetEngineParameter("com.vantrel.engine.sceneanalyzer", "Sensitivity", value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(doc.SetEngineConfig("com.vantrel.engine.sceneanalyzer", "<a/>"));
  EXPECT_EQ(doc.GetEngines().size(), 2u);
  EXPECT_THROW(
      {
        try {
          doc.SetEngineConfig("com.vantrel.engine.sceneanalyzer", "<a");
        } catch (const analytics::ClientFault& f) {
          EXPECT_STREQ(f.what(), "Invalid Engine configuration");
          throw;
        }
      },
      analytics::ClientFault);
  ASSERT_TRUE(doc.Save(""));
  // Both engine modules are read back from the file.
  EXPECT_EQ(ProfileDoc(path_).GetEngineConfig("com.vantrel.engine.sceneanalyzer").find("other"),
            std::string::npos);

  // A rule configuration removes the rule and its activity.
  EXPECT_TRUE(doc.SetRuleConfig("com.vantrel.rule.counting",
                                "<r xmlns:x='http://www.onvif.org/ver10/schema'><x:Rule "
                                "Type='com.vantrel.rule.counting'/></r>"));
  EXPECT_EQ(doc.GetRules(),
            (Strings{"com.vantrel.rule.motiondetection", "com.vantrel.rule.counting"}));
  EXPECT_FALSE(doc.GetActiveStatus("com.vantrel.rule.counting"));
  EXPECT_TRUE(doc.SetRuleConfig("com.vantrel.rule.counting", "<r/>"));
  EXPECT_EQ(doc.GetRules(), Strings{"com.vantrel.rule.motiondetection"});
  try {
    doc.SetRuleConfig("com.vantrel.rule.counting", "");
    ADD_FAILURE();
  } catch (const analytics::ClientFault& f) {
    EXPECT_STREQ(f.what(), "Invalid behavior configuration");
  }
  EXPECT_FALSE(doc.DeleteRules("com.vantrel.rule.counting"));
  EXPECT_TRUE(doc.DeleteRules("com.vantrel.rule.motiondetection"));
  EXPECT_TRUE(doc.DeleteEngine(""));
  EXPECT_TRUE(doc.GetEngines().empty());
  EXPECT_FALSE(doc.DeleteEngine(""));
}

TEST_F(ProfileDocTest, CreatesFromTheDefaultAndStripsInactiveRules) {
  EXPECT_TRUE(ProfileDoc::CreateDoc(dir_.path() + "/", "Front", "profile-7.xml", path_));
  EXPECT_EQ(ProfileDoc(dir_.File("profile-7.xml")).GetProfileName(), "Front");
  EXPECT_FALSE(
      ProfileDoc::CreateDoc(dir_.path() + "/", "Front", "profile-8.xml", dir_.File("missing.xml")));
  std::string config;
  ASSERT_TRUE(ProfileDoc::RemoveInactiveRules(path_, {"com.vantrel.rule.counting"}, config));
  EXPECT_NE(config.find("counting"), std::string::npos);
  EXPECT_EQ(config.find("tt:Rule Type=\"com.vantrel.rule.motiondetection\""), std::string::npos);
  ASSERT_TRUE(ProfileDoc::RemoveInactiveRules(path_, {}, config));
  EXPECT_EQ(config.find("<tt:Rule "), std::string::npos);
  EXPECT_FALSE(ProfileDoc::RemoveInactiveRules(dir_.File("missing.xml"), {}, config));
}

TEST_F(ProfileDocTest, IndexLoadsValidEntriesAndSavesTheRunningOne) {
  const std::string index = dir_.File("profiles.xml");
  WriteFile(index,
            "<profiles><profile id='0' fileName='profile-0.xml' active='1'/>"
            "<profile id='-1' fileName='x'/><profile fileName='y'/>"
            "<profile id='3' fileName='profile-3.xml' active='0'/>"
            "<profile id='4' fileName='profile-4.xml' active='true'/></profiles>");
  std::vector<Profile*> profiles, active;
  ASSERT_TRUE(ProfilesDoc::Load(index, profiles, active));
  ASSERT_EQ(profiles.size(), 3u);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0], profiles[0]);
  EXPECT_EQ(profiles[2]->Id(), 4);
  EXPECT_EQ(profiles[1]->FileName(), "profile-3.xml");
  EXPECT_EQ(profiles[0]->State(), PS_Stopped);

  profiles[1]->State(PS_Running);
  ASSERT_TRUE(ProfilesDoc::Save(profiles, index));
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "print(root.tag)\n"
      "for p in root: print(p.tag, sorted(p.attrib.items()))\n";
  EXPECT_EQ(RunPython(script, index),
            "profiles\n"
            "profile [('fileName', 'profile-0.xml'), ('id', '0')]\n"
            "profile [('active', '1'), ('fileName', 'profile-3.xml'), ('id', '3')]\n"
            "profile [('fileName', 'profile-4.xml'), ('id', '4')]\n");

  // A missing index is created; a malformed one or another root is left alone.
  const std::string fresh = dir_.File("fresh.xml");
  ASSERT_TRUE(ProfilesDoc::Save(profiles, fresh));
  std::vector<Profile*> again, none;
  ASSERT_TRUE(ProfilesDoc::Load(fresh, again, none));
  EXPECT_EQ(again.size(), 3u);
  EXPECT_EQ(none.size(), 1u);
  for (const std::string& text : {std::string("<other/>"), std::string("<profiles>")}) {
    WriteFile(index, text);
    EXPECT_FALSE(ProfilesDoc::Save(profiles, index));
    EXPECT_EQ(ReadFile(index), text);
  }
  EXPECT_FALSE(ProfilesDoc::Load(index, again, none));
  for (Profile* p : profiles)
    delete p;
  for (Profile* p : again)
    delete p;
}

TEST_F(ProfileDocTest, ProfileRecordsReadTheirFile) {
  Profile profile(12);
  profile.FileName("profile-12.xml");
  EXPECT_EQ(profile.FullPath(), "/usr/local/vantrel/analytics/profiles/profile-12.xml");
  EXPECT_EQ(profile.Name(), "");
  EXPECT_TRUE(profile.Rules().empty());
  EXPECT_FALSE(profile.Running());
}

}  // namespace
}  // namespace profilemanager
