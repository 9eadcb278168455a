#include "VantrelNtpJson.h"

#include <gtest/gtest.h>

#include <string>

#include "json/elements.h"

namespace tavik::vorlan {
namespace {

TEST(VantrelNtpJsonTest, SetRequestIsCompactAndEscapesTheAddress) {
  const struct {
    const char* address;
    std::string expected;
  } kCases[] = {
      {nullptr, R"({"[NTP]Enabled":false})"},
      {"", R"({"[NTP]Enabled":false})"},
      {"192.0.2.1",
       R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/IPv4/DHCP]Enabled":false,)"
       R"("[NTP/IPv6/DHCP]Enabled":false,"[NTP/IPv6/Discovery]Enabled":false,)"
       R"("[NTP/Manual]Servers":["192.0.2.1"]})"},
      {"a\"b\\c\n",
       R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/IPv4/DHCP]Enabled":false,)"
       R"("[NTP/IPv6/DHCP]Enabled":false,"[NTP/IPv6/Discovery]Enabled":false,)"
       R"("[NTP/Manual]Servers":["a\"b\\c\n"]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address ? c.address : "(null)");
    EXPECT_EQ(VantrelNtpSetRequest(c.address), c.expected);
  }
}

TEST(VantrelNtpJsonTest, AddressOnlyWhenBothFlagsAndAServer) {
  const struct {
    const char* answer;
    const char* expected;
  } kCases[] = {
      {R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/Manual]Servers":["a","b"]})", "a"},
      {R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":false,"[NTP/Manual]Servers":["a"]})", ""},
      {R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/Manual]Servers":[]})", ""},
      // Members not needed are not read.
      {R"({"[NTP]Enabled":false})", ""},
      {R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":false})", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(VantrelNtpAddressFromAnswer(c.answer), c.expected);
  }
}

TEST(VantrelNtpJsonTest, MalformedAnswersThrow) {
  for (const char* answer :
       {"", "[]", "not json", R"({"[NTP]Enabled":"true"})", R"({"[NTP/Manual]Enabled":true})",
        R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true})",
        R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/Manual]Servers":"a"})",
        R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/Manual]Servers":[1]})"}) {
    SCOPED_TRACE(answer);
    EXPECT_THROW(VantrelNtpAddressFromAnswer(answer), json::Exception);
  }
}

TEST(VantrelNtpJsonTest, OnlyABooleanTrueSuccessSucceeds) {
  const struct {
    const char* answer;
    bool expected;
  } kCases[] = {
      {R"({"success":true})", true},
      {R"({"success":true,"errors":[]})", true},
      {R"({"success":false})", false},
      {R"({"success":"true"})", false},
      {R"({"success":1})", false},
      {R"({"errors":[]})", false},
      {"[true]", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(VantrelSetSucceeded(c.answer), c.expected);
  }
}

}  // namespace
}  // namespace tavik::vorlan
