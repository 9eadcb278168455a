#include "tavik/vorlan/NameTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tavik/vorlan/XmlAttributeText.h"
#include "tavik/xml/XmlReader.h"

namespace tavik::vorlan {
namespace {

constexpr NameTableEntry kTable[] = {
    {1, "One"}, {2, "Two"}, {1, "Uno"}, {3, ""}, {-7, nullptr},
};
constexpr NameTableEntry kEmpty[] = {{42, nullptr}};

TEST(NameTableTest, LooksUpFirstRowAndFallsBackToTheTerminator) {
  const struct {
    std::int32_t value;
    const char* name;
  } kNames[] = {{1, "One"}, {2, "Two"}, {3, ""}, {-7, "UNKNOWN"}, {9, "UNKNOWN"}};
  for (const auto& c : kNames)
    EXPECT_STREQ(LookupNameByValue(kTable, c.value), c.name) << c.value;
  EXPECT_STREQ(LookupNameByValue(kEmpty, 42), "UNKNOWN");

  const struct {
    const char* name;
    std::int32_t value;
  } kValues[] = {{"Uno", 1}, {"Two", 2}, {"", 3}, {"two", -7}, {"Two ", -7}, {"UNKNOWN", -7}};
  for (const auto& c : kValues)
    EXPECT_EQ(LookupValueByName(kTable, c.name), c.value) << c.name;
  EXPECT_EQ(LookupValueByName(kEmpty, "x"), 42);
}

TEST(NameTableTest, IniValueReplacesOnlyWhenNotEmpty) {
  const core::IniFile::Group group = {{"Set", "value"}, {"Empty", ""}, {"Spaced", " v "}};
  const struct {
    const char* key;
    const char* result;
  } kCases[] = {{"Set", "value"}, {"Empty", "default"}, {"Missing", "default"}, {"Spaced", " v "}};
  for (const auto& c : kCases) {
    std::string target = "default";
    ReadIniValueIfPresent(target, group, c.key);
    EXPECT_EQ(target, c.result) << c.key;
  }
}

TEST(NameTableTest, AttributeTextIsACopy) {
  auto reader = std::make_unique<xml::XmlReader>(
      "<services><service scpdUrl=\" /scpd \" eventUrl=\"/event\" empty=\"\"/></services>");
  ASSERT_TRUE(reader->ReadToFollowing("service", ""));
  const std::string scpd = GetXmlAttributeText(*reader, "scpdUrl");
  const std::string event = GetXmlAttributeText(*reader, "eventUrl");
  EXPECT_EQ(GetXmlAttributeText(*reader, "deviceType"), "");
  EXPECT_EQ(GetXmlAttributeText(*reader, "empty"), "");
  EXPECT_EQ(reader->GetLocalName(), "service");
  reader.reset();
  EXPECT_EQ(scpd, " /scpd ");
  EXPECT_EQ(event, "/event");
}

}  // namespace
}  // namespace tavik::vorlan
