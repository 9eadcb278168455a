#include "tavik/stl/DelimitedStreamBuf.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

namespace tavik::stl {
namespace {

std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DelimitedStreamBufTest, HandsOutTextUpToTheDelimiterLine) {
  const struct {
    const char* name;
    std::string source;
    std::string expected;
    std::string rest;  // What the source still holds afterwards.
  } kCases[] = {
      {"stops at delimiter", "a=1\n.\nb=2\n", "a=1\n", "b=2\n"},
      {"delimiter with CR LF", "a=1\r\n.\r\nb=2\r\n", "a=1\n", "b=2\r\n"},
      {"no delimiter", "a=1\nb=2\n", "a=1\nb=2\n", ""},
      {"last line without line feed", "a=1\nb=2", "a=1\nb=2", ""},
      {"empty line does not end input", "a\n\nb\n.\nc", "a\n\nb\n", "c"},
      {"delimiter first", ".\nrest\n", "", "rest\n"},
      {"delimiter is the last line without line feed", "a\n.", "a\n", ""},
      {"longer line is not the delimiter", "..\n.x\n x\n.\n", "..\n.x\n x\n", ""},
      {"empty source", "", "", ""},
      {"byte 0xFF is a character", "\xff\xfe\n.\n", "\xff\xfe\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::istringstream source(c.source);
    DelimitedIstream in(&source, ".");
    EXPECT_EQ(ReadAll(in), c.expected);
    EXPECT_EQ(ReadAll(source), c.rest);
  }
}

TEST(DelimitedStreamBufTest, KeepsReportingEndAfterTheDelimiter) {
  std::istringstream source("x\n.\ny\n");
  DelimitedIstream in(&source, ".");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "x");
  EXPECT_FALSE(std::getline(in, line));
  in.clear();
  EXPECT_FALSE(std::getline(in, line));
  // The source was not read past the delimiter line's line feed.
  EXPECT_EQ(source.tellg(), std::streampos(4));
}

TEST(DelimitedStreamBufTest, ComparesLongLinesPieceByPiece) {
  // A line of 511 characters followed by "." would only match if compared
  // piece by piece; a line that merely starts with the delimiter never does.
  const std::string long_line(600, 'z');
  std::istringstream source(long_line + "\n" + std::string(511, 'q') + ".\nafter\n");
  DelimitedIstream in(&source, ".");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, long_line);
  // 511 q's form one piece; the rest of that line is handed out together with
  // its next character, so "." alone never stands as a piece here.
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, std::string(511, 'q') + ".");
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "after");
}

// The tail piece of a long line is not a line of its own: it must not end
// the input (a value of 512 characters ending in "." would otherwise cut an
// INI body short and leave the rest to be read as protocol lines).
TEST(DelimitedStreamBufTest, TailOfLongLineNeverEndsInput) {
  const struct {
    std::string line;
    const char* delimiter;
  } kCases[] = {
      {std::string(512, 'v') + ".", "."},
      {std::string(1024, 'v') + ".", "."},
      {std::string(511, 'a') + "x" + std::string(511, 'd'), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line.size());
    const std::string delimiter = c.delimiter ? c.delimiter : std::string(511, 'd');
    std::istringstream source(c.line + "\n.\nrest\n");
    DelimitedIstream in(&source, delimiter.c_str());
    const std::string body = ReadAll(in);
    if (c.delimiter != nullptr) {
      EXPECT_EQ(body, c.line + "\n");
      EXPECT_TRUE(in.DelimiterRead());
      EXPECT_EQ(ReadAll(source), "rest\n");
    } else {
      EXPECT_EQ(body, c.line + "\n.\nrest\n");
      EXPECT_FALSE(in.DelimiterRead());
    }
  }
}

// A carriage return ending a line at any length is dropped before its line
// feed, also where it falls just after a full piece.
TEST(DelimitedStreamBufTest, DropsCarriageReturnAtEveryLineLength) {
  for (std::size_t n : {1u, 510u, 511u, 512u, 1022u, 1023u}) {
    SCOPED_TRACE(n);
    const std::string line(n, 'w');
    std::istringstream source(line + "\r\n.\r\nrest\n");
    DelimitedIstream in(&source, ".");
    EXPECT_EQ(ReadAll(in), line + "\n");
    EXPECT_TRUE(in.DelimiterRead());
    EXPECT_EQ(ReadAll(source), "rest\n");
  }
}

// A carriage return that falls at a piece boundary inside a line is text.
TEST(DelimitedStreamBufTest, KeepsCarriageReturnInsideLongLine) {
  const std::string line = std::string(510, 'a') + "\rb";
  std::istringstream source(line + "\r\n.\n");
  DelimitedIstream in(&source, ".");
  EXPECT_EQ(ReadAll(in), line + "\n");
}

TEST(DelimitedStreamBufTest, ReadsIniBodyLineByLine) {
  std::istringstream source("[g]\r\nk=v\r\n\r\n.\r\nnext request\n");
  DelimitedIstream in(&source, ".");
  std::string line;
  std::string joined;
  while (std::getline(in, line)) {
    joined += line + "|";
  }
  EXPECT_EQ(joined, "[g]|k=v||");
  std::getline(source, line);
  EXPECT_EQ(line, "next request");
}

}  // namespace
}  // namespace tavik::stl
