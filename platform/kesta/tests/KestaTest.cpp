// libkesta against a real settings server (inside scripts/isolate).

#include "kesta/kesta.h"

#include <gtest/gtest.h>

#include <string>

#include "SettingsServerProcess.h"

namespace {

constexpr const char* kGroup = "Applications/netsetd/IPv4/DHCP";

std::string Read(const char* group, const char* name, int* rc = nullptr) {
  char* text = nullptr;
  const int result = kestaGetValue(group, name, &text);
  if (rc != nullptr) {
    *rc = result;
  }
  std::string value = text == nullptr ? "<none>" : text;
  kestaFree(text);
  return value;
}

class KestaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  tavik::testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM, "/tmp/kesta-test"};
};

TEST_F(KestaTest, PersistedValueSurvivesRestartHeldValueDoesNot) {
  ASSERT_EQ(kestaSetValue(kGroup, "Enabled", "false"), 0);
  ASSERT_EQ(kestaSetValueNoPersist(kGroup, "Address", "\"192.168.0.2\""), 0);
  EXPECT_EQ(Read(kGroup, "Enabled"), "false");
  EXPECT_EQ(Read(kGroup, "Address"), "\"192.168.0.2\"");

  server_.Stop();
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Read(kGroup, "Enabled"), "false");
  int rc = -1;
  EXPECT_EQ(Read(kGroup, "Address", &rc), "<none>");
  EXPECT_EQ(rc, 0);
}

TEST_F(KestaTest, HeldValueOverridesPersistedOneUntilRestart) {
  ASSERT_EQ(kestaSetValue(kGroup, "Netmask", "24"), 0);
  ASSERT_EQ(kestaSetValueNoPersist(kGroup, "Netmask", "16"), 0);
  EXPECT_EQ(Read(kGroup, "Netmask"), "16");
  server_.Stop();
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Read(kGroup, "Netmask"), "24");
}

TEST_F(KestaTest, MissingOrEmptyValueGivesNoText) {
  int rc = -1;
  EXPECT_EQ(Read(kGroup, "Nothing", &rc), "<none>");
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(kestaSetValue(kGroup, "Empty", ""), 0);
  EXPECT_EQ(Read(kGroup, "Empty", &rc), "<none>");
  EXPECT_EQ(rc, 0);
}

TEST_F(KestaTest, JsonTextsRoundTrip) {
  for (const char* text : {"[\"a b\",\"ipv4:1.2.3.4\"]", "{\"x\":[1,2]}", "\"a=b;#c\"", "null"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(kestaSetValue(kGroup, "Json", text), 0);
    EXPECT_EQ(Read(kGroup, "Json"), text);
  }
}

TEST_F(KestaTest, RefusesTextsThatWouldBreakTheStoreProtocol) {
  EXPECT_LT(kestaSetValue(kGroup, "Evil", "1\n[Other]\nkey = 2"), 0);
  EXPECT_LT(kestaSetValue("Bad]Group", "Name", "1"), 0);
  EXPECT_LT(kestaSetValue(kGroup, "a=b", "1"), 0);
  EXPECT_LT(kestaSetValue(kGroup, nullptr, "1"), 0);
  EXPECT_LT(kestaSetValueNoPersist(kGroup, "Name", nullptr), 0);
  char* text = reinterpret_cast<char*>(1);
  EXPECT_LT(kestaGetValue(nullptr, "Name", &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Read("Other", "key"), "<none>");
}

}  // namespace
