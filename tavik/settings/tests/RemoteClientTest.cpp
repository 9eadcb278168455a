#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "SettingsTestSupport.h"
#include "TestServer.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/client/RemoteCommand.h"
#include "tavik/settings/client/TavikSettingsClientImplSingleThreaded.h"
#include "tavik/settings/client/TavikSettingsConnection.h"

namespace tavik::settings::client {
namespace {

using settings::testing::Ini;
using settings::testing::MemoryPersister;
using settings::testing::ScriptServer;
using settings::testing::TestServer;
using settings::testing::UniqueSocketName;

TEST(RemoteCommandTest, WritesRequestsByteForByte) {
  const GroupNameCollection groups{"b", "a*"};
  const GroupNameCollection none;
  const core::IniFile ini = Ini("[g]\nk = v\n");
  const core::IniFile empty;
  const core::IniFile other = Ini("[h]\nx = 1\n");
  core::IniFile target;
  GetSettingsCommand get(&groups, &target);
  GetSettingsCommand get_none(&none, &target);
  MergeCommand merge0(&ini, 0), merge1(&ini, 1), merge2(&ini, 2), merge_empty(&empty, 0);
  TestAndMergeCommand tam(&ini, &other);
  OverwriteCommand overwrite(&groups, &ini);
  RestoreToDefaultsCommand restore(&groups);
  const struct {
    RemoteCommand* command;
    const char* bytes;
    const char* word;
  } kCases[] = {
      {&get, "get delimited\na*\nb\n.\n", "data"},
      {&get_none, "get delimited\n.\n", "data"},
      {&merge0, "merge\n[g]\nk = v\n\n.\n", ""},
      {&merge1, "merge nopersist\n[g]\nk = v\n\n.\n", ""},
      {&merge2, "merge\n[g]\nk = v\n\n.\n", ""},
      {&merge_empty, "merge\n.\n", ""},
      {&tam, "test-and-merge\n[g]\nk = v\n\n.\n[h]\nx = 1\n\n.\n", "result"},
      {&overwrite, "overwrite\na*\nb\n.\n[g]\nk = v\n\n.\n", ""},
      {&restore, "restore\na*\nb\n.\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    std::ostringstream out;
    c.command->SendRequest(out);
    EXPECT_EQ(out.str(), c.bytes);
    EXPECT_EQ(c.command->GetResponseWord(), c.word);
  }
}

TEST(RemoteCommandTest, RefusesTextThatWouldForgeProtocolLines) {
  core::IniFile bad_value, bad_key, bad_group;
  bad_value.SetValue("g", "k", "v\n.\nquit");
  bad_key.SetValue("g", "k\r", "v");
  bad_group.SetValue("g]\n[h", "k", "v");
  for (const core::IniFile* ini : {&bad_value, &bad_key, &bad_group}) {
    EXPECT_THROW((MergeCommand{ini, 0}), osa::Exception);
    EXPECT_THROW((TestAndMergeCommand{ini, ini}), osa::Exception);
  }
  core::IniFile target;
  for (const GroupNameCollection& names :
       {GroupNameCollection{"."}, GroupNameCollection{"a\nquit"}, GroupNameCollection{"a\r"}}) {
    EXPECT_THROW((GetSettingsCommand{&names, &target}), osa::Exception);
    EXPECT_THROW(RestoreToDefaultsCommand{&names}, osa::Exception);
    EXPECT_THROW((OverwriteCommand{&names, &target}), osa::Exception);
  }
}

// The server reads bodies as INI text: a key that is no key there ("[secure]a"
// would read as a header) or a group name holding "]" must not go out.
TEST(RemoteCommandTest, RefusesGroupsAndKeysTheServerWouldNotReadBack) {
  const struct {
    const char* group;
    const char* key;
    bool valid;
  } kCases[] = {
      {"g", "k", true},     {"Events/Handler#1", "log.level", true},
      {"g", "/path", true}, {"g", "inner space", true},
      {"[g", "0", true},    {"g", "[secure]a", false},
      {"g", "", false},     {"g", " k", false},
      {"g", "k ", false},   {"g", "#k", false},
      {"g", ";k", false},   {"g", "-k", false},
      {"g", "a=b", false},  {"secure]x", "k", false},
      {"a]b", "k", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.group) + " / " + c.key);
    core::IniFile ini;
    ini.SetValue(c.group, c.key, "v");
    if (c.valid) {
      EXPECT_NO_THROW((MergeCommand{&ini, 0}));
      // What goes out reads back the same.
      std::ostringstream sent;
      MergeCommand(&ini, 0).SendRequest(sent);
      std::string body = sent.str();
      body = body.substr(body.find('\n') + 1);
      EXPECT_EQ(Ini(body.substr(0, body.size() - 2)).SaveToString(), ini.SaveToString());
    } else {
      EXPECT_THROW((MergeCommand{&ini, 0}), osa::Exception);
      EXPECT_THROW((TestAndMergeCommand{&ini, &ini}), osa::Exception);
      const GroupNameCollection names{"g"};
      EXPECT_THROW((OverwriteCommand{&names, &ini}), osa::Exception);
    }
  }
}

// A connection over fixed reply text, recording what was sent.
class ScriptedConnection : public TavikSettingsConnection {
 public:
  explicit ScriptedConnection(const std::string& replies, std::ostringstream* sent)
      : in_(replies), sent_(sent) {}
  void EnsureConnection(int) override {
    _pIn = &in_;
    _pOut = sent_;
  }
  void CloseConnection() override {}

 private:
  std::istringstream in_;
  std::ostringstream* sent_;
};

TEST(SingleThreadedClientTest, SkipsPushedNoticesAndStrayLinesBeforeTheReply) {
  std::ostringstream sent;
  TavikSettingsClientImplSingleThreaded client(std::make_unique<ScriptedConnection>(
      "async change\ng\n.\n[g]\nk = pushed\n\n.\nstray\ndata\n[g]\nk = v\n\n.\n"
      "result\nfailure\nresult\nok\n",
      &sent));
  core::IniFile out;
  client.GetSettings({"g"}, out);
  EXPECT_EQ(out.SaveToString(), "[g]\nk = v\n\n");
  EXPECT_FALSE(client.TestAndMerge(core::IniFile(), core::IniFile()));
  EXPECT_TRUE(client.TestAndMerge(core::IniFile(), core::IniFile()));
  EXPECT_EQ(sent.str(), "get delimited\ng\n.\ntest-and-merge\n.\n.\ntest-and-merge\n.\n.\n");
  try {
    client.Subscribe(nullptr, {"g"});
    FAIL();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "TavikSettingsClient::Subscribe not supported in single threaded mode");
  }
}

TEST(SingleThreadedClientTest, WorksAgainstServerAndReconnectsAfterRestart) {
  MemoryPersister persister;
  persister.defaults = {"[group]\nval = abcd\n"};
  server::SettingsManager manager(&persister, nullptr, nullptr, false);
  const std::string name = UniqueSocketName("single");
  auto server = std::make_unique<TestServer>(name, &manager);
  TavikSettingsClientImplSingleThreaded client(std::make_unique<TavikSettingsTcpConnection>(name));
  client.MergeSettings(Ini("[group]\nval = xyz\n[Group/Subgroup]\nSomeValue = 23\n"), 0);
  client.MergeSettings(Ini("[live]\nk = v\n"), 1);
  core::IniFile out;
  client.GetSettings({"Group/*", "live", "missing"}, out);
  EXPECT_EQ(out.SaveToString(), "[Group/Subgroup]\nSomeValue = 23\n\n[live]\nk = v\n\n");
  EXPECT_FALSE(client.TestAndMerge(Ini("[group]\nval = stale\n"), Ini("[group]\nval = new\n")));
  EXPECT_TRUE(client.TestAndMerge(Ini("[group]\nval = xyz\n"), Ini("[group]\nval = new\n")));
  client.OverwriteSettings({"Group/Subgroup"}, core::IniFile());
  core::IniFile after;
  client.GetSettings({"*"}, after);
  EXPECT_EQ(after.SaveToString(), "[group]\nval = new\n\n[live]\nk = v\n\n");
  EXPECT_EQ(persister.user_file.find("live"), std::string::npos);

  // The server goes away and comes back: the next call reconnects.
  server.reset();
  server = std::make_unique<TestServer>(name, &manager);
  client.RestoreToDefaults({"group"});
  core::IniFile restored;
  client.GetSettings({"group"}, restored);
  EXPECT_EQ(restored.SaveToString(), "[group]\nval = abcd\n\n");
}

TEST(SingleThreadedClientTest, GivesUpAfterFiveTriesOfFiveAttempts) {
  TavikSettingsClientImplSingleThreaded client(
      std::make_unique<TavikSettingsTcpConnection>(UniqueSocketName("nobody")));
  const auto start = std::chrono::steady_clock::now();
  core::IniFile out;
  try {
    client.GetSettings({"g"}, out);
    FAIL();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to connect to tavik-settings-server");
  }
  // Four 1000 ms pauses in each of the five tries.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19500));
}

// The connection thread of a multi-threaded client reads while a caller
// writes: the reader meeting the end of the connection must not make a write
// that went through look failed.
TEST(TavikSettingsConnectionTest, EndOfInputLeavesTheOutputStateAlone) {
  const std::string name = UniqueSocketName("halves");
  ScriptServer server(name, [](int, osa::TcpSocket* socket) {
    osa::TcpSocketStream stream(socket, 30);
    std::string line;
    std::getline(stream, line);
  });
  TavikSettingsTcpConnection connection(name);
  connection.EnsureConnection(3);
  ASSERT_TRUE(connection.IsReady());
  *connection.GetOutput() << "request\n";
  connection.GetOutput()->flush();
  std::string line;
  EXPECT_FALSE(std::getline(*connection.GetInput(), line));
  EXPECT_FALSE(connection.GetOutput()->fail());
  EXPECT_FALSE(connection.IsReady());
  connection.CloseConnection();
  EXPECT_EQ(connection.GetInput(), nullptr);
  EXPECT_EQ(connection.GetOutput(), nullptr);
}

TEST(SingleThreadedClientTest, InProcessServerBehindPipes) {
  {
    TavikSettingsClientImplSingleThreaded client(std::make_unique<TavikSettingsLocalConnection>());
    client.MergeSettings(Ini("[Group/Subgroup]\nSomeValue = 23\n"), 0);
    core::IniFile out;
    client.GetSettings({"Group/Subgroup"}, out);
    EXPECT_EQ(out.GetValue("Group/Subgroup", "SomeValue"), "23");
    EXPECT_TRUE(client.TestAndMerge(out, Ini("[Group/Subgroup]\nSomeValue = 24\n")));
    client.OverwriteSettings({"Group/*"}, core::IniFile());
    core::IniFile gone;
    client.GetSettings({"*"}, gone);
    EXPECT_EQ(gone.SaveToString(), "");
  }
  // Destruction ended the handler thread through "quit" (no hang, no crash).
}

}  // namespace
}  // namespace tavik::settings::client
