#include "analytics/Trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace analytics {
namespace {

std::string Captured(const std::function<void()>& print) {
  ::testing::internal::CaptureStdout();
  print();
  return ::testing::internal::GetCapturedStdout();
}

TEST(TraceTest, PrefixesOnlyWithFileAndPositiveLine) {
  EXPECT_EQ(Captured([] { Trace()("a %d\n", 1); }), "a 1\n");
  EXPECT_EQ(Captured([] { Trace("file.cpp", 0)("b\n"); }), "b\n");
  EXPECT_EQ(Captured([] { Trace("", 12)("c\n"); }), "c\n");
  EXPECT_EQ(Captured([] { Trace("file.cpp", 12)("d %s\n", "x"); }), "[file.cpp, 12] d x\n");
}

TEST(TraceTest, PrintsLevelsUpToThree) {
  const struct {
    int level;
    bool printed;
  } kCases[] = {{0, true}, {3, true}, {4, false}, {-1, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(Captured([&] { Trace()(c.level, "x"); }), c.printed ? "x" : "");
  }
}

TEST(TraceTest, CutsMessagesAt1023Characters) {
  const std::string long_text(5000, 'y');
  EXPECT_EQ(Captured([&] { Trace()("%s", long_text.c_str()); }), std::string(1023, 'y'));
  // Outside text with conversions stays an argument.
  EXPECT_EQ(Captured([] { Trace()("%s", "%n%s"); }), "%n%s");
}

}  // namespace
}  // namespace analytics
