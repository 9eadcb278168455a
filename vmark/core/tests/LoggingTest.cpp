#include "vmark/core/Logging.h"

#include <gtest/gtest.h>

namespace {

using vmark::core::_vmark_core_logCookie;

TEST(LoggingTest, FilterGivesFacilityOfThePassingOutputs) {
  const struct {
    unsigned system, console, debug;
    int priority;
    int expected;  // syslog value, or -1 when not written
  } kCases[] = {
      // Defaults: system to error only.
      {3, 9, 9, 3, 139},          {3, 9, 9, 0, 128 + 8},      {3, 9, 9, 4, -1},
      {4, 6, 9, 4, 156},          {4, 6, 9, 6, 150},          {4, 6, 9, 7, -1},
      {7, 7, 7, 7, 7 + 128 + 56}, {9, 9, 7, 5, 5 + 128 + 32}, {9, 9, 9, 0, -1},
      {9, 9, 9, 8, 129},  // audit always
      {0, 0, 0, 9, -1},   // not set: never written
      {7, 7, 7, -1, -1},          {7, 7, 7, 10, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.system << "/" << c.console << "/" << c.debug << " priority " << c.priority);
    _vmark_core_logCookie cookie("logging-test", false);
    cookie.updateSettings(nullptr, c.system, c.console, c.debug);
    int value = -1;
    const bool written =
        cookie.testAndGetSyslogPriority(static_cast<vmark_core_log_priority>(c.priority), &value);
    EXPECT_EQ(written, c.expected >= 0);
    if (c.expected >= 0) {
      EXPECT_EQ(value, c.expected);
    }

    int active = -1;
    EXPECT_EQ(vmark_core_logging_is_priority_active(
                  &cookie, static_cast<vmark_core_log_priority>(c.priority), &active),
              VMARK_CORE_STATUS_NO_ERROR);
    EXPECT_EQ(active, c.expected >= 0 ? 1 : 0);
  }
}

TEST(LoggingTest, LevelsFollowOnlyTheirOwnApplicationTag) {
  _vmark_core_logCookie cookie("camera-app", false);
  cookie.updateSettings("other-app", 7, 7, 7);
  EXPECT_FALSE(cookie.testAndGetSyslogPriority(VMARK_CORE_LOG_PRIORITY_DEBUG, nullptr));
  cookie.updateSettings("camera-app", 7, 9, 9);
  EXPECT_TRUE(cookie.testAndGetSyslogPriority(VMARK_CORE_LOG_PRIORITY_DEBUG, nullptr));
  cookie.updateSettings(nullptr, 9, 9, 9);
  EXPECT_FALSE(cookie.testAndGetSyslogPriority(VMARK_CORE_LOG_PRIORITY_EMERG, nullptr));
}

TEST(LoggingTest, FlatFunctionsCheckTheirArguments) {
  void* cookie = reinterpret_cast<void*>(1);
  EXPECT_EQ(vmark_core_logging_init(nullptr, &cookie), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_logging_init("x", nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  ASSERT_EQ(vmark_core_logging_init("logging-test", &cookie), VMARK_CORE_STATUS_NO_ERROR);
  ASSERT_NE(cookie, nullptr);

  int active = 7;
  EXPECT_EQ(vmark_core_logging_is_priority_active(nullptr, VMARK_CORE_LOG_PRIORITY_ERR, &active),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(active, 7);  // untouched without a cookie
  EXPECT_EQ(vmark_core_logging_is_priority_active(cookie, VMARK_CORE_LOG_PRIORITY_ERR, nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_core_logging_log(nullptr, VMARK_CORE_LOG_PRIORITY_ERR, "%s", "dropped"),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_logging_log(cookie, VMARK_CORE_LOG_PRIORITY_ERR, nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  // An inactive priority is accepted and written nowhere.
  EXPECT_EQ(vmark_core_logging_log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "%d", 1),
            VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_logging_deinit(cookie), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(vmark_core_logging_deinit(nullptr), VMARK_CORE_STATUS_NO_ERROR);
}

}  // namespace
