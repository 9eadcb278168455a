// Frame and error dumps as they reach the system log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFrames.h"
#include "vcp2/message/vcp2_message.h"
#include "vmark/core/Logging.h"

namespace {

using vcp2::test::FrameOf;
using vmark::core::_vmark_core_logCookie;
using vmark::test::TakeCapturedLines;

// System output at priority 7 with debug active: local0 (128) + 8.
constexpr int kDebug = 7 + 128 + 8;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cookie_.updateSettings(nullptr, 7, 9, 9);
    TakeCapturedLines();
  }

  std::vector<std::string> Texts(int priority) {
    std::vector<std::string> texts;
    for (const auto& line : TakeCapturedLines()) {
      EXPECT_EQ(line.priority, priority) << line.text;
      EXPECT_EQ(line.ident, "vcp2-log-test");
      texts.push_back(line.text);
    }
    return texts;
  }

  _vmark_core_logCookie cookie_{"vcp2-log-test", false};
};

const std::string k22Zero = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
const std::string k16Zero = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

TEST_F(LogTest, DumpsEachTypeOfFrame) {
  const struct {
    std::string name;
    vcp2::test::Bytes head;
    std::vector<std::string> tail;  // the lines after the uuid
  } kCases[] = {
      {"command",
       {0x01, 0x00, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x21, 0x02, 0x01},
       {"route.type:                      COMMAND", "cre.c.opcode:                    0x21",
        "cre.c.payload:                   02 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 "}},
      {"error response",
       {0x01, 0x00, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x01, 0x01, 0x02, 0x01, 0x08, 0x00, 0x03},
       {"route.type:                      RESPONSE", "cre.r.error:                     1",
        "cre.r.pei.ei.peripheral_address: 0x0102", "cre.r.pei.ei.id:                 0x0008",
        "cre.r.pei.ei.payload:            03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "}},
      {"event",
       {0x01, 0x00, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x02, 0x20},
       {"route.type:                      EVENT", "cre.e.id:                        0x20",
        "cre.e.payload:                   " + k22Zero}},
      {"unknown type",
       {0x01, 0x00, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x07, 0x33},
       {"route.type:                      UNKNOWN (7)", "cre.unknown.opcode:              0x33",
        "cre.unknown.payload:             " + k22Zero}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const vcp2_message frame = FrameOf(c.head);
    vcp2_log_message(&cookie_, VCP2_LOG_PRIORITY_DEBUG, &frame);
    std::vector<std::string> expected = {"raw bytes:"};
    std::string raw;
    for (std::size_t i = 0; i < 16; ++i) {
      char item[4];
      std::snprintf(item, sizeof item, "%02X ", i < c.head.size() ? c.head[i] : 0);
      raw += item;
    }
    expected.push_back(raw);
    expected.push_back(k16Zero);
    expected.push_back("route.application_address:       0x0001");
    expected.push_back("route.peripheral_address:        0x0102");
    expected.push_back("route.uuid:                      0x0A0B0C0D");
    for (const auto& line : c.tail) {
      expected.push_back(line);
    }
    EXPECT_EQ(Texts(kDebug), expected);
  }
}

TEST_F(LogTest, SuccessResponseShowsItsPayload) {
  const vcp2_message frame = FrameOf({0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xAB});
  vcp2_log_message(&cookie_, VCP2_LOG_PRIORITY_DEBUG, &frame);
  const auto texts = Texts(kDebug);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[7], "cre.r.error:                     0");
  EXPECT_EQ(texts[8],
            "cre.r.pei.payload:               AB 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 ");
}

TEST_F(LogTest, DumpsAnErrorRecord) {
  vcp2_error_common_error record{};
  record.error_peripheral_address = 0x0012;
  record.id = 0x0021;
  record.data.payload[0] = 0xFE;
  record.data.payload[17] = 0x01;
  vcp2_log_error(&cookie_, VCP2_LOG_PRIORITY_DEBUG, &record);
  EXPECT_EQ(
      Texts(kDebug),
      (std::vector<std::string>{
          "error.common_api_version:        0.19", "error.protocol_version:          0.19",
          "error.peripheral_address:        0x0012", "error.id:                        0x0021",
          "error.payload:                   FE 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 01 "}));
}

TEST_F(LogTest, NothingForNullOrInactivePriority) {
  const vcp2_message frame = FrameOf({0, 0, 1});
  vcp2_error_common_error record{};
  vcp2_log_message(&cookie_, VCP2_LOG_PRIORITY_DEBUG, nullptr);
  vcp2_log_error(&cookie_, VCP2_LOG_PRIORITY_DEBUG, nullptr);
  vcp2_log_message(nullptr, VCP2_LOG_PRIORITY_ERR, &frame);
  EXPECT_EQ(vcp2_log(nullptr, VCP2_LOG_PRIORITY_ERR, "%s", "dropped"), 0);

  cookie_.updateSettings(nullptr, 3, 9, 9);
  vcp2_log_message(&cookie_, VCP2_LOG_PRIORITY_DEBUG, &frame);
  vcp2_log_error(&cookie_, VCP2_LOG_PRIORITY_INFO, &record);
  vcp2_log(&cookie_, VCP2_LOG_PRIORITY_WARNING, "%s", "dropped");
  EXPECT_TRUE(TakeCapturedLines().empty());
  EXPECT_FALSE(vcp2_logging_is_priority_active(&cookie_, VCP2_LOG_PRIORITY_DEBUG));
  EXPECT_TRUE(vcp2_logging_is_priority_active(&cookie_, VCP2_LOG_PRIORITY_ERR));
  EXPECT_FALSE(vcp2_logging_is_priority_active(nullptr, VCP2_LOG_PRIORITY_ERR));
}

TEST_F(LogTest, PrioritiesAboveInfoAreLoggedAsDebug) {
  const struct {
    int given;
    int syslog;
  } kCases[] = {{3, 3 + 128 + 8}, {6, 6 + 128 + 8}, {7, kDebug}, {9, kDebug}, {200, kDebug}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(vcp2_log(&cookie_, static_cast<vcp2_log_priority>(c.given), "value %d", 42), 0);
    EXPECT_EQ(Texts(c.syslog), std::vector<std::string>{"value 42"});
  }
  const vcp2_message frame = FrameOf({0, 0, 1, 0, 0, 0, 0, 0, 2});
  vcp2_log_message(&cookie_, static_cast<vcp2_log_priority>(9), &frame);
  EXPECT_EQ(Texts(kDebug).size(), 9u);
}

}  // namespace
