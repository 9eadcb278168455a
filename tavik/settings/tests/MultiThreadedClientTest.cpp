#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "SettingsTestSupport.h"
#include "TestServer.h"
#include "tavik/inet/TcpSocketStream.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/client/TavikSettingsClientImplMultiThreaded.h"
#include "tavik/settings/client/TavikSettingsClientImplSingleThreaded.h"

namespace tavik::settings::client {
namespace {

using settings::testing::ChangeRecord;
using settings::testing::Ini;
using settings::testing::ScriptServer;
using settings::testing::TestServer;
using settings::testing::UniqueSocketName;
using settings::testing::WaitFor;
using ::testing::ElementsAre;

// Called on the client's connection thread.
class SafeRecorder : public IChangeCallback {
 public:
  void OnChange(const GroupNameCollection& groups, const core::IniFile& settings) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changes_.push_back({groups, settings.SaveToString()});
    }
    if (throws) {
      throw std::runtime_error("subscriber failed");
    }
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_.size();
  }
  ChangeRecord At(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_.at(i);
  }
  bool throws = false;

 private:
  std::mutex mutex_;
  std::vector<ChangeRecord> changes_;
};

std::unique_ptr<TavikSettingsClientImplMultiThreaded> Connect(const std::string& name) {
  return std::make_unique<TavikSettingsClientImplMultiThreaded>(
      std::make_unique<TavikSettingsTcpConnection>(name));
}

TEST(MultiThreadedClientTest, DeliversSelectedChangesAndOwnNoticeBeforeReply) {
  server::SettingsManager manager;
  const std::string name = UniqueSocketName("mt");
  TestServer server(name, &manager);
  auto client = Connect(name);
  SafeRecorder cb;
  client->Subscribe(&cb, {"Events/*"});
  client->MergeSettings(Ini("[Events/Source]\nk = 1\n[Other]\nk = 1\n"), 0);
  ASSERT_TRUE(WaitFor([&] { return cb.Count() == 1; }));
  EXPECT_THAT(cb.At(0).groups, ElementsAre("Events/Source"));
  EXPECT_EQ(cb.At(0).settings, "[Events/Source]\nk = 1\n\n");

  EXPECT_TRUE(
      client->TestAndMerge(Ini("[Events/Source]\nk = 1\n"), Ini("[Events/Source]\nk = 2\n")));
  // The notice of our own change was dispatched before the reply was handed over.
  EXPECT_EQ(cb.Count(), 2u);
  EXPECT_FALSE(client->TestAndMerge(Ini("[Events/Source]\nk = 1\n"), Ini("[Other]\nk = 3\n")));
  core::IniFile out;
  client->GetSettings({"*"}, out);
  EXPECT_EQ(out.SaveToString(), "[Events/Source]\nk = 2\n\n[Other]\nk = 1\n\n");
  client->OverwriteSettings({"Events/*"}, core::IniFile());
  ASSERT_TRUE(WaitFor([&] { return cb.Count() == 3; }));
  EXPECT_THAT(cb.At(2).groups, ElementsAre("Events/Source"));
  EXPECT_EQ(cb.At(2).settings, "");
  client->UnSubscribe(&cb);
  client->MergeSettings(Ini("[Events/Source]\nk = 5\n"), 0);
  core::IniFile sync;
  client->GetSettings({"Events/Source"}, sync);
  EXPECT_EQ(cb.Count(), 3u);
}

TEST(MultiThreadedClientTest, ResubscribesAfterServerRestart) {
  server::SettingsManager manager;
  const std::string name = UniqueSocketName("restart");
  auto server = std::make_unique<TestServer>(name, &manager);
  auto client = Connect(name);
  SafeRecorder cb;
  client->Subscribe(&cb, {"g", "h*"});
  server.reset();
  server = std::make_unique<TestServer>(name, &manager);
  ASSERT_TRUE(WaitFor([&] {
    GroupNameCollection all;
    manager.GetCallbackDispatcher().GetAllSubscribedGroups(all);
    return all == GroupNameCollection{"g", "h*"};
  }));
  TavikSettingsClientImplSingleThreaded other(std::make_unique<TavikSettingsTcpConnection>(name));
  other.MergeSettings(Ini("[g]\nk = after\n"), 0);
  ASSERT_TRUE(WaitFor([&] { return cb.Count() == 1; }));
  EXPECT_EQ(cb.At(0).settings, "[g]\nk = after\n\n");
  // A connection lost while nothing was pending does not fail the next request.
  core::IniFile out;
  client->GetSettings({"g"}, out);
  EXPECT_EQ(out.GetValue("g", "k"), "after");
}

TEST(MultiThreadedClientTest, LostConnectionFailsWaitingCallAndNextCallSucceeds) {
  server::SettingsManager manager;
  server::SerializationManager serializers;
  server::ServerEnv env{&manager, &serializers};
  const std::string name = UniqueSocketName("lost");
  ScriptServer server(name, [&](int index, osa::TcpSocket* socket) {
    osa::TcpSocketStream stream(socket, 30);
    if (index == 0) {
      // Read the request whole, then drop the connection without a reply.
      std::string line;
      int dots = 0;
      while (dots < 2 && std::getline(stream, line)) {
        dots += line == "." ? 1 : 0;
      }
      return;
    }
    server::ClientHandler handler(&env, &stream, &stream);
    handler.Run();
  });
  auto client = Connect(name);
  try {
    client->TestAndMerge(core::IniFile(), Ini("[g]\nk = v\n"));
    FAIL() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "TestAndMerge failed to communicate with tavik-settings-server");
  }
  EXPECT_TRUE(client->TestAndMerge(core::IniFile(), Ini("[g]\nk = v\n")));
}

TEST(MultiThreadedClientTest, DispatchesScriptedNoticesAndDropsStrayReplies) {
  const std::string name = UniqueSocketName("script");
  ScriptServer server(name, [&](int, osa::TcpSocket* socket) {
    osa::TcpSocketStream stream(socket, 30);
    std::string line;
    while (std::getline(stream, line) && line != ".") {
    }
    stream << "data\n"
           << "async change\ngroup2\n.\n[group2]\nsetting=1\n.\n"
           << "async change\ngone\n.\n.\n";
    stream.flush();
    while (std::getline(stream, line) && line != "quit") {
    }
  });
  auto client = Connect(name);
  SafeRecorder cb;
  client->Subscribe(&cb, {"group2", "gone"});
  ASSERT_TRUE(WaitFor([&] { return cb.Count() == 2; }));
  EXPECT_THAT(cb.At(0).groups, ElementsAre("group2"));
  EXPECT_EQ(cb.At(0).settings, "[group2]\nsetting = 1\n\n");
  EXPECT_THAT(cb.At(1).groups, ElementsAre("gone"));
  EXPECT_EQ(cb.At(1).settings, "");
}

TEST(MultiThreadedClientTest, ThrowingCallbackDoesNotStopOthersOrTheConnection) {
  server::SettingsManager manager;
  const std::string name = UniqueSocketName("throw");
  TestServer server(name, &manager);
  auto client = Connect(name);
  SafeRecorder a, b;
  a.throws = true;
  b.throws = true;
  client->Subscribe(&a, {"g"});
  client->Subscribe(&b, {"g"});
  for (int i = 0; i < 2; ++i) {
    client->MergeSettings(Ini("[g]\nk = " + std::to_string(i) + "\n"), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return a.Count() == 2 && b.Count() == 2; }));
  core::IniFile out;
  client->GetSettings({"g"}, out);
  EXPECT_EQ(out.GetValue("g", "k"), "1");
  EXPECT_EQ(server.Accepted(), 1);
}

TEST(MultiThreadedClientTest, NoServerTimesOutAfterSendTimeout) {
  auto client = Connect(UniqueSocketName("absent"));
  core::IniFile out;
  try {
    client->GetSettings({"g"}, out);
    FAIL() << "no exception";
  } catch (const osa::LockException& e) {
    EXPECT_STREQ(e.what(), "Semaphore::Lock timeout after 10000ms");
  }
  client.reset();  // returns after the current connect cycle, sending nothing
}

TEST(MultiThreadedClientTest, InProcessServerBehindPipesSupportsSubscriptions) {
  TavikSettingsClientImplMultiThreaded client(std::make_unique<TavikSettingsLocalConnection>());
  SafeRecorder cb;
  client.Subscribe(&cb, {"group"});
  client.MergeSettings(Ini("[group]\nk = v\n[other]\nk = v\n"), 0);
  EXPECT_TRUE(client.TestAndMerge(Ini("[group]\nk = v\n"), Ini("[group]\nk = w\n")));
  EXPECT_EQ(cb.Count(), 2u);
  EXPECT_EQ(cb.At(1).settings, "[group]\nk = w\n\n");
}

}  // namespace
}  // namespace tavik::settings::client
