#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "CastrelTestSupport.h"
#include "castrel/events/TimeManager.h"

namespace castrel::events {
namespace {

using castrel::testing::LogRecorder;
namespace fs = std::filesystem;

std::string Target(const std::string& link) {
  char buffer[256];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// The real link under the /etc overlay inside scripts/isolate, else a link in
// a temporary directory.
std::string LinkPath(const castrel::testing::TempDir& dir) {
  const char* etc = getenv("TAVIK_ISOLATE_ETC_OVERLAY");
  return etc != nullptr && std::string(etc) == "1" ? TimeManager::kLocalTime : dir / "localtime";
}

TEST(TimeManagerTest, PointsTheLocalTimeLinkAtTheOffsetsZone) {
  castrel::testing::TempDir dir;
  const std::string link = LinkPath(dir);
  const std::string zones = std::string(TimeManager::kZoneDirectory) + "/Greenwich/GMT";
  TimeManager manager(nullptr, link);
  const struct {
    const char* value;
    std::string target;  // empty: unchanged
  } kCases[] = {
      {"0,0,0", zones},
      {"-1,60,300", zones + "-4"},
      {"1,60,300", zones + "-5"},
      {"0,0,-330", zones + "+5.5"},
      {"0,0,-765", zones + "+12.75"},
      {"0,0,-720,extra", zones + "+12"},
      {"0,0,45", ""},
      {"0,30,300", ""},
      {"x,0,300", ""},
      {"0,0", ""},
      {"0,0,", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const std::string before = Target(link);
    LogRecorder log;
    manager.HandleSYS_CFG_TzInfo(c.value);
    EXPECT_EQ(Target(link), c.target.empty() ? before : c.target);
    if (c.target.empty() && std::string(c.value).size() > 4) {
      EXPECT_TRUE(log.Contains("TzInfo invalid, not resetting timezone"));
    }
  }
  {
    LogRecorder log;
    manager.HandleSYS_CFG_TzInfo("0,0");
    EXPECT_EQ(log.At(tavik::core::Logger::kError),
              (std::vector<std::string>{"Unknown format for SYS_CFG_TzInfo. Expected "
                                        "'DST,DST_OFFSET,TZ_OFFSET' but got '0,0'"}));
    EXPECT_FALSE(log.Contains("TzInfo invalid"));
  }
  {
    // The same zone again: nothing changes, no INFORMATION line.
    LogRecorder log;
    manager.HandleSYS_CFG_TzInfo("0,0,-720");
    EXPECT_FALSE(log.Contains("timezone update"));
  }
  {
    // Every problem of a value is logged.
    LogRecorder log;
    manager.HandleSYS_CFG_TzInfo("a,30,45");
    EXPECT_EQ(log.At(tavik::core::Logger::kError).size(), 3u);
  }
  EXPECT_TRUE(manager.HandleSYS_CFG("SYS_CFG_TzInfo", "0,0,0"));
  EXPECT_EQ(Target(link), zones);
  EXPECT_FALSE(manager.HandleSYS_CFG("SYS_CFG_UPnPRenewal", "900"));
}

TEST(TimeManagerTest, AFailedReplacementKeepsTheOldLink) {
  castrel::testing::TempDir dir;
  const std::string link = dir / "sub/localtime";
  fs::create_directories(dir / "sub");
  TimeManager manager(nullptr, link);
  manager.HandleSYS_CFG_TzInfo("0,0,300");
  const std::string before = Target(link);
  ASSERT_FALSE(before.empty());
  // A folder nobody can write into any more, not even root: a file in the
  // way of the temporary link's name.
  fs::create_directory(link + ".new." + std::to_string(getpid()));
  fs::create_directory(link + ".new." + std::to_string(getpid()) + "/x");
  LogRecorder log;
  manager.HandleSYS_CFG_TzInfo("0,0,-60");
  EXPECT_TRUE(log.Contains("could not update timezone file"));
  EXPECT_EQ(Target(link), before);
}

TEST(TimeManagerTest, TheNtpRequestHasItsKeysInOrder) {
  EXPECT_EQ(TimeManager::NtpRequest("192.0.2.1"),
            "{\"[NTP]Enabled\":true,\"[NTP/Manual]Enabled\":true,\"[NTP/IPv4/DHCP]Enabled\":false,"
            "\"[NTP/IPv6/DHCP]Enabled\":false,\"[NTP/IPv6/Discovery]Enabled\":false,"
            "\"[NTP/Manual]Servers\":[\"192.0.2.1\"]}");
  EXPECT_NE(TimeManager::NtpRequest("a\"b\\c\n").find("[\"a\\\"b\\\\c\\u000a\"]"),
            std::string::npos);
}

TEST(TimeManagerTest, TzInfoOffsetsAtTheEndsOfTheIntRangeDoNotOverflow) {
  const TimeManager::TzInfo info = TimeManager::ParseTzInfo("-1,60,-2147483640");
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.minutes, -2147483700LL);
  EXPECT_TRUE(info.errors.empty());
}

TEST(TimeManagerTest, AnNtpAddressThatIsNotUtf8IsRefusedBeforeItIsSent) {
  const struct {
    const char* text;
    bool utf8;
  } kCases[] = {
      {"192.0.2.1", true},         {"ntp.\xc3\xa9xample.org", true},
      {"\xf4\x8f\xbf\xbf", true},  {"a\xff.b", false},
      {"\xc0\xaf", false},         {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TimeManager::IsUtf8(c.text), c.utf8) << c.text;
  }
  // No networking client: sending would fail the test.
  TimeManager manager(nullptr, "/nonexistent/localtime");
  LogRecorder log;
  manager.HandleSYS_CFG_NtpAddr("192.0.2.\xff");
  EXPECT_TRUE(log.Contains("SYS_CFG_NtpAddr is not UTF-8 text; NTP server left unchanged"));
}

}  // namespace
}  // namespace castrel::events
