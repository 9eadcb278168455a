#include "tavik/vorlan/onvif/IPAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "soapH.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {
namespace {

TEST(IPAddressTest, TheTextsFamilyPicksTheField) {
  struct soap* soap = soap_new();
  {
    SoapContext context(soap);
    const struct {
      const char* text;
      const char* thrown;  // null: a record
      tt__IPType type;
    } kCases[] = {
        {"ff02::c", nullptr, tt__IPType__IPv6},
        {"2001:db8::1", nullptr, tt__IPType__IPv6},
        {"239.0.0.1", nullptr, tt__IPType__IPv4},
        {"10.1.2.3", nullptr, tt__IPType__IPv4},
        {"camera.local", "bad IP address", tt__IPType__IPv4},
        {"239.0.0.256", "bad IP address", tt__IPType__IPv4},
        {"[ff02::c]", "bad IP address", tt__IPType__IPv4},
        {"", "bad IP address", tt__IPType__IPv4},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.text);
      try {
        const tt__IPAddress* record = IPAddress::CreateIPAddress(&context, c.text);
        ASSERT_EQ(c.thrown, nullptr);
        EXPECT_EQ(record->Type, c.type);
        const char* held = c.type == tt__IPType__IPv6 ? record->IPv6Address : record->IPv4Address;
        const char* other = c.type == tt__IPType__IPv6 ? record->IPv4Address : record->IPv6Address;
        ASSERT_NE(held, nullptr);
        EXPECT_STREQ(held, c.text);
        EXPECT_EQ(other, nullptr);
      } catch (const char* text) {
        ASSERT_NE(c.thrown, nullptr) << text;
        EXPECT_STREQ(text, c.thrown);
      }
    }
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

}  // namespace
}  // namespace tavik::vorlan::onvif
