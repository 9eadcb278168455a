#include "tavik/platform/clock/SystemClock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavik::platform::clock {
namespace {

// Every test here writes the clock file: the machine's clock is never set.
class SystemClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/clock-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/clock";
    setenv(kClockFileVariable, file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kClockFileVariable);
    std::filesystem::remove_all(dir_);
  }
  std::string Read() const {
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::string file_;
};

TEST_F(SystemClockTest, WritesTheUtcTimeAndReplacesTheLastOne) {
  const struct {
    timeval time;
    const char* text;
  } kCases[] = {
      {{0, 0}, "1970-01-01T00:00:00.000000Z\n"},
      {{1299024000, 5}, "2011-03-02T00:00:00.000005Z\n"},
      {{4102444799, 999999}, "2099-12-31T23:59:59.999999Z\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(SetSystemClock(c.time), 0);
    EXPECT_EQ(Read(), c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(file_ + ".new"));
}

TEST_F(SystemClockTest, FileThatCannotBeWrittenFailsTheCall) {
  setenv(kClockFileVariable, (dir_ + "/missing/clock").c_str(), 1);
  errno = 0;
  EXPECT_EQ(SetSystemClock({1000, 0}), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SystemClockTest, MicrosecondsOutOfRangeAreRefused) {
  for (long usec : {-1L, 1000000L}) {
    errno = 0;
    EXPECT_EQ(SetSystemClock({1000, usec}), -1) << usec;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
}  // namespace tavik::platform::clock
