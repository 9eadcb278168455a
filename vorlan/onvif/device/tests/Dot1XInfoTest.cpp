// The IEEE 802.1X store against the real settings server (inside
// scripts/isolate: the server's socket is the fixed one).
#include "tavik/vorlan/imp/Dot1XInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "SettingsServerProcess.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan::imp {
namespace {

using Configuration = Dot1XInfo::Configuration;

int Code(const std::function<void()>& call) {
  try {
    call();
  } catch (int e) {
    return e;
  }
  return 0;
}

class Dot1XInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("TAVIK_ISOLATED"))
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(server_.Start());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  void TearDown() override {
    core::Logger::RemoveAppender(&log_);
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      EXPECT_EQ(log_.GetMessage(i).find("s3cret"), std::string::npos) << log_.GetMessage(i);
    client_.reset();
  }
  core::IniFile Stored() const {
    core::IniFile ini;
    client_->GetSettings(std::string(Dot1XInfo::kGroup) + "*", ini);
    return ini;
  }
  std::string Key(const char* key) const {
    return Stored().GetValueOrDefault(Dot1XInfo::kGroup, key);
  }
  std::string When() const {
    return Stored().GetValueOrDefault(Dot1XInfo::kChangedGroup, "when");
  }

  testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM, "/tmp/dot1x-settings"};
  std::unique_ptr<settings::TavikSettingsClient> client_;
  core::MemoryAppender log_;
};

Configuration Make(const char* protocol, const char* inner, const char* password,
                   const char* anonymous, const char* path, const char* client_cert) {
  Configuration c;
  c.protocol = protocol;
  c.inner_authentication = inner;
  c.user_name = "user";
  c.password = password;
  c.anonymous_id = anonymous;
  c.path_id = path;
  c.client_cert_file = client_cert;
  c.ca_cert_file = *path ? "/ca.pem" : "";
  return c;
}

TEST_F(Dot1XInfoTest, EachEapMethodTakesOnlyWhatFitsIt) {
  const struct {
    Configuration c;
    int code;
  } kCases[] = {
      {Make("EAP-MD5", "", "s3cret", "", "", ""), 0},
      {Make("EAP-MD5", "", "s3cret", "anon", "", ""), 22},
      {Make("EAP-MD5", "PAP", "s3cret", "", "", ""), 22},
      {Make("EAP-MD5", "", "s3cret", "", "path1", "/client.pem"), 22},
      {Make("EAP-TLS", "", "", "", "path1", "/client.pem"), 0},
      {Make("EAP-TLS", "", "", "", "", ""), 22},
      {Make("EAP-TLS", "", "s3cret", "", "path1", "/client.pem"), 22},
      {Make("EAP-TLS", "", "", "anon", "path1", "/client.pem"), 22},
      {Make("EAP-PEAP", "MSCHAPV2", "s3cret", "anon", "path1", ""), 0},
      {Make("EAP-TTLS", "EAP_GTC", "s3cret", "", "", ""), 0},
      {Make("EAP-PEAP", "LEAP", "s3cret", "", "", ""), 95},
      {Make("EAP-PEAP", "mschapv2", "s3cret", "", "", ""), 95},
      {Make("EAP-PEAP", "", "s3cret", "", "", ""), 22},
      {Make("EAP-TTLS", "PAP", "s3cret", "", "path1", "/client.pem"), 22},
      {Make("EAP-FAST", "", "s3cret", "anon", "", ""), 0},
      {Make("EAP-FAST", "", "s3cret", "", "path1", "/client.pem"), 22},
      {Make("EAP-FAST", "MD5", "s3cret", "", "", ""), 22},
      {Make("EAP-SIM", "", "s3cret", "", "", ""), 95},
      {Make("", "", "s3cret", "", "", ""), 95},
  };
  Dot1XInfo info(client_.get());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c.protocol + "/" + c.c.inner_authentication + "/" + c.c.anonymous_id + "/" +
                 c.c.client_cert_file);
    EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("tok", c.c, false); }), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(info.GetIds().empty());
      EXPECT_EQ(Key("Token"), "");
      continue;
    }
    EXPECT_EQ(Key("Token"), "tok");
    EXPECT_EQ(Key("Protocol"), c.c.protocol);
    EXPECT_EQ(Key("InnerAuth"), c.c.inner_authentication);
    EXPECT_EQ(Key("Password"), c.c.password);
    EXPECT_EQ(Key("PathID"), c.c.path_id);
    EXPECT_EQ(Key("ClientCertFile"), c.c.client_cert_file);
    EXPECT_EQ(Key("PrivateKeyFile"), c.c.client_cert_file);
    EXPECT_EQ(Key("CACertFile"), c.c.ca_cert_file);
    EXPECT_EQ(info.UsesPath("path1"), !c.c.path_id.empty());
    ASSERT_EQ(Code([&] { info.DeleteConfiguration("tok"); }), 0);
    EXPECT_FALSE(info.UsesPath("path1"));
    EXPECT_FALSE(Stored().HasValue(Dot1XInfo::kGroup, "Token"));
  }
}

TEST_F(Dot1XInfoTest, CreateModifyAndDeleteWriteOnlyWhatChanged) {
  Dot1XInfo info(client_.get());
  Configuration md5 = Make("EAP-MD5", "", "s3cret", "", "", "");
  Configuration nameless = md5;
  nameless.user_name.clear();
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("", md5, false); }), 22);
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", nameless, false); }), 22);
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", md5, true); }), 17);
  EXPECT_EQ(When(), "");

  ASSERT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", md5, false); }), 0);
  const std::string when = When();
  const VorlanTime stamped(when);  // an xsd:dateTime in UTC without fraction
  EXPECT_EQ(when.size(), 20u) << when;
  EXPECT_EQ(when.back(), 'Z');
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("b", md5, false); }), 28);
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", md5, false); }), 28);
  EXPECT_EQ(Code([&] { info.CreateOrModifyConfiguration("b", md5, true); }), 17);
  EXPECT_EQ(info.GetIds(), std::set<std::string>{"a"});

  // An unchanged modify merges nothing: a marker in "when" survives it.
  core::IniFile marker;
  marker.SetValue(Dot1XInfo::kChangedGroup, "when", "marker");
  client_->MergeSettings(marker);
  ASSERT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", md5, true); }), 0);
  EXPECT_EQ(When(), "marker");
  // A changed one writes its keys and the time.
  Configuration fast = Make("EAP-FAST", "", "n3w", "anon", "", "");
  ASSERT_EQ(Code([&] { info.CreateOrModifyConfiguration("a", fast, true); }), 0);
  EXPECT_NE(When(), "marker");
  EXPECT_EQ(Key("Protocol"), "EAP-FAST");
  EXPECT_EQ(Key("AnonymousId"), "anon");
  EXPECT_EQ(Key("Password"), "n3w");
  Configuration read;
  info.GetConfiguration("a", read);
  EXPECT_EQ(read.protocol, "EAP-FAST");
  EXPECT_EQ(read.password, "n3w");
  EXPECT_EQ(Code([&] { info.GetConfiguration("zz", read); }), 2);

  // A later store reads it at start-up, without entering it.
  Dot1XInfo restarted(client_.get());
  const auto initial = restarted.GetInitialSettings();
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial.begin()->first, "a");
  EXPECT_EQ(initial.begin()->second.protocol, "EAP-FAST");
  EXPECT_EQ(initial.begin()->second.anonymous_id, "anon");
  EXPECT_EQ(initial.begin()->second.user_name, "user");
  EXPECT_TRUE(restarted.GetIds().empty());

  EXPECT_EQ(Code([&] { info.DeleteConfiguration("zz"); }), 2);
  // Deleting empties the group and stamps the change time.
  client_->MergeSettings(marker);
  ASSERT_EQ(Code([&] { info.DeleteConfiguration("a"); }), 0);
  ASSERT_NE(When(), "marker");
  EXPECT_TRUE(VorlanTime(When()) >= stamped);
  EXPECT_TRUE(info.GetIds().empty());
  EXPECT_FALSE(Stored().HasValue(Dot1XInfo::kGroup, "Token"));
  EXPECT_FALSE(Stored().HasValue(Dot1XInfo::kGroup, "Password"));
  EXPECT_TRUE(Dot1XInfo(client_.get()).GetInitialSettings().empty());
  EXPECT_EQ(Code([&] { info.DeleteConfiguration("a"); }), 2);
}

}  // namespace
}  // namespace tavik::vorlan::imp
