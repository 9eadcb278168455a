#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestSockets.h"
#include "vmark/core/IpcTransport.h"
#include "vmark/core/Logging.h"

namespace {

using Reader = vmark::core::_vmarkCoreIpcTransport::asyncReadPollHandler;
using vmark::test::MakeSocket;
using vmark::test::SendFrames;
using Frames = std::vector<std::string>;

// A reader over sockets of the test's own: the test feeds its polled socket
// and plays the poll thread by calling run.
class IpcReaderTest : public ::testing::Test {
 protected:
  void Build(vmark::lib::_vmarkIpcMessageType type, int queue_limit = 1000) {
    const std::string tag = std::to_string(reinterpret_cast<std::uintptr_t>(this));
    polled_ = std::make_shared<zmq::socket_t>(MakeSocket(context_, zmq::socket_type::pull));
    polled_->bind("inproc://in-" + tag);
    feeder_.connect("inproc://in-" + tag);
    auto read = std::make_shared<zmq::socket_t>(MakeSocket(context_, zmq::socket_type::pull));
    read->set(zmq::sockopt::rcvhwm, queue_limit);
    read->bind("inproc://queue-" + tag);
    auto forward = std::make_shared<zmq::socket_t>(MakeSocket(context_, zmq::socket_type::push));
    forward->set(zmq::sockopt::sndhwm, queue_limit);
    forward->connect("inproc://queue-" + tag);
    cookie_.updateSettings(nullptr, VMARK_CORE_LOG_PRIORITY_ERR, 9, 9);
    reader_ = std::make_shared<Reader>(polled_, forward, read, type, &cookie_);
  }
  // Feeds one message and lets the reader handle it on this thread.
  void Deliver(const Frames& frames) {
    SendFrames(feeder_, frames);
    reader_->run();
  }
  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> texts;
    for (const auto& line : vmark::test::TakeCapturedLines()) {
      if (line.ident == "reader-test")
        texts.push_back(line.text);
    }
    return texts;
  }

  zmq::context_t context_;
  zmq::socket_t feeder_ = MakeSocket(context_, zmq::socket_type::push);
  std::shared_ptr<zmq::socket_t> polled_;
  vmark::core::_vmark_core_logCookie cookie_{"reader-test", false};
  std::shared_ptr<Reader> reader_;
};

struct Calls {
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
};

void OnResponse(char** category, char** identifier, char** uuid, char** payload, void* context) {
  auto* calls = static_cast<Calls*>(context);
  calls->texts.push_back(std::string(*category) + "|" + *identifier + "|" + *uuid + "|" + *payload);
  calls->threads.push_back(std::this_thread::get_id());
  for (char** text : {category, identifier, uuid, payload})
    std::free(*text);
}

void OnEvent(char** category, char** payload, void* context) {
  static_cast<Calls*>(context)->texts.push_back(std::string(*category) + "|" + *payload);
  std::free(*category);
  std::free(*payload);
}

Frames Response(const std::string& uuid) {
  return {"", "RSP", "demo/one", "", uuid, "{}"};
}

TEST_F(IpcReaderTest, QueuedMessagesGoToANewCallbackOnTheRegisteringThreadOldestFirst) {
  Build(vmark::lib::VMARK_IPC_MSG_RSP);
  Deliver(Response("u1"));
  Deliver(Response("u2"));
  Deliver(Response("u3"));

  vmark::lib::zmsg msg;
  ASSERT_TRUE(reader_->read(msg, 0));
  EXPECT_EQ(msg.frame(4), "u1");

  Calls calls;
  EXPECT_TRUE(reader_->registerCallback(OnResponse, &calls));
  EXPECT_EQ(calls.texts, (std::vector<std::string>{"demo|one|u2|{}", "demo|one|u3|{}"}));
  EXPECT_EQ(calls.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
  EXPECT_FALSE(reader_->read(msg, 0));  // callback mode refuses polling

  std::thread poller([&] { Deliver(Response("u4")); });
  const std::thread::id poller_id = poller.get_id();
  poller.join();
  ASSERT_EQ(calls.texts.size(), 3u);
  EXPECT_EQ(calls.threads[2], poller_id);

  // Back to queue mode.
  EXPECT_TRUE(reader_->registerCallback(static_cast<initiator_response_receive_callback>(nullptr),
                                        nullptr));
  Deliver(Response("u5"));
  ASSERT_TRUE(reader_->read(msg, 0));
  EXPECT_EQ(msg.frame(4), "u5");
  EXPECT_FALSE(reader_->read(msg, 0));
  EXPECT_EQ(calls.texts.size(), 3u);
}

TEST_F(IpcReaderTest, MessageThatDoesNotParseIsLoggedAndQueued) {
  Build(vmark::lib::VMARK_IPC_MSG_RSP);
  Calls calls;
  ASSERT_TRUE(reader_->registerCallback(OnResponse, &calls));
  ErrorTexts();
  Deliver({"", "RSP", "no-slash", "", "u1", "{}"});
  EXPECT_TRUE(calls.texts.empty());
  const auto texts = ErrorTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "runCallback: couldn't parse msg");

  // Registering again hands the queued message over, which fails again.
  EXPECT_FALSE(reader_->registerCallback(OnResponse, &calls));
  EXPECT_TRUE(calls.texts.empty());
}

TEST_F(IpcReaderTest, FullQueueDropsMessagesInsteadOfStallingThePollThread) {
  Build(vmark::lib::VMARK_IPC_MSG_RSP, 1);
  ErrorTexts();
  for (int i = 0; i < 10; ++i)
    Deliver(Response("u" + std::to_string(i)));  // returns although nobody reads
  const auto texts = ErrorTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "runCallback: queue full, message dropped");
  vmark::lib::zmsg msg;
  ASSERT_TRUE(reader_->read(msg, 0));
  EXPECT_EQ(msg.frame(4), "u0");  // the oldest stay, whole
  EXPECT_EQ(msg.parts(), 6u);
}

TEST_F(IpcReaderTest, EventLosesItsTopicBeforeParsing) {
  Build(vmark::lib::VMARK_IPC_MSG_EVT);
  Calls calls;
  ASSERT_TRUE(reader_->registerCallback(OnEvent, &calls));
  Deliver({"log/log", "", "EVT", "log/log", "", "", "{\"event\" : \"New\"}"});
  EXPECT_EQ(calls.texts, (std::vector<std::string>{"log|{\"event\" : \"New\"}"}));
}

TEST_F(IpcReaderTest, CallbackOfAnotherKindIsRefused) {
  Build(vmark::lib::VMARK_IPC_MSG_RSP);
  ErrorTexts();
  Calls calls;
  EXPECT_FALSE(reader_->setCallback(OnEvent, &calls));
  EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{"setCallback: event callback but type 1"}));
  EXPECT_FALSE(reader_->callbackRegistered());
  Deliver(Response("u1"));
  vmark::lib::zmsg msg;
  EXPECT_TRUE(reader_->read(msg, 0));
}

}  // namespace
