#include "vmark/core/ZmqTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "TestSockets.h"

namespace {

using vmark::lib::zmqTransport;
using vmark::test::MakeSocket;
using vmark::test::ReceiveFrames;
using vmark::test::SendFrames;

// Records the thread it ran on and takes the message off its socket.
class RecordingHandler : public zmqTransport::pollHandler {
 public:
  using pollHandler::pollHandler;
  void run() override {
    vmark::lib::zmsg msg(*socket_);
    thread = std::this_thread::get_id();
    ++runs;
  }
  std::atomic<int> runs{0};
  std::thread::id thread;
};

TEST(ZmqTransportTest, UuidAddressesAreFreshInprocNames) {
  zmq::context_t context;
  zmqTransport transport(nullptr, &context);
  const std::string a = transport.uuidAddress("inproc://");
  const std::string b = transport.uuidAddress("inproc://");
  EXPECT_EQ(a.size(), 45u);
  EXPECT_EQ(a.rfind("inproc://", 0), 0u);
  EXPECT_NE(a, b);
}

TEST(ZmqTransportTest, StopsAtOnceWithoutHandlersAndASecondStopReturns) {
  zmq::context_t context;
  zmqTransport transport(nullptr, &context);
  transport.start();
  const auto started = std::chrono::steady_clock::now();
  transport.stop();
  // The control message ends the loop, not the one-second poll time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  transport.stop();
}

TEST(ZmqTransportTest, ForwardsMessagesUnchangedOnThePollThread) {
  zmq::context_t context;
  auto queue = vmark::lib::createIpcSocket(context, zmq::socket_type::pull);
  auto out = vmark::lib::createIpcSocket(context, zmq::socket_type::push);
  queue->bind("inproc://forward-in");
  out->bind("inproc://forward-out");
  zmq::socket_t producer = MakeSocket(context, zmq::socket_type::push);
  producer.connect("inproc://forward-in");
  zmq::socket_t consumer = MakeSocket(context, zmq::socket_type::pull);
  consumer.connect("inproc://forward-out");

  auto publisher = vmark::lib::createIpcSocket(context, zmq::socket_type::pub);
  publisher->bind("inproc://forward-null");
  zmqTransport transport(nullptr, &context);
  transport.addPollHandler(std::make_shared<zmqTransport::forwardPollHandler>(queue, out));
  transport.addPollHandler(std::make_shared<zmqTransport::nullPollHandler>(publisher));
  transport.start();

  const std::vector<std::string> frames = {"", std::string("a\0b", 3), "\x00\x01", ""};
  SendFrames(producer, frames);
  auto received = ReceiveFrames(consumer);
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, frames);
  transport.stop();
}

TEST(ZmqTransportTest, InvokeRunsOnThePollThreadAndPassesFailuresBack) {
  zmq::context_t context;
  auto socket = vmark::lib::createIpcSocket(context, zmq::socket_type::pull);
  socket->bind("inproc://invoke-test");
  auto handler = std::make_shared<RecordingHandler>(socket);
  zmqTransport transport(nullptr, &context);
  transport.addPollHandler(handler);

  // Before start the task runs on the caller.
  std::thread::id ran_on;
  transport.invoke([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  transport.start();
  zmq::socket_t sender = MakeSocket(context, zmq::socket_type::push);
  sender.connect("inproc://invoke-test");
  SendFrames(sender, {"x"});
  const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
  while (handler->runs == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(handler->runs, 1);

  transport.invoke([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, handler->thread);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_THROW(transport.invoke([] { throw std::runtime_error("bind failed"); }),
               std::runtime_error);

  // The thread survives a failing task and still serves its sockets.
  SendFrames(sender, {"y"});
  const auto deadline2 = std::chrono::steady_clock::now() + vmark::test::kDeadline;
  while (handler->runs == 1 && std::chrono::steady_clock::now() < deadline2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(handler->runs, 2);
  transport.stop();

  transport.invoke([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
