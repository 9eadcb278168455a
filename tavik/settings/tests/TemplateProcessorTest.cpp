#include "tavik/settings/server/TemplateProcessor.h"

#include <gtest/gtest.h>

#include <sstream>

#include "SettingsTestSupport.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/server/ValueTransformerManager.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;

const std::map<std::string, std::string> kKeyMap = {
    {"g1setting", "[group1]setting"}, {"g2setting", "[group2]setting"},
    {"g2other", "[group2]other"},     {"missing1", "[group1]missing"},
    {"missing2", "[missing]missing"}, {"bool1", "[group1]bool1"},
    {"bool2", "[group1]bool2"},       {"padded", "[group1]padded"},
    {"one", "[group1]one"},
};

const char* const kSettings =
    "[group1]\nsetting = Hello\nbool1 = true\nbool2 = false\npadded = TRUE\none = 1\n"
    "[group2]\nsetting = World\nother = 42\n";

struct Case {
  std::string input;
  std::string output;
  bool result;
};

std::string Error(const std::string& message) {
  return "\n*** ERROR: " + message + "\n";
}

const std::string kInvalid = Error("Invalid escape sequence. To insert a literal '{' use \"{{\"");

TEST(TemplateProcessorTest, ExpandsTemplates) {
  const Case kCases[] = {
      {"{$g1setting}, {$g2setting}! --> {{{$g2other},{$missing1},{$missing2}}...",
       "Hello, World! --> {42,,}...", true},
      {"begin-{if true($bool1)}this should be included{endif}-end",
       "begin-this should be included-end", true},
      {"begin-{if true($bool2)}this should be excluded{endif}-end", "begin--end", true},
      {"begin-{if true($bool1)}{{$g1setting} = {$g1setting}{endif}-end",
       "begin-{$g1setting} = Hello-end", true},
      {"begin-{if true($missing1)}this should be excluded{endif}-end", "begin--end", true},
      {"begin-{if true($g1setting)}this should be excluded{endif}-end", "begin--end", true},
      {"begin-{if false($missing1)}kept{endif}-end", "begin-kept-end", true},
      {"{if true($padded)}a{endif}{if true($one)}b{endif}", "ab", true},
      {"begin-{if true($bool2)}this should be excluded{endif}{if true($bool1)}this should not be "
       "excluded{endif}-end",
       "begin-this should not be excluded-end", true},
      {"plain text } with a lone brace", "plain text } with a lone brace", true},
      {"", "", true},
      {"blah blah blah {{$not a key}", "blah blah blah {$not a key}", true},
      {"trailing {", "trailing ", true},
      {"open {$g1setting", "open Hello", true},
      {"{if true($bool2)}dropped {$unknownKey} too", "", true},
      {"blah blah blah{$missingKey} ignored", "blah blah blah" + Error("Unknown key missingKey"),
       false},
      {"blah blah blah{incorrect!} ignored", "blah blah blah" + kInvalid, false},
      {"begin-{if banana($abcd)}", "begin-" + Error("Unknown test 'banana'"), false},
      {"begin-{endif}", "begin-" + Error("endif without matching if"), false},
      {"{if true($bool1)}a{if true($bool1)}b{endif}",
       "a" + Error("Nested ifs are not currently supported"), false},
      {"x{$}", "x" + Error("Unknown key "), false},
      {"x{}", "x" + kInvalid, false},
      {"x{ $g1setting}", "x" + kInvalid, false},
      {"x{endif }", "x" + kInvalid, false},
      {"x{if true ($bool1)}", "x" + Error("Unknown test 'true '"), false},
      {"x{if true( $bool1)}y{endif}", "xy", true},
      {"x{if true($bool1 )}", "x" + Error("Unknown key bool1 "), false},
      {"x{$g1\nsetting}", "x" + kInvalid, false},
      {"{if true($bool2)}x{nonsense}", kInvalid, false},
  };
  const TemplateProcessor processor(kKeyMap, nullptr);
  const core::IniFile settings = Ini(kSettings);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(processor.Process(in, out, settings), c.result);
    EXPECT_EQ(out.str(), c.output);
  }
}

TEST(TemplateProcessorTest, CopiesLongTextAndStopsReadingAtAnError) {
  const TemplateProcessor processor(kKeyMap, nullptr);
  const std::string long_text(5000, 'x');
  std::istringstream in(long_text + "{$g2other}" + long_text + "{bad}rest");
  std::ostringstream out;
  EXPECT_FALSE(processor.Process(in, out, Ini(kSettings)));
  EXPECT_EQ(out.str(), long_text + "42" + long_text + kInvalid);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "rest");
}

TEST(TemplateProcessorTest, EscapesValuesThroughTheTransformerAndReportsItsGroups) {
  ValueTransformerManager transformers;
  const TemplateProcessor processor({{"value", "[g]v"}, {"all", "[Events/*]x"}},
                                    transformers.GetValueTransformer("xml"));
  core::IniFile settings;
  settings.SetValue("g", "v", "<e a = \"value\"/>");
  std::istringstream in("<value>{$value}</value>");
  std::ostringstream out;
  EXPECT_TRUE(processor.Process(in, out, settings));
  EXPECT_EQ(out.str(), "<value>&lt;e a = &quot;value&quot;/&gt;</value>");
  const auto groups = processor.Groups();
  EXPECT_EQ(groups.GetNames(), GroupNameCollection{"g"});
  EXPECT_EQ(groups.GetPatterns(), GroupNameCollection{"Events/*"});
}

TEST(TemplateProcessorTest, RefusesAMalformedLocator) {
  try {
    TemplateProcessor processor({{"k", "no brackets"}}, nullptr);
    FAIL() << "constructed";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to parse 'no brackets' as a SettingLocator");
  }
}

}  // namespace
}  // namespace tavik::settings::server
