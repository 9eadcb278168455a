#include "VantrelSnmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Text(std::initializer_list<oid> name) {
  std::vector<oid> v(name);
  char* text = nullptr;
  char* out = VantrelSnmpOid::OidString(v.data(), v.size(), &text);
  EXPECT_EQ(out, text);
  std::string s(text);
  free(text);
  return s;
}

TEST(VantrelSnmpOidTest, WritesLeadingDots) {
  EXPECT_EQ(Text({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}), ".1.3.6.1.6.3.1.1.4.1.0");
  EXPECT_EQ(Text({4294967295u}), ".4294967295");
  EXPECT_EQ(Text({}), "");
  char* text = nullptr;
  VantrelSnmpOid::OidString(VantrelSnmpOid::oid_temperature, 11, &text);
  EXPECT_STREQ(text, ".1.3.6.1.4.1.32473.1.1.7.0");
  free(text);
}

TEST(VantrelSnmpTrimTest, StripsOnlyTheEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SIM-4100\n", "SIM-4100"}, {" \t a b \n\n", "a b"}, {" \n\t ", ""}, {"", ""}, {"x", "x"}};
  for (const Case& c : cases)
    EXPECT_EQ(trim(c.in, " \t\n"), c.out) << c.in;
}

TEST(VantrelSnmpTableTest, RegistrationOrderAndSensorFlags) {
  ASSERT_EQ(vantrelSnmpScalarCount, 50u);
  EXPECT_STREQ(vantrelSnmpScalars[0].name, "modelNumber");
  EXPECT_STREQ(vantrelSnmpScalars[6].name, "temperature");
  EXPECT_STREQ(vantrelSnmpScalars[7].name, "power");
  EXPECT_STREQ(vantrelSnmpScalars[8].name, "voltage");
  EXPECT_STREQ(vantrelSnmpScalars[16].name, "rangeMaximumPreset");
  EXPECT_STREQ(vantrelSnmpScalars[35].name, "positionPan");
  EXPECT_STREQ(vantrelSnmpScalars[40].name, "systemCameraFeatureControl");
  EXPECT_STREQ(vantrelSnmpScalars[46].name, "alarmStatus");
  EXPECT_STREQ(vantrelSnmpScalars[49].name, "outputControl");
  for (size_t i = 0; i < vantrelSnmpScalarCount; ++i) {
    const VantrelSnmpScalar& s = vantrelSnmpScalars[i];
    EXPECT_EQ(s.enabled, i < 6 || i > 8) << s.name;
    // Enterprise scalars 11 sub-identifiers, NTCIP scalars 13, module cells 15.
    EXPECT_TRUE(s.oidLength == 11 || s.oidLength == 13 || s.oidLength == 15) << s.name;
  }
  // Without providers no sensor is present.
  enable_sensor_scalars(vantrelSnmpScalars, vantrelSnmpScalarCount);
  for (size_t i = 6; i <= 8; ++i)
    EXPECT_FALSE(vantrelSnmpScalars[i].enabled);
}

TEST(VantrelSnmpLensTest, ScaleValuesTruncatesToItsAbsoluteValue) {
  const struct {
    uint32_t value, in_min, in_max, out_min, out_max;
    int result;
  } kCases[] = {
      {0, 0, 65535, 1000, 30000, 1000},        {65535, 0, 65535, 1000, 30000, 30000},
      {32767, 0, 65535, 1000, 30000, 15499},   {30000, 1000, 30000, 0, 65535, 65535},
      {500, 1000, 30000, 0, 65535, 1129},      {1000, 1000, 30000, 0, 65535, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(VantrelSnmpZoom::ScaleValues(c.value, c.in_min, c.in_max, c.out_min, c.out_max),
              c.result)
        << c.value;
  }
}

TEST(VantrelSnmpPositionTest, ReadsModeSignedSpeedAndBigEndianWord) {
  const uint8_t bytes[] = {0x02, 0x80, 0x46, 0x50};
  const VantrelSnmpPosition p = VantrelSnmpPosition::From(bytes);
  EXPECT_EQ(p.mode, 2);
  EXPECT_EQ(p.speed, -128);
  EXPECT_EQ(p.word, 18000);
}

}  // namespace

namespace {

// Nothing leaves the entry point into the agent: without a bus the start
// fails with -1, and so does a second start (the main object exists).
TEST(VantrelSnmpEntryTest, FailedStartReturnsMinusOne) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantrelsnmp-test-bus", 1);
  EXPECT_EQ(init_vantrelsnmp(), -1);
  EXPECT_EQ(VantrelSnmpDevice::GetInstance(), nullptr);
  EXPECT_EQ(init_vantrelsnmp(), -1);
}

}  // namespace
