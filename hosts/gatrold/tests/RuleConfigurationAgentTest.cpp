// The rule configuration agent against the real settings server (inside
// scripts/isolate, so /tmp/sockets is private).
#include "tavik/gatrol/server/RuleConfigurationAgent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tavik/core/IniFile.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/server/RuleManager.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace tavik::gatrol::server {
namespace {

using tavik::settings::TavikSettingsClient;

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SettingsServer {
 public:
  SettingsServer() {
    dir_ = "/tmp/gatrol-settings";
    std::filesystem::create_directories(dir_ + "/defaults");
    std::ofstream(dir_ + "/defaults/rules.ini")
        << "[Applications/gatrol/Rules]\n/admin/a.cgi = @admins\n"
           "[Applications/gatrol/Rules/Dynamic]\n/*.cgi = @viewers\n";
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_ << "/defaults\n";
    std::vector<std::string> argv{TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground",
                                  dir_ + "/server.ini"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    });
  }
  ~SettingsServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

TEST(RuleConfigurationAgentTest, FollowsTheRuleGroupsOnTheSettingsServer) {
  SettingsServer server;
  TavikSettingsClient client(TavikSettingsClient::kMultiThreaded);
  RuleManager rules;
  RuleConfigurationAgent agent(rules, client);
  // The agent's subscription is sent without an answer; a read on the same
  // connection returns only once the server has taken it, before the first
  // change is written.
  tavik::core::IniFile subscribed;
  client.GetSettings("Applications/gatrol/Rules", subscribed);
  EXPECT_TRUE(rules.IsProtected("/admin/a.cgi"));
  EXPECT_TRUE(rules.IsProtected("/x.cgi"));
  const model::User viewer("v", "", model::kGroupViewers, {});
  EXPECT_TRUE(rules.HasAccess("/x.cgi", &viewer));

  TavikSettingsClient writer(TavikSettingsClient::kMultiThreaded);
  writer.SetValue("[Applications/gatrol/Rules/Dynamic]/*.cgi", "@admins");
  ASSERT_TRUE(WaitUntil([&] { return !rules.HasAccess("/x.cgi", &viewer); }));
  // The configured path rules stay as they were.
  EXPECT_FALSE(rules.HasAccess("/admin/a.cgi", &viewer));
  EXPECT_EQ(rules.GetAllowedPaths(&viewer), std::vector<std::string>{});

  // An unparsable rule leaves the rules in force; a later good one applies.
  writer.SetValue("[Applications/gatrol/Rules/Dynamic]/bad/*", "@admins &&");
  writer.SetValue("[Applications/gatrol/Rules/Dynamic]/bad/*", "@admins && @managers ||");
  writer.SetValue("[Applications/gatrol/Rules]/view/live", "@viewers");
  ASSERT_TRUE(WaitUntil(
      [&] { return rules.HasAccess("/view/live", &viewer) && rules.IsProtected("/view/live"); }));
  EXPECT_TRUE(rules.IsProtected("/x.cgi"));
  EXPECT_FALSE(rules.IsProtected("/bad/x"));
  writer.SetValue("[Applications/gatrol/Rules/Dynamic]/bad/*", "@admins");
  ASSERT_TRUE(WaitUntil([&] { return rules.IsProtected("/bad/x"); }));
}

}  // namespace
}  // namespace tavik::gatrol::server
