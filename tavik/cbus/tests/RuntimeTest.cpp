// The runtime of libtavik-cbus (connection, main-loop glue, message
// functions) on a private bus daemon, with its failure texts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CbusTestSupport.h"
#include "tavik/cbus/NetworkingV2.h"

namespace tavik::cbus {
namespace {

using tavik::interfaces::wiretest::Json;
using testing::LogCapture;
using testing::LoopThread;

// Libtavik-cbus keeps its shared connection for the life of the process:
// each test runs in a process of its own, as CTest runs them.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
  }

  tavik::testing::PrivateBusDaemon& daemon_ = tavik::testing::SharedBusDaemon();
  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
};

// The C program beside the tests, with the bus address given.
std::unique_ptr<tavik::testing::ChildProcess> StartCPeer(const std::string& address,
                                                         const std::string& mode) {
  return std::make_unique<tavik::testing::ChildProcess>(std::vector<std::string>{
      "/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + address, CBUS_C_PEER, mode});
}

// A daemon of its own for a child process; the test process keeps its own
// bus address.
std::unique_ptr<tavik::testing::PrivateBusDaemon> ChildDaemon() {
  const std::string mine = tavik::testing::SharedBusDaemon().address();
  auto daemon = std::make_unique<tavik::testing::PrivateBusDaemon>();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", mine.c_str(), 1);
  return daemon;
}

TEST_F(RuntimeTest, SecondConnectOnTheSameVariableIsRefused) {
  msgbus_handle* const before = bus_;
  EXPECT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 0);
  EXPECT_EQ(bus_, before);
  EXPECT_TRUE(log_.Lines().empty());
  // Another variable gets a handle on the same shared connection.
  msgbus_handle* other = nullptr;
  EXPECT_EQ(loop_->Run([&] { return msgbus_connect(&other); }), 1);
  EXPECT_EQ(other->connection, bus_->connection);
  EXPECT_EQ(loop_->Run([&] { return msgbus_disconnect(&other); }), 1);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(loop_->Run([&] { return msgbus_disconnect(&other); }), 1);
}

TEST_F(RuntimeTest, WithoutABusConnectFailsWithTheLibrarysMessage) {
  auto peer = StartCPeer("unix:path=/nonexistent/bus", "connect");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string error = peer->ReadLine();
    EXPECT_EQ(error.rfind("critical: connection error: ", 0), 0u) << error;
    EXPECT_NE(error.find("/nonexistent/bus"), std::string::npos) << error;
  }
  EXPECT_EQ(peer->ReadLine(), "first 0 null");
  EXPECT_EQ(peer->ReadLine(), "second 0 unchanged");  // the second attempt fails likewise
}

TEST_F(RuntimeTest, CallsToANameNobodyOwns) {
  loop_->Run([this] {
    const char* text = "x";
    EXPECT_EQ(msgbus_dbus_call(bus_->connection, "/a/b", "com.vantrel.nobody", "M",
                               DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID),
              1);
    DBusMessage* reply = msgbus_dbus_call_with_reply(bus_->connection, "/a/b", "com.vantrel.nobody",
                                                     "M", DBUS_TYPE_INVALID);
    EXPECT_EQ(reply, nullptr);
    const char* answer = "untouched";
    EXPECT_EQ(com_vantrel_networkingV2_Get(&bus_, "{}", &answer), 0);
    EXPECT_STREQ(answer, "untouched");
    return 0;
  });
  const auto failed = log_.Matching("critical: call failed: ");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_NE(failed[0].find("com.vantrel.nobody"), std::string::npos) << failed[0];
  log_.Clear();
  EXPECT_EQ(loop_->Run([] { return msgbus_dbus_read_reply(nullptr, DBUS_TYPE_INVALID); }), 0);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(RuntimeTest, RepliesOfOtherTypesOrCountsAreRefused) {
  const Json replies = {{"Number", Json::array({"i", Json::array({5})})},
                        {"Two", Json::array({"ss", Json::array({"a", "b"})})},
                        {"Texts", Json::array({"asad", Json::parse(R"([["p", "q"], [1.5]])")})}};
  auto peer = tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.test.replies", 3,
                                              replies.dump());
  loop_->Run([this] {
    const char* text = "set";
    DBusMessage* reply = msgbus_dbus_call_with_reply(
        bus_->connection, "/r", "com.vantrel.test.replies", "Number", DBUS_TYPE_INVALID);
    EXPECT_EQ(msgbus_dbus_read_reply(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID), 0);
    EXPECT_EQ(text, nullptr);
    reply = msgbus_dbus_call_with_reply(bus_->connection, "/r", "com.vantrel.test.replies", "Two",
                                        DBUS_TYPE_INVALID);
    EXPECT_EQ(msgbus_dbus_read_reply(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID), 0);
    // What is read stays valid after the reply is released.
    char** texts = nullptr;
    int n_texts = 0;
    double* doubles = nullptr;
    int n_doubles = 0;
    reply = msgbus_dbus_call_with_reply(bus_->connection, "/r", "com.vantrel.test.replies", "Texts",
                                        DBUS_TYPE_INVALID);
    EXPECT_EQ(msgbus_dbus_read_reply(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &texts, &n_texts,
                                     DBUS_TYPE_ARRAY, DBUS_TYPE_DOUBLE, &doubles, &n_doubles,
                                     DBUS_TYPE_INVALID),
              1);
    ASSERT_EQ(n_texts, 2);
    EXPECT_STREQ(texts[1], "q");
    ASSERT_EQ(n_doubles, 1);
    EXPECT_EQ(doubles[0], 1.5);
    dbus_free_string_array(texts);
    free(doubles);
  });
  const auto failed = log_.Matching("warning: reply failed: ");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_NE(failed[1].find("2 arguments, expected 1"), std::string::npos) << failed[1];
}

TEST_F(RuntimeTest, ValuesLibdbusWouldAbortOnAreRefused) {
  const char* bad_utf8 = "caf\xc3";
  const char* null_text = nullptr;
  const dbus_bool_t two = 2;
  const char* texts[] = {"ok", "\xff"};
  const char** text_elements = texts;
  const struct {
    const char* what;
    std::function<int(DBusConnection*)> send;
    const char* log;
  } kCases[] = {
      {"a string not UTF-8",
       [&](DBusConnection* c) {
         return msgbus_dbus_call(c, "/a", "com.vantrel.a", "M", DBUS_TYPE_STRING, &bad_utf8,
                                 DBUS_TYPE_INVALID);
       },
       "critical: could not append args: argument 1: string not valid UTF-8"},
      {"a null string",
       [&](DBusConnection* c) {
         return msgbus_dbus_emit(c, "/a", "com.vantrel.a", "S", DBUS_TYPE_INT32, &two,
                                 DBUS_TYPE_STRING, &null_text, DBUS_TYPE_INVALID);
       },
       "critical: could not append args: argument 2: null string"},
      {"a boolean of 2",
       [&](DBusConnection* c) {
         return msgbus_dbus_emit(c, "/a", "com.vantrel.a", "S", DBUS_TYPE_BOOLEAN, &two,
                                 DBUS_TYPE_INVALID);
       },
       "critical: could not append args: argument 1: boolean neither 0 nor 1"},
      {"a string array element not UTF-8",
       [&](DBusConnection* c) {
         return msgbus_dbus_call(c, "/a", "com.vantrel.a", "M", DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                 &text_elements, 2, DBUS_TYPE_INVALID);
       },
       "critical: could not append args: argument 1: string not valid UTF-8"},
      {"a negative count",
       [&](DBusConnection* c) {
         return msgbus_dbus_call(c, "/a", "com.vantrel.a", "M", DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                 &text_elements, -1, DBUS_TYPE_INVALID);
       },
       "critical: could not append args: argument 1: array without elements or with a "
       "negative count"},
      {"an invalid object path",
       [&](DBusConnection* c) {
         return msgbus_dbus_emit(c, "no/path", "com.vantrel.a", "S", DBUS_TYPE_INVALID);
       },
       "critical: invalid object path, interface or member name"},
      {"a generated emitter given text that is not UTF-8",
       [&](DBusConnection*) {
         return com_vantrel_networkingV2_IPv4AddressChange_notify(&bus_, bad_utf8);
       },
       "critical: could not append args: argument 1: string not valid UTF-8"},
      {"a generated client given text that is not UTF-8",
       [&](DBusConnection*) {
         const char* answer = nullptr;
         return com_vantrel_networkingV2_Set(&bus_, bad_utf8, &answer);
       },
       "critical: could not append args: argument 1: string not valid UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    EXPECT_EQ(loop_->Run([&] { return c.send(bus_->connection); }), 0);
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{c.log});
  }
}

TEST_F(RuntimeTest, MessagesBuiltWithoutAConnection) {
  const char* text = "hello";
  DBusMessage* call = msgbus_dbus_new_method("/com/vantrel/a", "com.vantrel.a", "Do",
                                             DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  ASSERT_NE(call, nullptr);
  EXPECT_STREQ(dbus_message_get_destination(call), "com.vantrel.a");
  EXPECT_STREQ(dbus_message_get_signature(call), "s");
  const uint32_t value = 7;
  // A call never sent cannot be answered (libdbus would end the process).
  EXPECT_EQ(msgbus_dbus_new_reply(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID), nullptr);
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{"critical: cannot answer a message that was never sent"});
  dbus_message_set_serial(call, 5);
  DBusMessage* reply = msgbus_dbus_new_reply(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(dbus_message_get_type(reply), DBUS_MESSAGE_TYPE_METHOD_RETURN);
  EXPECT_STREQ(dbus_message_get_signature(reply), "u");
  DBusMessage* signal =
      msgbus_dbus_new_signal("/com/vantrel/a", "com.vantrel.a", "Changed", DBUS_TYPE_INVALID);
  ASSERT_NE(signal, nullptr);
  EXPECT_TRUE(dbus_message_is_signal(signal, "com.vantrel.a", "Changed"));
  EXPECT_EQ(msgbus_dbus_new_signal("/a", "com.vantrel.a", "Bad-Member", DBUS_TYPE_INVALID),
            nullptr);
  dbus_message_unref(signal);
  dbus_message_unref(reply);
  dbus_message_unref(call);
}

TEST_F(RuntimeTest, TheProcessEndsWithItsBus) {
  auto daemon = ChildDaemon();
  auto peer = StartCPeer(daemon->address(), "stay");
  ASSERT_EQ(peer->ReadLine(), "ready");
  daemon.reset();
  EXPECT_EQ(peer->ReadLine(), "");  // no "done": libdbus ended the process
  const int status = peer->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(RuntimeTest, AfterTheLastDisconnectTheEndOfTheBusEndsNothing) {
  auto daemon = ChildDaemon();
  auto peer = StartCPeer(daemon->address(), "after");
  ASSERT_EQ(peer->ReadLine(), "ready");
  daemon.reset();
  EXPECT_EQ(peer->ReadLine(), "survived");
  const int status = peer->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RuntimeTest, ReleasingTheConnectionDropsEachSignalFilterOnce) {
  auto daemon = ChildDaemon();
  auto peer = StartCPeer(daemon->address(), "release");
  ASSERT_EQ(peer->ReadLine(), "ready");
  daemon.reset();
  std::vector<std::string> lines;
  for (std::string line = peer->ReadLine(); !line.empty(); line = peer->ReadLine())
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  // Each text carries the interface's own function prefix.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"FREE: com_vantrel_hardware_relayV3_ConfigurationChange",
                                      "FREE: com_vantrel_networkingV2_IPv4AddressChange",
                                      "FREE: com_vantrel_networkingV2_MTUChange", "done"}));
}

TEST_F(RuntimeTest, ACProgramServesAndListensAcrossTheCatalogue) {
  auto peer = StartCPeer(daemon_.address(), "catalogue");
  EXPECT_EQ(peer->ReadLine(), "registered 7 listened 7");
}

}  // namespace
}  // namespace tavik::cbus
