#include <gtest/gtest.h>

#include <sstream>

#include "SettingsTestSupport.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/ValueTransformerManager.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;

common::GroupNameMatcher Select(std::initializer_list<const char*> entries) {
  common::GroupNameMatcher m;
  for (const char* e : entries) {
    m.AddNameOrPattern(e);
  }
  return m;
}

std::string Serialize(const char* name, const core::IniFile& ini,
                      const common::GroupNameMatcher& selection) {
  SerializationManager manager;
  std::ostringstream os;
  manager.GetSerializer(name)->OnSerialize(ini, selection, os);
  return os.str();
}

TEST(SerializerTest, WritesPhpArraysByteExact) {
  core::IniFile ini;
  ini["group"];
  ini.SetValue("Events/Handler#abcd", "value1", "something");
  ini.SetValue("Hardware/Drivers/Alarm#1234", "value2", "banana");
  ini.SetValue("utf", "v", "\xc3\xa4\xe2\x82\xac");
  const struct {
    common::GroupNameMatcher selection;
    std::string text;
  } kCases[] = {
      {Select({"group"}), "a:1:{s:5:\"group\";a:0:{}}\n\n"},
      {Select({"Events/Handler#*", "Hardware/Drivers/Alarm#*"}),
       "a:2:{s:19:\"Events/Handler#abcd\";a:1:{s:6:\"value1\";s:9:\"something\";}"
       "s:27:\"Hardware/Drivers/Alarm#1234\";a:1:{s:6:\"value2\";s:6:\"banana\";}}\n\n"},
      {Select({}), "a:0:{}\n\n"},
      {Select({"utf"}), "a:1:{s:3:\"utf\";a:1:{s:1:\"v\";s:5:\"\xc3\xa4\xe2\x82\xac\";}}\n\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Serialize("phparray", ini, c.selection), c.text);
  }
}

TEST(SerializerTest, WritesIniGroupsWithoutTerminator) {
  const core::IniFile ini = Ini("[b]\nk = 2\n[a]\nz = 1\ny = 0\n[c]\nk = 3\n");
  EXPECT_EQ(Serialize("ini", ini, Select({"c", "a"})), "[a]\ny = 0\nz = 1\n\n[c]\nk = 3\n\n");
  EXPECT_EQ(Serialize("ini", ini, Select({})), "");
}

TEST(SerializerTest, PhpArrayRoundTripKeepsSpecialBytes) {
  core::IniFile ini;
  ini.SetValue("g;\"}", "k\"", "a \"quoted\"; value}{ with s:3:\"x\";");
  ini.SetValue("g2", "empty", "");
  const std::string text = Serialize("phparray", ini, Select({"*"}));
  SerializationManager manager;
  std::istringstream in(text);
  core::IniFile back;
  manager.GetSerializer("phparray")->OnDeserialize(in, back);
  EXPECT_EQ(back.SaveToString(), ini.SaveToString());
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "\n\n");
}

TEST(SerializerTest, ReadsPhpArraysWithWhiteSpaceBetweenTokens) {
  SerializationManager manager;
  std::istringstream in(
      "a:2:{s:26:\"Applications/hadrel/server\";a:0:{}s:26:\"Event/Source#0000ea84d6dfc\";"
      "a:1:{s:4:\"Name\";s:7:\"The one\";}}rest");
  core::IniFile out;
  manager.GetSerializer("phparray")->OnDeserialize(in, out);
  EXPECT_TRUE(out.HasGroup("Applications/hadrel/server"));
  EXPECT_EQ(out.GetValue("Event/Source#0000ea84d6dfc", "Name"), "The one");
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");

  std::istringstream spaced(" a : 1 :\n{ s:1:\"g\" ;\n a:1:{s:1:\"k\";s:3:\"v v\";} }");
  core::IniFile out2;
  manager.GetSerializer("phparray")->OnDeserialize(spaced, out2);
  EXPECT_EQ(out2.GetValue("g", "k"), "v v");
}

TEST(SerializerTest, RejectsBrokenPhpArraysWithExactMessages) {
  const struct {
    const char* input;
    const char* message;
  } kCases[] = {
      {"", "phparray missing data (expected 'a')"},
      {"xxxxx", "expected: 'a' but got: 'x'"},
      {"axxxx", "expected: ':' but got: 'x'"},
      {"a:xxx", "failed to read size specification"},
      {"a:2xx", "expected: ':' but got: 'x'"},
      {"a:2:x", "expected: '{' but got: 'x'"},
      {"a:2:{", "phparray missing data (expected 's')"},
      {"a:2:{s:100:\"1234123", "phparray failed to read 100 characters for string"},
      {"a:2:{s:1:\"1", "phparray missing data (expected '\"')"},
      {"a:2:{s:1:\"1\"", "phparray missing data (expected ';')"},
      {"a:2:{s:1:\"1\";", "phparray missing data (expected 'a')"},
      {"a:2:{s:1:\"1\";a:1:{s:1:\"a\";s:1:\"b\";}", "phparray missing data (expected 's')"},
      {"a:2:{s:1:\"1\";a:1:{s:1:\"a\";s:1:\"b\";}s:1:\"2\"",
       "phparray missing data (expected ';')"},
      {"a:1:{s:1:\"g\";a:1:{s:1:\"k\";i:5;}}", "expected: 's' but got: 'i'"},
  };
  SerializationManager manager;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    core::IniFile out;
    try {
      manager.GetSerializer("phparray")->OnDeserialize(in, out);
      ADD_FAILURE() << "no exception";
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A value such as "x\n[Injected]\nk=v" would otherwise become a group of the
// stored INI file and forge lines of the protocol.
TEST(SerializerTest, RefusesLineBreaksInPhpArrayStrings) {
  const char* kCases[] = {
      "a:1:{s:3:\"g\nh\";a:0:{}}",
      "a:1:{s:1:\"g\";a:1:{s:2:\"k\r\";s:1:\"v\";}}",
      "a:1:{s:1:\"g\";a:1:{s:1:\"k\";s:16:\"x\n[Injected]\nk=v\";}}",
  };
  SerializationManager manager;
  for (const char* input : kCases) {
    SCOPED_TRACE(input);
    std::istringstream in(input);
    core::IniFile out;
    EXPECT_THROW(manager.GetSerializer("phparray")->OnDeserialize(in, out), osa::Exception);
    EXPECT_FALSE(out.HasGroup("Injected"));
    EXPECT_FALSE(out.HasValue("g", "k"));
  }
}

TEST(SerializerTest, IniReaderStopsAtDotLineOnly) {
  SerializationManager manager;
  std::istringstream in("[g]\nk = v\n. \nj = w\n.\nnext\n");
  core::IniFile out;
  manager.GetSerializer("ini")->OnDeserialize(in, out);
  EXPECT_EQ(out.SaveToString(), "[g]\nj = w\nk = v\n\n");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "next");
}

// A body line that the INI reader would skip or read as a forged header is
// refused and logged, in both serializations; the rest of the body stays.
TEST(SerializerTest, RefusesGroupsAndKeysThatWouldNotReadBack) {
  const struct {
    const char* serializer;
    const char* body;
    const char* warning;
  } kCases[] = {
      {"ini", "[g]\nok = 1\n[secure]a = 2\nb = 3\n.\n", "Refused settings line: [secure]a "},
      {"ini", "[g]\nok = 1\n-k = 2\nb = 3\n.\n", "Refused settings line: -k "},
      {"ini", "[g]\nok = 1\nnoequals\nb = 3\n.\n", "Refused settings line: noequals"},
      {"ini", "[g]\nok = 1\nb = 3\n[secure]x]\nk = 4\n.\n", "Refused settings line: [secure]x]"},
      {"phparray",
       "a:1:{s:1:\"g\";a:3:{s:2:\"ok\";s:1:\"1\";s:9:\"[secure]a\";s:1:\"2\";"
       "s:1:\"b\";s:1:\"3\";}}",
       "Refused settings key [secure]a in group g"},
      {"phparray",
       "a:2:{s:1:\"g\";a:2:{s:2:\"ok\";s:1:\"1\";s:1:\"b\";s:1:\"3\";}"
       "s:8:\"secure]x\";a:1:{s:1:\"k\";s:1:\"4\";}}",
       "Refused settings group: secure]x"},
  };
  SerializationManager manager;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    settings::testing::LogCapture capture;
    std::istringstream in(c.body);
    core::IniFile out;
    manager.GetSerializer(c.serializer)->OnDeserialize(in, out);
    EXPECT_EQ(out.SaveToString(), "[g]\nb = 3\nok = 1\n\n");
    EXPECT_TRUE(capture.Contains(c.warning));
  }
}

TEST(SerializerTest, FindsSerializersAndTransformersByExactName) {
  SerializationManager serializers;
  ValueTransformerManager transformers;
  EXPECT_NE(serializers.GetSerializer("ini"), nullptr);
  EXPECT_NE(serializers.GetSerializer("phparray"), nullptr);
  for (const char* name : {"INI", "xml", ""}) {
    EXPECT_EQ(serializers.GetSerializer(name), nullptr) << name;
  }
  ASSERT_NE(transformers.GetValueTransformer("xml"), nullptr);
  EXPECT_EQ(transformers.GetValueTransformer("ini"), nullptr);
  std::string value = "<e a = \"value\"/> &amp; 'x'";
  transformers.GetValueTransformer("xml")->OnTransformValue(value);
  EXPECT_EQ(value, "&lt;e a = &quot;value&quot;/&gt; &amp;amp; &apos;x&apos;");
}

}  // namespace
}  // namespace tavik::settings::server
