// The transport against a router written from the wire protocol
// (vcp2/testing/vcp2_router_peer.py).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RouterPeer.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/transport/vcp2_transport.h"
#include "vmark/core/Logging.h"

namespace {

using nlohmann::json;
using vcp2::testing::RouterPeer;
using vcp2::testing::WaitFor;

std::string Hex(const void* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const std::uint8_t*>(data)[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// What callbacks received, for the test thread to wait on.
struct Inbox {
  std::mutex mutex;
  std::vector<std::pair<std::string, vcp2_message>> frames;  // Guarded by mutex.

  void Add(const std::string& who, const vcp2_message* frame) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.emplace_back(who, *frame);
  }
  std::size_t Count(const std::string& who) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (const auto& f : frames) {
      n += f.first == who;
    }
    return n;
  }
  std::vector<std::pair<std::string, vcp2_message>> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    auto taken = frames;
    frames.clear();
    return taken;
  }
};

Inbox g_inbox;
void* g_handle_seen = nullptr;

void First(void* handle, vcp2_message* frame) {
  g_handle_seen = handle;
  g_inbox.Add("first", frame);
}
void Second(void*, vcp2_message* frame) {
  g_inbox.Add("second", frame);
}

// Opcodes the peer receives on the application link, as "address:opcode".
std::vector<std::string> RouterCommands(const json& received) {
  std::vector<std::string> commands;
  for (const auto& message : received) {
    if (message["link"] != "app") {
      continue;
    }
    const std::string hex = message["parts"][0];
    if (hex.substr(4, 4) == "0000") {  // peripheral address 0
      commands.push_back(hex.substr(18, 2) + ":" + hex.substr(22, 2) + hex.substr(20, 2));
    }
  }
  return commands;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inbox.Take();
    peer_ = std::make_unique<RouterPeer>();
    ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &handle_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vcp2_transport_deinit(handle_), 0);
    peer_.reset();
  }

  vcp2_message Command(vcp2_address address, vcp2_uuid uuid) {
    vcp2_message command;
    vcp2_common_initialize_get_fault_command(&command, address);
    command.route.uuid = uuid;
    return command;
  }

  std::unique_ptr<RouterPeer> peer_;
  void* handle_ = nullptr;
};

TEST_F(TransportTest, BlockingCallGetsItsResponse) {
  peer_->Peripheral(0x12, {{"3", {{"payload", {0x34, 0x12}}}}});
  vcp2_message command = Command(0x12, vcp2_transport_get_uuid(handle_));
  vcp2_message response;
  ASSERT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
  vcp2_fault_id fault = 0;
  ASSERT_EQ(vcp2_common_retrieve_get_fault_response(&response, &fault), 0);
  EXPECT_EQ(fault, 0x1234);
  EXPECT_NE(response.route.application_address, 0);  // stamped by the router

  // An error response is a response too.
  peer_->Peripheral(0x13, {{"3", {{"error", 8}, {"detail", {2, 0}}}}});
  command = Command(0x13, vcp2_transport_get_uuid(handle_));
  ASSERT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
  vcp2_error_common_error record{};
  ASSERT_EQ(vcp2_common_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.id, 8);
  EXPECT_EQ(record.data.invalid_payload.payload_index, 2);
}

TEST_F(TransportTest, AsynchronousCallbackGetsTheResponseOnce) {
  peer_->Peripheral(0x12, {{"3", {{"payload", {0x01, 0x00}}}}});
  vcp2_message command = Command(0x12, 41);
  ASSERT_EQ(vcp2_transport_send_command_async(handle_, &command, &First), 0);
  ASSERT_TRUE(WaitFor([] { return g_inbox.Count("first") == 1; }));
  auto frames = g_inbox.Take();
  EXPECT_EQ(frames[0].second.route.uuid, 41u);
  EXPECT_EQ(g_handle_seen, handle_);

  // One-shot: a second response with the same key reaches nobody.
  command = Command(0x12, 41);
  vcp2_message response;
  ASSERT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
  EXPECT_EQ(g_inbox.Count("first"), 0u);
}

TEST_F(TransportTest, ResponsesWakeOnlyTheirOwnCallers) {
  peer_->Peripheral(0x05, {{"3", {{"echo", true}}}}, /*hold=*/true);
  const vcp2_uuid uuids[] = {7, 8, 9};
  vcp2_message responses[3];
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      vcp2_message command = Command(0x05, uuids[i]);
      command.cre.c.payload[0] = static_cast<std::uint8_t>(i);
      EXPECT_EQ(vcp2_transport_send_command(handle_, &command, &responses[i]), 0);
    });
  }
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 5}}) == 3; }));
  EXPECT_EQ(peer_->Release(5, /*reverse=*/true), 3);
  for (auto& caller : callers) {
    caller.join();
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(responses[i].route.uuid, uuids[i]);
    EXPECT_EQ(responses[i].cre.r.pei.payload[0], i);
  }
}

// An event that arrives while a caller waits on the socket is taken in by
// that caller, but its callback still runs on the poll thread; and a response
// that arrives while that callback runs does not let the caller return before
// the callback is done.
std::atomic<bool> g_response_sent{false};
std::atomic<bool> g_slow_done{false};
std::thread::id g_slow_thread;

void Slow(void*, vcp2_message*) {
  g_slow_thread = std::this_thread::get_id();
  WaitFor([] { return g_response_sent.load(); });
  g_slow_done = true;
}

TEST_F(TransportTest, CallbacksOfWhatCameFirstRunOnThePollThreadBeforeTheCallerReturns) {
  peer_->Peripheral(0x12);
  peer_->Peripheral(0x05, {{"3", {{"echo", true}}}}, /*hold=*/true);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &Slow), 0);
  g_response_sent = false;
  g_slow_done = false;
  bool done_on_return = false;
  std::thread::id caller_thread;
  std::thread caller([&] {
    caller_thread = std::this_thread::get_id();
    vcp2_message command = Command(0x05, 7);
    vcp2_message response;
    EXPECT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
    done_on_return = g_slow_done;
    EXPECT_EQ(response.route.uuid, 7u);
  });
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 5}}) == 1; }));
  EXPECT_EQ(peer_->Event(0x12, 0x21), 1);
  EXPECT_EQ(peer_->Release(5), 1);
  g_response_sent = true;
  caller.join();
  EXPECT_TRUE(done_on_return);
  EXPECT_NE(g_slow_thread, caller_thread);
  EXPECT_NE(g_slow_thread, std::this_thread::get_id());
  EXPECT_EQ(vcp2_transport_unregister_event_callback(handle_, 0x12, &Slow), 0);
}

TEST_F(TransportTest, SecondCallWithTheSameKeyFailsWithoutDisturbingTheFirst) {
  vmark::core::_vmark_core_logCookie cookie("vcp2-transport-test", false);
  void* logged = nullptr;
  ASSERT_EQ(vcp2_transport_init(nullptr, &cookie, &logged), 0);
  peer_->Peripheral(0x05, {{"3", {{"payload", {0x0A}}}}}, /*hold=*/true);

  vcp2_message first_response;
  std::thread first([&] {
    vcp2_message command = Command(0x05, 7);
    EXPECT_EQ(vcp2_transport_send_command(logged, &command, &first_response), 0);
  });
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 5}}) == 1; }));
  vmark::test::TakeCapturedLines();
  vcp2_message command = Command(0x05, 7);
  vcp2_message response;
  EXPECT_EQ(vcp2_transport_send_command(logged, &command, &response), -1);
  const auto lines = vmark::test::TakeCapturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "int applicationVcp2Cookie::sendCommand(vcp2_message*, vcp2_message*): blocked map "
            "insert failed, route perAddr:type:uuid 0x0005:0x01:0x00000007 already exists");
  EXPECT_EQ(lines[0].priority, 3 + 128 + 8);

  EXPECT_EQ(peer_->Release(5), 1);
  first.join();
  EXPECT_EQ(first_response.cre.r.pei.payload[0], 0x0A);
  EXPECT_EQ(vcp2_transport_deinit(logged), 0);
}

TEST_F(TransportTest, EventsReachTheCallbacksOfTheirAddressOnly) {
  peer_->Peripheral(0x12);
  peer_->Peripheral(0x13);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &First), 0);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &First), 0);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &Second), 0);
  // The router is asked once, with a uuid of the handle's sequence.
  EXPECT_EQ(RouterCommands(peer_->Received()), std::vector<std::string>{"23:0012"});

  // 0x13 forwarded by the router, but without callbacks here.
  vcp2_message subscribe;
  vcp2_router_0000_initialize_register_event_command(&subscribe, 0, 0x13);
  subscribe.route.uuid = vcp2_transport_get_uuid(handle_);
  vcp2_message answer;
  ASSERT_EQ(vcp2_transport_send_command(handle_, &subscribe, &answer), 0);
  ASSERT_EQ(vcp2_router_0000_retrieve_register_event_response(&answer), 0);
  EXPECT_EQ(peer_->Event(0x13, 0x20, {1}), 1);

  EXPECT_EQ(peer_->Event(0x12, 0x21, {0xAB}, 0x1234), 1);
  ASSERT_TRUE(WaitFor([] { return g_inbox.Count("second") == 1; }));
  const auto frames = g_inbox.Take();
  ASSERT_EQ(frames.size(), 2u);  // the 0x13 event went nowhere; First ran once
  EXPECT_EQ(frames[0].first, "first");
  EXPECT_EQ(frames[1].first, "second");
  EXPECT_EQ(frames[0].second.route.peripheral_address, 0x12);
  EXPECT_EQ(frames[0].second.route.uuid, 0u);
  EXPECT_EQ(frames[0].second.cre.e.id, 0x21);
  EXPECT_EQ(frames[0].second.cre.e.payload[0], 0xAB);
}

TEST_F(TransportTest, RouterIsToldToStopOnlyWithTheLastCallback) {
  peer_->Peripheral(0x12);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &First), 0);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &Second), 0);
  peer_->Received();

  EXPECT_EQ(vcp2_transport_unregister_event_callback(handle_, 0x12, &First), 0);
  EXPECT_TRUE(RouterCommands(peer_->Received()).empty());
  EXPECT_EQ(peer_->Event(0x12, 0x20), 1);
  ASSERT_TRUE(WaitFor([] { return g_inbox.Count("second") == 1; }));
  EXPECT_EQ(g_inbox.Count("first"), 0u);

  // Never registered: nothing is sent.
  EXPECT_EQ(vcp2_transport_unregister_event_callback(handle_, 0x12, &First), 0);
  EXPECT_TRUE(RouterCommands(peer_->Received()).empty());

  EXPECT_EQ(vcp2_transport_unregister_event_callback(handle_, 0x12, &Second), 0);
  EXPECT_EQ(RouterCommands(peer_->Received()), std::vector<std::string>{"24:0012"});
  EXPECT_EQ(peer_->Call({{"op", "registrations"}}), json::object());
  EXPECT_EQ(vcp2_transport_unregister_event_callback(handle_, 0x12, nullptr), -1);
}

TEST_F(TransportTest, ConcurrentFirstRegistrationsForTwoAddressesBothSucceed) {
  for (int address = 0x20; address < 0x30; ++address) {
    peer_->Peripheral(address);
  }
  for (int round = 0; round < 8; ++round) {
    const auto a = static_cast<vcp2_address>(0x20 + 2 * round);
    int results[2] = {-2, -2};
    std::thread one(
        [&] { results[0] = vcp2_transport_register_event_callback(handle_, a, &First); });
    std::thread two(
        [&] { results[1] = vcp2_transport_register_event_callback(handle_, a + 1, &First); });
    one.join();
    two.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
  }
  EXPECT_EQ(peer_->Call({{"op", "registrations"}}).size(), 16u);
}

TEST_F(TransportTest, RegistrationRefusedByTheRouterAddsNothing) {
  // 0x77 is unknown to the router: invalid_payload.
  EXPECT_EQ(vcp2_transport_register_event_callback(handle_, 0x77, &First), -1);
  peer_->Peripheral(0x77);
  EXPECT_EQ(peer_->Event(0x77, 0x20), 0);
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x77, &First), 0);
  EXPECT_EQ(peer_->Event(0x77, 0x20), 1);
  ASSERT_TRUE(WaitFor([] { return g_inbox.Count("first") == 1; }));
}

TEST_F(TransportTest, PeripheralSideSpeaksHelloAndMsg) {
  static std::atomic<int> commands{0};
  commands = 0;
  auto serve = [](void* handle, vcp2_message* command) {
    ++commands;
    vcp2_message response;
    vcp2_common_initialize_get_fault_response(command, &response, 0x0BAD);
    vcp2_transport_peripheral_send_message(handle, &response);
  };
  void* peripheral = nullptr;
  ASSERT_EQ(vcp2_transport_peripheral_init(nullptr, nullptr, serve, &peripheral), 0);
  ASSERT_EQ(vcp2_transport_peripheral_register(peripheral, 0x0012), 0);

  json received;
  ASSERT_TRUE(WaitFor([&] {
    received = peer_->Received();
    return !received.empty();
  }));
  vcp2_message hello;
  std::memset(&hello, 0, sizeof hello);
  hello.route.peripheral_address = 0x0012;
  EXPECT_EQ(received[0]["link"], "periph");
  EXPECT_EQ(received[0]["parts"], (json{Hex("HELLO", 5), Hex(&hello, sizeof hello)}));
  EXPECT_EQ(Hex(&hello, sizeof hello).substr(0, 8), "00001200");

  vcp2_message command = Command(0x12, vcp2_transport_get_uuid(handle_));
  vcp2_message response;
  ASSERT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
  vcp2_fault_id fault = 0;
  ASSERT_EQ(vcp2_common_retrieve_get_fault_response(&response, &fault), 0);
  EXPECT_EQ(fault, 0x0BAD);
  EXPECT_EQ(commands.load(), 1);

  received = peer_->Received();
  ASSERT_EQ(received.size(), 2u);  // the command, then the peripheral's answer
  EXPECT_EQ(received[1]["link"], "periph");
  EXPECT_EQ(received[1]["parts"][0], Hex("MSG", 3));
  EXPECT_EQ(received[1]["parts"][1], Hex(&response, sizeof response));

  // An event from the peripheral reaches the application's callback.
  ASSERT_EQ(vcp2_transport_register_event_callback(handle_, 0x12, &First), 0);
  vcp2_message event;
  vcp2_common_initialize_reset_occurred_event(&event, 0x12, 3);
  EXPECT_EQ(vcp2_transport_peripheral_send_message(peripheral, &event), 0);
  ASSERT_TRUE(WaitFor([] { return g_inbox.Count("first") == 1; }));

  EXPECT_EQ(vcp2_transport_peripheral_send_message(peripheral, nullptr), -1);
  EXPECT_EQ(vcp2_transport_peripheral_deinit(peripheral), 0);
}

TEST_F(TransportTest, DeinitWithRegistrationsAndCallsOutstanding) {
  peer_->Peripheral(0x12);
  peer_->Peripheral(0x05, {{"3", {{"payload", {1}}}}}, /*hold=*/true);
  void* other = nullptr;
  ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &other), 0);
  ASSERT_EQ(vcp2_transport_register_event_callback(other, 0x12, &First), 0);
  vcp2_message command = Command(0x05, 3);
  ASSERT_EQ(vcp2_transport_send_command_async(other, &command, &Second), 0);
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 5}}) == 1; }));
  EXPECT_EQ(vcp2_transport_deinit(other), 0);
  peer_->Release(5);
  peer_->Event(0x12, 0x20);
  // The handle that remains still works, and nothing reached the callbacks.
  vcp2_message response;
  command = Command(0x12, 99);
  peer_->Peripheral(0x12, {{"3", {{"payload", {2}}}}});
  ASSERT_EQ(vcp2_transport_send_command(handle_, &command, &response), 0);
  EXPECT_TRUE(g_inbox.Take().empty());
}

TEST(TransportStandaloneTest, UuidsCountPerHandle) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &a), 0);
  ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &b), 0);
  EXPECT_EQ(vcp2_transport_get_uuid(a), 0u);
  EXPECT_EQ(vcp2_transport_get_uuid(a), 1u);
  EXPECT_EQ(vcp2_transport_get_uuid(b), 0u);
  EXPECT_EQ(vcp2_transport_get_uuid(a), 2u);
  EXPECT_EQ(vcp2_transport_get_uuid(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(vcp2_transport_get_log_cookie(nullptr), nullptr);
  EXPECT_EQ(vcp2_transport_deinit(a), 0);
  EXPECT_EQ(vcp2_transport_deinit(b), 0);
  EXPECT_EQ(vcp2_transport_deinit(nullptr), 0);
}

TEST(TransportStandaloneTest, InitRefusesBadArguments) {
  vmark::core::_vmark_core_logCookie cookie("vcp2-transport-test", false);
  vmark::test::TakeCapturedLines();
  EXPECT_EQ(vcp2_transport_init(nullptr, &cookie, nullptr), -1);
  void* taken = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(vcp2_transport_init(nullptr, &cookie, &taken), -1);
  EXPECT_EQ(taken, reinterpret_cast<void*>(0x1));
  void* peripheral = nullptr;
  EXPECT_EQ(vcp2_transport_peripheral_init(nullptr, &cookie, nullptr, &peripheral), -1);
  EXPECT_EQ(peripheral, nullptr);
  const auto lines = vmark::test::TakeCapturedLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text,
            "int vcp2_transport_init(const char*, void*, void**): ERROR: invalid "
            "parameters");
  EXPECT_EQ(lines[2].text,
            "int vcp2_transport_peripheral_init(const char*, void*, void (*)(void*, "
            "vcp2_message*), void**): ERROR: invalid parameters");

  void* bad = nullptr;
  EXPECT_EQ(vcp2_transport_init("nonsense", &cookie, &bad), -1);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(vcp2_transport_send_command(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(vcp2_transport_send_command_async(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(vcp2_transport_register_event_callback(nullptr, 1, &First), -1);
  EXPECT_EQ(vcp2_transport_peripheral_register(nullptr, 1), -1);
}

TEST(TransportStandaloneTest, HandleMadeBeforeTheRouterIsAnsweredOnceItRuns) {
  void* handle = nullptr;
  ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &handle), 0);
  std::atomic<bool> done{false};
  std::uint16_t count = 0xFFFF;
  std::thread caller([&] {
    vcp2_message command;
    vcp2_message response;
    vcp2_router_0000_initialize_get_count_command(&command, 0);
    command.route.uuid = vcp2_transport_get_uuid(handle);
    EXPECT_EQ(vcp2_transport_send_command(handle, &command, &response), 0);
    EXPECT_EQ(vcp2_router_0000_retrieve_get_count_response(&response, &count), 0);
    done = true;
  });
  EXPECT_FALSE(done.load());
  {
    RouterPeer peer;
    caller.join();
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vcp2_transport_deinit(handle), 0);
}

TEST(TransportStandaloneTest, TcpUrlUsesPorts6500And6501) {
  RouterPeer peer(/*tcp=*/true);
  peer.Peripheral(0x12, {{"3", {{"payload", {0x07}}}}});
  void* handle = nullptr;
  ASSERT_EQ(vcp2_transport_init("tcp://127.0.0.1", nullptr, &handle), 0);
  vcp2_message command;
  vcp2_common_initialize_get_fault_command(&command, 0x12);
  vcp2_message response;
  ASSERT_EQ(vcp2_transport_send_command(handle, &command, &response), 0);
  EXPECT_EQ(response.cre.r.pei.payload[0], 0x07);

  void* peripheral = nullptr;
  ASSERT_EQ(vcp2_transport_peripheral_init(
                "tcp://127.0.0.1", nullptr, [](void*, vcp2_message*) {}, &peripheral),
            0);
  peer.Received();
  ASSERT_EQ(vcp2_transport_peripheral_register(peripheral, 0x44), 0);
  ASSERT_TRUE(WaitFor([&] {
    const json received = peer.Received();
    return !received.empty() && received[0]["link"] == "periph";
  }));
  EXPECT_EQ(vcp2_transport_peripheral_deinit(peripheral), 0);
  EXPECT_EQ(vcp2_transport_deinit(handle), 0);
}

}  // namespace
