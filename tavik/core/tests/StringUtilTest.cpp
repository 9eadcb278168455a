#include "tavik/core/StringUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using Pieces = std::vector<std::string>;

TEST(StringUtilTest, SplitCutsAtEverySeparatorUpToTheLimit) {
  const struct {
    std::string s;
    std::string seps;
    unsigned max_parts;
    Pieces expected;
  } kCases[] = {
      {"a,b,,c", ",", StringUtil::kNoLimit, {"a", "b", "", "c"}},
      {"a,b,,c", ",", 2, {"a", "b,,c"}},
      {"a,b,,c", ",", 1, {"a,b,,c"}},
      {"a,b,,c", ",", 0, {}},
      {"", ",", StringUtil::kNoLimit, {""}},
      {"a,", ",", StringUtil::kNoLimit, {"a", ""}},
      {"a;b c", "; ", StringUtil::kNoLimit, {"a", "b", "c"}},
      {"x,x,y,z", ",", 3, {"x", "x", "y,z"}},
      {"abc", "", StringUtil::kNoLimit, {"abc"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s + " / " + c.seps + " / " + std::to_string(c.max_parts));
    EXPECT_EQ(StringUtil::Split(c.s, c.seps, c.max_parts), c.expected);
  }
  EXPECT_EQ(StringUtil::Split("a,b", ','), (Pieces{"a", "b"}));
  EXPECT_EQ(StringUtil::Split("a,b;c", ",;"), (Pieces{"a", "b", "c"}));

  Pieces out{"keep"};
  StringUtil::Split(out, "1 2", " ", 5);
  EXPECT_EQ(out, (Pieces{"keep", "1", "2"}));
}

TEST(StringUtilTest, SetSplitCountsOnlyNewPiecesAgainstTheLimit) {
  using Set = std::set<std::string>;
  EXPECT_EQ(StringUtil::SetSplit("x,x,y,z", ",", 3), (Set{"x", "y", "z"}));
  EXPECT_EQ(StringUtil::SetSplit("b,a,b", ','), (Set{"a", "b"}));
  EXPECT_EQ(StringUtil::SetSplit("x,y,z", ",", 2), (Set{"x", "y,z"}));
  EXPECT_EQ(StringUtil::SetSplit("x,y", ",", 0), Set{});
  // The rest of the string is inserted last, also when it is a repeat.
  EXPECT_EQ(StringUtil::SetSplit("x,y,x", ",", 3), (Set{"x", "y"}));
}

TEST(StringUtilTest, JoinPutsTheSeparatorOnlyBetweenItems) {
  EXPECT_EQ(StringUtil::Join(Pieces{"a"}, ','), "a");
  EXPECT_EQ(StringUtil::Join(Pieces{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(StringUtil::Join(Pieces{}, ','), "");
  EXPECT_EQ(StringUtil::Join(std::set<std::string>{"b", "a"}, '|'), "a|b");
  EXPECT_EQ(StringUtil::Join(std::set<std::string>{}, "--"), "");
}

TEST(StringUtilTest, StartsWithAndEndsWith) {
  EXPECT_TRUE(StringUtil::StartsWith("abc", ""));
  EXPECT_TRUE(StringUtil::StartsWith("abc", "ab"));
  EXPECT_FALSE(StringUtil::StartsWith("ab", "abc"));
  EXPECT_FALSE(StringUtil::StartsWith("abc", "b"));
  EXPECT_TRUE(StringUtil::EndsWith("abc", "bc"));
  EXPECT_TRUE(StringUtil::EndsWith("abc", ""));
  EXPECT_FALSE(StringUtil::EndsWith("bc", "abc"));
  EXPECT_FALSE(StringUtil::EndsWith("abc", "ab"));
}

TEST(StringUtilTest, StripRemovesWhiteSpaceWithinTheRange) {
  const struct {
    std::string s;
    unsigned start;
    unsigned length;
    std::string expected;
  } kCases[] = {
      {"  a b \t\r\n", 0, StringUtil::kToEnd, "a b"},
      {"     ", 0, StringUtil::kToEnd, ""},
      {"", 0, StringUtil::kToEnd, ""},
      {std::string(" ab\0cd ", 7), 0, StringUtil::kToEnd, "ab"},
      {"xx  yy  zz", 2, 4, "yy"},
      {"abc", 3, StringUtil::kToEnd, ""},
      {"\v\fword\v\f", 0, StringUtil::kToEnd, "word"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StringUtil::Strip(c.s, c.start, c.length), c.expected);
  }
  EXPECT_EQ(testing::ExceptionText([] { StringUtil::Strip("abc", 4, 1); }),
            "StringUtil::Strip: pos out of range");
}

TEST(StringUtilTest, StripBetweenMarkers) {
  const struct {
    std::string s;
    std::string start;
    std::string end;
    std::string expected;
  } kCases[] = {
      {"key: < value > tail", "<", ">", "value"},
      {"a=1;b=2", "=", ";", "1"},
      {"  all  ", "", "", "all"},
      {"head: rest  ", ":", "", "rest"},
      {"text;", "", ";", "text"},
      {"no start", "<", ">", ""},
      {"<no end", "<", ">", ""},
      {"<>", "<", ">", ""},
      {">x", ">", ">", ""},
      {"a>b>c", "a", ">", ""},
      {"x<", "<", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s + " [" + c.start + "] [" + c.end + "]");
    EXPECT_EQ(StringUtil::Strip(c.s, c.start, c.end), c.expected);
  }
}

TEST(StringUtilTest, CaseConversionTouchesOnlyAsciiLetters) {
  std::string s = "aZ9\xc3\xa4-q";
  StringUtil::ToUpper(s);
  EXPECT_EQ(s, "AZ9\xc3\xa4-Q");
  StringUtil::ToLower(s);
  EXPECT_EQ(s, "az9\xc3\xa4-q");
}

TEST(StringUtilTest, ReplaceNeverSearchesInsertedText) {
  const struct {
    std::string s, from, to, expected;
  } kCases[] = {
      {"aaaa", "aa", "a", "aa"}, {"abc", "", "x", "abc"},    {"aXbX", "X", "XX", "aXXbXX"},
      {"abab", "ab", "", ""},    {"none", "z", "y", "none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s + " " + c.from + "->" + c.to);
    std::string s = c.s;
    StringUtil::Replace(s, c.from, c.to);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(StringUtilTest, EscapeReplacesCharactersFromTheTable) {
  std::string xml = "a<b & \"c\" 'd'>";
  StringUtil::EscapeForXml(xml);
  EXPECT_EQ(xml, "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");

  std::string s = "a,b,c";
  StringUtil::Escape(s, ',', "\\,");
  EXPECT_EQ(s, "a\\,b\\,c");

  std::string t = "ab";
  StringUtil::Escape(t, {{'a', "b"}, {'b', "a"}});
  EXPECT_EQ(t, "ba");
}

TEST(StringUtilTest, UrlDecodeDecodesPercentEscapesOnly) {
  const struct {
    std::string in, expected;
  } kCases[] = {
      {"a%20b", "a b"},   {"a+b", "a+b"}, {"%2Fpath%3Fq%3d1", "/path?q=1"},
      {"plain", "plain"}, {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    StringUtil::UrlDecode(s);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(StringUtilTest, MatchesPatternUsesShellWildcards) {
  EXPECT_TRUE(StringUtil::MatchesPattern("*.log", "app.log"));
  EXPECT_TRUE(StringUtil::MatchesPattern("a?c", "abc"));
  EXPECT_TRUE(StringUtil::MatchesPattern("[ab]x", "bx"));
  EXPECT_FALSE(StringUtil::MatchesPattern("*.log", "app.txt"));
  // No flags: '*' matches '/' and a leading dot.
  EXPECT_TRUE(StringUtil::MatchesPattern("*", "dir/.hidden"));
}

TEST(StringUtilTest, ToCStrGivesTheText) {
  const std::string s = "abc";
  EXPECT_STREQ(StringUtil::ToCStr(s, "??"), "abc");
}

TEST(StringUtilTest, TryParseUnsigned) {
  const struct {
    std::string text;
    bool ok;
    unsigned value;
  } kCases[] = {
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"31 ", true, 31},
      {" 42\t", true, 42},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {"-1", false, 0},
      {"0x", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"0xG", false, 0},
      {"1 2", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    unsigned out = 777;
    EXPECT_EQ(StringUtil::TryParse(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 777u);
  }
}

TEST(StringUtilTest, TryParseInt) {
  const struct {
    std::string text;
    bool ok;
    int value;
  } kCases[] = {
      {"-17", true, -17},
      {" +5 ", true, 5},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"0x1F", false, 0},
      {"1.5", false, 0},
      {"", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"7x", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    int out = 777;
    EXPECT_EQ(StringUtil::TryParse(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 777);
  }
}

TEST(StringUtilTest, TryParseBytes) {
  unsigned char u = 9;
  EXPECT_TRUE(StringUtil::TryParse("255", u));
  EXPECT_EQ(u, 255);
  EXPECT_FALSE(StringUtil::TryParse("256", u));
  EXPECT_FALSE(StringUtil::TryParse("0x10", u));
  EXPECT_FALSE(StringUtil::TryParse("-1", u));
  EXPECT_EQ(u, 255);

  signed char s = 9;
  EXPECT_TRUE(StringUtil::TryParse("-128", s));
  EXPECT_EQ(s, -128);
  EXPECT_TRUE(StringUtil::TryParse(" 127 ", s));
  EXPECT_EQ(s, 127);
  EXPECT_FALSE(StringUtil::TryParse("128", s));
  EXPECT_FALSE(StringUtil::TryParse("-129", s));
  EXPECT_EQ(s, 127);
}

TEST(StringUtilTest, TryParseDouble) {
  const struct {
    std::string text;
    bool ok;
    double value;
  } kCases[] = {
      {"1.5", true, 1.5}, {" -2e3 ", true, -2000}, {"+.25", true, 0.25}, {"7", true, 7},
      {"1e", false, 0},   {"abc", false, 0},       {"inf", false, 0},    {"nan", false, 0},
      {"0x10", false, 0}, {"1.5x", false, 0},      {"", false, 0},       {"1e999", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    double out = 777;
    EXPECT_EQ(StringUtil::TryParse(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 777);
  }
}

TEST(StringUtilTest, TryParseBool) {
  const struct {
    std::string text;
    bool ok;
    bool value;
  } kCases[] = {
      {" TRUE ", true, true},  {"1", true, true},    {"False", true, false}, {"0", true, false},
      {" Yes ", false, false}, {"on", false, false}, {"", false, false},     {"2", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    bool out = true;
    const bool before = out;
    EXPECT_EQ(StringUtil::TryParse(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : before);
  }
}

TEST(StringUtilTest, ToStringWritesBooleansAsWords) {
  EXPECT_EQ(StringUtil::ToString(true), "true");
  EXPECT_EQ(StringUtil::ToString(false), "false");
  EXPECT_EQ(StringUtil::ToString(-12), "-12");
  EXPECT_EQ(StringUtil::ToString(4000000000u), "4000000000");
  EXPECT_EQ(StringUtil::ToString(static_cast<unsigned short>(65535)), "65535");
}

TEST(StringUtilTest, ReadToEndAppendsEveryByte) {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 7);
  }
  std::istringstream in(data);
  std::string out = "prefix";
  StringUtil::ReadToEnd(in, out);
  EXPECT_EQ(out, "prefix" + data);
}

TEST(StringUtilTest, ReadTextFileReadsTheWholeFileOrThrows) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("stringutil-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "f.txt").string();
  {
    std::ofstream f(path, std::ios::binary);
    f << "line 1\nline 2\n" << std::string(300, 'x');
  }
  EXPECT_EQ(StringUtil::ReadTextFile(path), "line 1\nline 2\n" + std::string(300, 'x'));
  const std::string missing = (dir / "missing").string();
  EXPECT_EQ(testing::ExceptionText([&] { StringUtil::ReadTextFile(missing); }),
            "File '" + missing + "' does not exist");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavik::core
