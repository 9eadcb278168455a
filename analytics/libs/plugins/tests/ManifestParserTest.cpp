#include "analytics/ManifestParser.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace analytics {
namespace {

TEST(ManifestParserTest, ReadsEveryFieldWithItsDefault) {
  const struct {
    const char* xml;
    bool valid;
    std::string id, alias;
    bool fixed, advanced;
    unsigned resource;
    std::vector<std::string> dependencies;
  } kCases[] = {
      {"<manifest><id>com.vantrel.rule.a</id></manifest>", true, "com.vantrel.rule.a", "", false,
       false, 0, {}},
      {"<manifest><id alias=\"urn:x\">i</id><fixedCameraPosition>1</fixedCameraPosition>"
       "<supportsAdvancedMode>True</supportsAdvancedMode><resourceRequirement>12</resourceRequirement>"
       "<dependencies><module>e1</module><module></module><module>e2</module></dependencies>"
       "</manifest>",
       true, "i", "urn:x", true, true, 12, {"e1", "e2"}},
      {"<manifest><id>i</id><fixedCameraPosition>TRUE</fixedCameraPosition>"
       "<supportsAdvancedMode>yes</supportsAdvancedMode></manifest>",
       true, "i", "", false, false, 0, {}},
      {"<manifest><id>i</id><id>second</id><fixedCameraPosition>true</fixedCameraPosition></manifest>",
       true, "i", "", true, false, 0, {}},
      {"<manifest><id></id><name>n</name></manifest>", false, "", "", false, false, 0, {}},
      {"<other><id>i</id></other>", false, "", "", false, false, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.xml);
    Manifest manifest;
    EXPECT_EQ(ManifestParser::FromXML(manifest, c.xml), c.valid);
    EXPECT_EQ(manifest.Id(), c.id);
    EXPECT_EQ(manifest.Alias(), c.alias);
    EXPECT_EQ(manifest.FixedCameraPosition(), c.fixed);
    EXPECT_EQ(manifest.SupportsAdvancedMode(), c.advanced);
    EXPECT_EQ(manifest.ResourceRequirement(), c.resource);
    EXPECT_EQ(manifest.Dependencies(), c.dependencies);
  }
}

TEST(ManifestParserTest, FailedParseLeavesTheManifestAlone) {
  Manifest fresh;
  EXPECT_FALSE(ManifestParser::FromFile(fresh, "/nonexistent/Manifest.xml"));
  EXPECT_TRUE(fresh.FixedCameraPosition());
  Manifest valid("id", "n", "", "", true, 3, "", false);
  EXPECT_TRUE(ManifestParser::FromXML(valid, "<manifest><id>x</manifest>"));
  EXPECT_EQ(valid.Id(), "id");
  testing::TempDir dir;
  testing::WriteFile(dir.File("Manifest.xml"), "<manifest><id>from-file</id></manifest>");
  EXPECT_TRUE(ManifestParser::FromFile(valid, dir.File("Manifest.xml")));
  EXPECT_EQ(valid.Id(), "from-file");
  EXPECT_EQ(valid.ResourceRequirement(), 0u);
}

}  // namespace
}  // namespace analytics
