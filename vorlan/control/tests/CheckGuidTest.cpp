// GUIDs of settings items against the real settings server (inside
// scripts/isolate, so /tmp and its socket are private).
#include "tavik/vorlan/CheckGuid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

constexpr const char* kPrefix = "Networking/Snmp/V3/UserV3#";
constexpr const char* kFirst = "{11111111-1111-1111-1111-111111111111}";
constexpr const char* kSecond = "{aaaaaaaa-2222-2222-2222-222222222222}";
constexpr const char* kThird = "{cccccccc-3333-3333-3333-333333333333}";
constexpr const char* kNoKey = "{00000000-0000-0000-0000-000000000000}";
constexpr const char* kParent = "{dddddddd-4444-4444-4444-444444444444}";

class CheckGuidTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = "/tmp/check-guid";
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/defaults/vorlan.ini")
        << "[" << kPrefix << kFirst << "]\nName = alice\n"
        << "[" << kPrefix << kSecond
        << "]\nName = bob\n"
        // Holds alice too, but comes after the first in name order.
        << "[" << kPrefix << kThird << "]\nName = alice\n"
        << "[" << kPrefix << kNoKey << "]\nOther = carol\n"
        << "[" << kPrefix << kParent
        << "]\nName = dave\n"
        // Neither a sub-group nor a short name is an item.
        << "[" << kPrefix << kParent << "/SnmpAuth]\nName = erin\n"
        << "[" << kPrefix << "{1234}]\nName = frank\n";
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kSingleThreaded);
  }
  static void TearDownTestSuite() {
    delete client_;
    delete server_;
  }

  static bool Exists(const std::string& guid) {
    core::IniFile ini;
    client_->GetSettings(kPrefix + guid, ini);
    return ini.HasGroup(kPrefix + guid);
  }

  static std::string Stored() {
    core::IniFile ini;
    client_->GetSettings(settings::GroupNameCollection{std::string(kPrefix) + "*"}, ini);
    return ini.SaveToString();
  }

  static inline ChildProcess* server_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
};

const std::regex kCanonical("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");

TEST_F(CheckGuidTest, DecidesTheGuid) {
  const std::string fresh = "(fresh)";  // a new GUID whose group did not exist
  const struct {
    const char* name;
    const char* key_value;  // key "Name" when set
    std::string given;
    std::string guid;  // after the check
    std::string error;
  } kCases[] = {
      {"fresh without key", nullptr, "", fresh, ""},
      {"upper case stored canonical", nullptr, "{ABCDEF01-2345-6789-ABCD-EF0123456789}",
       "{abcdef01-2345-6789-abcd-ef0123456789}", ""},
      {"trailing text cut", nullptr, std::string(kFirst) + "/x", kFirst, ""},
      {"missing closing brace", nullptr, "{11111111-1111-1111-1111-111111111111", kFirst, ""},
      {"one-digit byte widened", nullptr, "{1111111-1111-1111-1111-111111111111}",
       "{11111101-1111-1111-1111-111111111111}", ""},
      {"15 bytes", nullptr, "{11111111-1111-1111-1111-1111111111}",
       "{11111111-1111-1111-1111-1111111111}", "invalid guid"},
      {"missing opening brace", nullptr, "11111111-1111-1111-1111-111111111111}",
       "11111111-1111-1111-1111-111111111111}", "invalid guid"},
      {"invalid before uniqueness", "alice", "x", "x", "invalid guid"},
      {"existing value taken, first group wins", "alice", "", kFirst, ""},
      {"same group", "bob", kSecond, kSecond, ""},
      {"same group written in upper case", "bob", "{AAAAAAAA-2222-2222-2222-222222222222}", kSecond,
       ""},
      {"value of another group", "alice", kSecond, kSecond,
       std::string("alice already exists with guid ") + kFirst},
      {"later holder of the value", "alice", kThird, kThird,
       std::string("alice already exists with guid ") + kFirst},
      {"new given GUID, value unused", "zed", "{0f0f0f0f-0000-0000-0000-000000000000}",
       "{0f0f0f0f-0000-0000-0000-000000000000}", ""},
      {"values differ in case", "ALICE", "", fresh, ""},
      {"group lacking the key", "carol", "", fresh, ""},
      {"sub-group ignored", "erin", "", fresh, ""},
      {"short group name ignored", "frank", "", fresh, ""},
  };
  const std::string before = Stored();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string guid = c.given;
    CheckGuid check(*client_, kPrefix, c.key_value ? "Name" : nullptr, c.key_value, guid);
    EXPECT_EQ(check.error, c.error);
    if (c.guid == fresh) {
      EXPECT_TRUE(std::regex_match(guid, kCanonical)) << guid;
      EXPECT_FALSE(Exists(guid)) << guid;
    } else {
      EXPECT_EQ(guid, c.guid);
    }
  }
  // A key name without a value (or the reverse) asks for no uniqueness check.
  std::string guid;
  EXPECT_EQ(CheckGuid(*client_, kPrefix, "Name", nullptr, guid).error, "");
  EXPECT_NE(guid, kFirst);
  guid.clear();
  EXPECT_EQ(CheckGuid(*client_, kPrefix, nullptr, "alice", guid).error, "");
  EXPECT_NE(guid, kFirst);
  // Nothing was written.
  EXPECT_EQ(Stored(), before);
}

TEST_F(CheckGuidTest, FreshGuidsDiffer) {
  std::string a, b;
  CheckGuid(*client_, kPrefix, nullptr, nullptr, a);
  CheckGuid(*client_, kPrefix, nullptr, nullptr, b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(a, kCanonical)) << a;
}

}  // namespace
}  // namespace tavik::vorlan
