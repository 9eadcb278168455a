#include "tavik/hadrel/EventText.h"

#include <gtest/gtest.h>

namespace tavik::hadrel {
namespace {

TEST(EventTextTest, EscapesOnlyPercentAndLineBreaks) {
  const struct {
    std::string text;
    std::string escaped;
  } kCases[] = {
      {"", ""},
      {"plain = text [x] . \t", "plain = text [x] . \t"},
      {"100%", "100%25"},
      {"a\nb\r\nc", "a%0Ab%0D%0Ac"},
      {"%0A", "%250A"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(EscapeEventText(c.text), c.escaped);
    EXPECT_EQ(UnescapeEventText(c.escaped), c.text);
  }
}

TEST(EventTextTest, DecodesHexEscapesAndKeepsBrokenOnes) {
  const struct {
    std::string text;
    std::string decoded;
  } kCases[] = {
      // A shell writes these as they are.
      {"%0a%0D%25", "\n\r%"}, {"%41%7e", "A~"}, {"50%", "50%"},   {"%2", "%2"},
      {"%zz%", "%zz%"},       {"%%41", "%A"},   {"%2%41", "%2A"}, {"%G0", "%G0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UnescapeEventText(c.text), c.decoded);
  }
}

TEST(EventTextTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<char>(i));
    all += "%";
  }
  const std::string escaped = EscapeEventText(all);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(escaped.find('\r'), std::string::npos);
  EXPECT_EQ(UnescapeEventText(escaped), all);
}

}  // namespace
}  // namespace tavik::hadrel
