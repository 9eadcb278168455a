// vcp2_daemon as a program inside scripts/isolate: applications and
// peripheral daemons on ZeroMQ, periph-sim's microcontroller on a simulated
// spidev node with its interrupt line, and its POSIX queue peer.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "DaemonProcess.h"
#include "tavik/platform/SimulatedGpio.h"
#include "tavik/platform/SimulatedPeripherals.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/transport/vcp2_transport.h"

namespace {

using tavik::platform::SimulatedMicrocontroller;
using tavik::platform::SimulatedQueuePeer;
using vcp2::testing::DaemonProcess;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr char kRoot[] = "/tmp/platform";
constexpr unsigned kLine = 23;

Bytes BytesOf(const vcp2_message& frame) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(&frame);
  return Bytes(data, data + sizeof frame);
}

vcp2_message Command(std::uint16_t address, std::uint8_t opcode, const Bytes& payload = {},
                     std::uint32_t uuid = 0x01020304) {
  vcp2_message frame;
  vcp2_initialize_message_struct(&frame, address, VCP2_MESSAGE_TYPE_COMMAND, opcode);
  std::memcpy(frame.cre.c.payload, payload.data(), payload.size());
  frame.route.uuid = uuid;
  return frame;
}

// The error answer a router or link gives: route copied, app stamped.
Bytes Error(std::uint16_t app, const vcp2_message& command, std::uint16_t id,
            std::uint16_t reporter = 0x0000, const Bytes& detail = {}) {
  vcp2_message expected = command;
  expected.route.application_address = app;
  vcp2_message error;
  vcp2_initialize_message_error_response_struct(&expected, &error, reporter, id);
  std::memcpy(error.cre.r.pei.ei.payload, detail.data(), detail.size());
  return BytesOf(error);
}

Bytes Response(std::uint16_t app, const vcp2_message& command, const Bytes& payload = {}) {
  vcp2_message expected = command;
  expected.route.application_address = app;
  vcp2_message response;
  vcp2_initialize_message_response_struct(&expected, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  std::memcpy(response.cre.r.pei.payload, payload.data(), payload.size());
  return BytesOf(response);
}

// An application on the application endpoint.
class App {
 public:
  explicit App(zmq::context_t& context) : socket_(context, zmq::socket_type::dealer) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.connect("ipc:///tmp/sockets/vcp2_app.ipc");
  }
  void Send(const vcp2_message& frame) {
    socket_.send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::none);
  }
  void SendRaw(const Bytes& bytes) { socket_.send(zmq::buffer(bytes), zmq::send_flags::none); }
  std::optional<vcp2_message> Receive(std::chrono::milliseconds deadline = 5s) {
    socket_.set(zmq::sockopt::rcvtimeo, static_cast<int>(deadline.count()));
    zmq::message_t message;
    if (!socket_.recv(message) || message.size() != sizeof(vcp2_message)) {
      return std::nullopt;
    }
    vcp2_message frame;
    std::memcpy(&frame, message.data(), sizeof frame);
    return frame;
  }
  Bytes Call(const vcp2_message& frame) {
    Send(frame);
    auto answer = Receive();
    return answer ? BytesOf(*answer) : Bytes{};
  }

 private:
  zmq::socket_t socket_;
};

// A peripheral daemon on the peripheral endpoint.
class Peripheral {
 public:
  explicit Peripheral(zmq::context_t& context) : socket_(context, zmq::socket_type::dealer) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.connect("ipc:///tmp/sockets/vcp2_periph.ipc");
  }
  void SendParts(const std::vector<Bytes>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      socket_.send(zmq::buffer(parts[i]),
                   i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
  }
  void Hello(std::uint16_t address) {
    Bytes frame(32, 0);
    frame[2] = static_cast<std::uint8_t>(address);
    frame[3] = static_cast<std::uint8_t>(address >> 8);
    SendParts({{'H', 'E', 'L', 'L', 'O'}, frame});
  }
  void Message(const vcp2_message& frame) { SendParts({{'M', 'S', 'G'}, BytesOf(frame)}); }
  std::optional<std::vector<zmq::message_t>> Receive(std::chrono::milliseconds deadline = 5s) {
    socket_.set(zmq::sockopt::rcvtimeo, static_cast<int>(deadline.count()));
    std::vector<zmq::message_t> parts;
    if (!zmq::recv_multipart(socket_, std::back_inserter(parts))) {
      return std::nullopt;
    }
    return parts;
  }

 private:
  zmq::socket_t socket_;
};

class RouterDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(std::string(kRoot) + "/dev");
    tavik::platform::CreateGpioTree(kRoot);
    tavik::platform::AddGpioLine(kRoot, kLine, true);
    config_ = {{"posix_message_queue_enable", "BFALSE"},
               {"spi_addresses", "AI256,257"},
               {"spi_clock", "I1000000"},
               {"spi_driver", "S/dev/spidev0.0"},
               {"spi_gpio", "I23"},
               {"spi_gpio_edge", "Srising"}};
  }

  void WriteConfig() {
    std::filesystem::create_directories("/etc/settings");
    std::ofstream out("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc);
    for (const auto& [key, value] : config_) {
      out << key << " = " << value << "\n";
    }
  }

  void StartMicrocontroller(bool line = true) {
    micro_ = std::make_unique<SimulatedMicrocontroller>(SimulatedMicrocontroller::Options{
        std::string(kRoot) + "/dev/spidev0.0",
        line ? std::string(kRoot) + "/sys/class/gpio/gpio23/value" : "",
        {0x0100, 0x0101}});
  }

  // Starts the daemon; its first notification.
  std::string Start(const std::vector<std::string>& arguments = {}) {
    WriteConfig();
    daemon_.Start(VCP2_DAEMON, arguments, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    return daemon_.Notification();
  }

  void TearDown() override {
    daemon_.Signal(SIGTERM);
    daemon_.Wait();
  }

  std::map<std::string, std::string> config_;
  std::unique_ptr<SimulatedMicrocontroller> micro_;
  DaemonProcess daemon_;
  zmq::context_t context_;
};

vcp2_message RouterCommand(std::uint8_t opcode, std::uint16_t first = 0, std::uint16_t second = 0) {
  Bytes payload = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                   static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)};
  return Command(0x0000, opcode, payload, 0xAA000000u + opcode);
}

TEST_F(RouterDaemonTest, RouterClassRoutesAndStampsEachApplication) {
  StartMicrocontroller();
  ASSERT_EQ(Start(), "READY=1");
  App a(context_), b(context_);

  auto count = RouterCommand(0x20);
  count.route.application_address = 0x1234;  // replaced by the connection's address
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {4, 0}));
  EXPECT_EQ(b.Call(count), Response(0x0021, count, {4, 0}));

  const struct {
    std::uint16_t index;
    Bytes answer;  // empty: invalid_payload (0)
  } kRoutes[] = {{0, {0, 0, 0, 0}},
                 {1, {0x00, 0x01, 0, 0}},
                 {2, {0x01, 0x01, 0, 0}},
                 {3, {0xFF, 0xFF, 0, 0}},
                 {4, {}}};
  for (const auto& c : kRoutes) {
    SCOPED_TRACE(c.index);
    auto route = RouterCommand(0x21, c.index);
    EXPECT_EQ(a.Call(route), c.answer.empty() ? Error(0x0020, route, 8, 0, {0, 0})
                                              : Response(0x0020, route, c.answer));
  }

  auto nowhere = Command(0x7777, 0x20);
  EXPECT_EQ(a.Call(nowhere), Error(0x0020, nowhere, 5));

  const struct {
    const char* name;
    std::uint16_t pa, rpa;
    int error;  // -1 success, else invalid_payload's position
    std::uint8_t count_after;
  } kAliases[] = {
      {"new alias", 0x0200, 0x0100, -1, 5},
      {"same alias again", 0x0200, 0x0100, 0, 5},
      {"unrouted rpa", 0x0300, 0x0999, 2, 5},
      {"address already routed", 0x0100, 0xFFFF, -1, 5},
  };
  for (const auto& c : kAliases) {
    SCOPED_TRACE(c.name);
    auto add = RouterCommand(0x22, c.pa, c.rpa);
    EXPECT_EQ(a.Call(add), c.error < 0
                               ? Response(0x0020, add)
                               : Error(0x0020, add, 8, 0, {static_cast<std::uint8_t>(c.error), 0}));
    EXPECT_EQ(a.Call(count), Response(0x0020, count, {c.count_after, 0}));
  }
  auto route3 = RouterCommand(0x21, 3);
  EXPECT_EQ(a.Call(route3), Response(0x0020, route3, {0x00, 0x02, 0x00, 0x01}));

  // Reset removes the alias: the response first, then reset_occurred (2) to
  // the applications registered for the router.
  auto register_router = RouterCommand(0x23, 0x0000);
  EXPECT_EQ(b.Call(register_router), Response(0x0021, register_router));
  auto reset = RouterCommand(0x01);
  EXPECT_EQ(a.Call(reset), Response(0x0020, reset));
  auto event = b.Receive();
  ASSERT_TRUE(event.has_value());
  Bytes expected_event = {0x21, 0x00, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0};
  expected_event.resize(32, 0);
  EXPECT_EQ(BytesOf(*event), expected_event);
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {4, 0}));
}

TEST_F(RouterDaemonTest, ReservationsAndTransportsGateCommands) {
  StartMicrocontroller();
  ASSERT_EQ(Start(), "READY=1");
  App a(context_), b(context_);
  auto count = RouterCommand(0x20);
  ASSERT_EQ(a.Call(count), Response(0x0020, count, {4, 0}));
  ASSERT_EQ(b.Call(count), Response(0x0021, count, {4, 0}));

  const struct {
    const char* name;
    App* app;
    std::uint16_t app_address;
    vcp2_message command;
    Bytes error;  // empty: the response
  } kSteps[] = {
      {"A reserves", &a, 0x20, RouterCommand(0x25, 0x0100), {}},
      {"B's class command", &b, 0x21, Command(0x0100, 0x20), {5, 0x20, 0}},
      {"A again", &a, 0x20, RouterCommand(0x25, 0x0100), {4, 0x20, 0}},
      {"B releases", &b, 0x21, RouterCommand(0x26, 0x0100), {8, 0, 0}},
      {"A releases", &a, 0x20, RouterCommand(0x26, 0x0100), {}},
      {"reserve the router", &a, 0x20, RouterCommand(0x25, 0x0000), {8, 0, 0}},
      {"release the router", &a, 0x20, RouterCommand(0x26, 0x0000), {8, 0, 0}},
      {"transport 3", &a, 0x20, RouterCommand(0x28, 1, 3), {8, 2, 0}},
  };
  for (const auto& c : kSteps) {
    SCOPED_TRACE(c.name);
    Bytes expected;
    if (c.error.empty()) {
      expected = Response(c.app_address, c.command);
    } else if (c.error[0] == 5) {  // reservation_exists
      expected = Error(c.app_address, c.command, 4, 0, {c.error[1], c.error[2]});
    } else {
      expected = Error(c.app_address, c.command, c.error[0], 0, {c.error[1], c.error[2]});
    }
    EXPECT_EQ(c.app->Call(c.command), expected);
  }

  // A reserved address still passes common commands of others.
  auto reserve = RouterCommand(0x25, 0x0101);
  ASSERT_EQ(a.Call(reserve), Response(0x0020, reserve));
  auto echo = Command(0x0101, 0x04, {1, 2, 3});
  EXPECT_EQ(b.Call(echo), Response(0x0021, echo, {1, 2, 3}));

  // SPI switched off: not counted, and commands are answered at once.
  auto off = RouterCommand(0x28, 0, 1);
  ASSERT_EQ(a.Call(off), Response(0x0020, off));
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {2, 0}));
  auto dropped = Command(0x0100, 0x04);
  EXPECT_EQ(a.Call(dropped), Error(0x0020, dropped, 5));
  auto on = RouterCommand(0x28, 1, 1);
  ASSERT_EQ(a.Call(on), Response(0x0020, on));
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {4, 0}));
}

TEST_F(RouterDaemonTest, SpiAnswersComeOnEdgesAndEventsFanOut) {
  StartMicrocontroller();
  ASSERT_EQ(Start(), "READY=1");
  App a(context_), b(context_);
  for (App* app : {&a, &b, &a}) {
    auto reg = RouterCommand(0x23, 0x0100);
    EXPECT_EQ(app->Call(reg)[9], 0);
  }
  auto echo = Command(0x0100, 0x04, {7, 8, 9}, 0x11);
  EXPECT_EQ(a.Call(echo), Response(0x0020, echo, {7, 8, 9}));
  const auto received = micro_->TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Bytes(received[0].begin(), received[0].end()), [&] {
    auto stamped = echo;
    stamped.route.application_address = 0x0020;
    return BytesOf(stamped);
  }());
  EXPECT_EQ(micro_->LastTransferSettings(), (std::pair<std::uint32_t, std::uint8_t>{1000000, 8}));

  micro_->Event(0x0100, 0x21, {5, 6});
  for (auto [app, address] : {std::pair{&a, 0x20}, std::pair{&b, 0x21}}) {
    auto event = app->Receive();
    ASSERT_TRUE(event.has_value());
    Bytes expected = {static_cast<std::uint8_t>(address), 0, 0x00, 0x01, 0, 0, 0, 0, 2, 0x21, 5, 6};
    expected.resize(32, 0);
    EXPECT_EQ(BytesOf(*event), expected);
    EXPECT_FALSE(app->Receive(200ms).has_value()) << "one copy per registration";
  }

  micro_->SetFailure(EIO);
  auto lost = Command(0x0100, 0x08);
  EXPECT_EQ(a.Call(lost), Error(0x0020, lost, 6, 0, {1, 0}));
}

// Registrations change while events fan out: the route table is shared by
// the application and the peripheral sides (scripts/tsan runs this under
// the thread sanitizer).
TEST_F(RouterDaemonTest, RegistrationsWhileEventsAreSent) {
  StartMicrocontroller();
  ASSERT_EQ(Start(), "READY=1");
  App a(context_), b(context_);
  auto reg = RouterCommand(0x23, 0x0100);
  ASSERT_EQ(a.Call(reg)[9], 0);
  std::atomic<bool> done{false};
  std::thread events([&] {
    for (std::uint8_t i = 0; !done; ++i) {
      micro_->Event(0x0100, 0x21, {i});
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 50; ++i) {
    auto change = RouterCommand(i % 2 == 0 ? 0x23 : 0x24, 0x0100, 0);
    change.route.uuid = 0x5000u + static_cast<std::uint32_t>(i);
    // Events may come in before the answer; the answer is the frame with
    // this command's uuid.
    b.Send(change);
    std::optional<vcp2_message> answer;
    while ((answer = b.Receive()) && answer->route.uuid != change.route.uuid) {
    }
    ASSERT_TRUE(answer.has_value()) << i;
  }
  done = true;
  events.join();
  // A stayed registered throughout: once the burst is drained it hears the
  // next event. (Events of a burst may share one edge of the line, so the
  // burst's own count is not judged.)
  while (a.Receive(500ms)) {
  }
  micro_->Event(0x0100, 0x21, {9});
  const auto last = a.Receive();
  ASSERT_TRUE(last.has_value());
  Bytes expected = {0x20, 0, 0x00, 0x01, 0, 0, 0, 0, 2, 0x21, 9};
  expected.resize(32, 0);
  EXPECT_EQ(BytesOf(*last), expected);
}

TEST_F(RouterDaemonTest, WithoutALineAnAnswerComesWithTheNextCommand) {
  config_["spi_gpio"] = "I-1";
  StartMicrocontroller(false);
  ASSERT_EQ(Start(), "READY=1");
  App a(context_);
  auto echo = Command(0x0100, 0x04, {1}, 0x21);
  a.Send(echo);
  EXPECT_FALSE(a.Receive(300ms).has_value());
  auto nop = Command(0x0101, 0x08, {}, 0x22);
  a.Send(nop);
  auto answer = a.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(BytesOf(*answer), Response(0x0020, echo, {1}));
}

TEST_F(RouterDaemonTest, PeripheralDaemonsRegisterWithHelloAndAnswerWithMsg) {
  StartMicrocontroller();
  ASSERT_EQ(Start(), "READY=1");
  App a(context_);
  Peripheral first(context_);
  first.Hello(0x0500);
  first.Hello(0x0100);  // already an SPI route: stays on SPI
  auto count = RouterCommand(0x20);
  ASSERT_TRUE(vcp2::testing::WaitUntilTrue([&] { return a.Call(count)[10] == 5; }));

  auto command = Command(0x0500, 0x20, {1, 2}, 0x31);
  a.Send(command);
  auto parts = first.Receive();
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  auto stamped = command;
  stamped.route.application_address = 0x0020;
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>((*parts)[0].data()),
                  static_cast<const std::uint8_t*>((*parts)[0].data()) + (*parts)[0].size()),
            BytesOf(stamped));
  vcp2_message response;
  vcp2_initialize_message_response_struct(&stamped, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  response.cre.r.pei.payload[0] = 0x42;
  first.Message(response);
  auto answer = a.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(BytesOf(*answer), BytesOf(response));

  auto echo = Command(0x0100, 0x04, {3}, 0x32);
  EXPECT_EQ(a.Call(echo), Response(0x0020, echo, {3}));

  // Malformed messages are dropped; the daemon goes on.
  first.SendParts({{'M', 'S', 'G', 'X'}, BytesOf(response)});
  first.SendParts({{'M', 'S', 'G'}});
  first.SendParts({{'M', 'S', 'G'}, Bytes(16, 1)});
  a.SendRaw(Bytes(16, 0));
  a.SendRaw(Bytes(32, 0));  // get_peripheral_info of the router
  auto info = a.Receive();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->route.peripheral_address, 0);
  EXPECT_FALSE(a.Receive(200ms).has_value());

  // A restarted daemon registers again: commands go to the new connection.
  Peripheral second(context_);
  second.Hello(0x0500);
  ASSERT_TRUE(vcp2::testing::WaitUntilTrue([&] {
    a.Send(Command(0x0500, 0x20, {}, 0x33));
    return second.Receive(100ms).has_value();
  }));
  while (first.Receive(100ms).has_value()) {
  }
  while (second.Receive(100ms).has_value()) {
  }
  a.Send(Command(0x0500, 0x20, {}, 0x34));
  EXPECT_TRUE(second.Receive().has_value());
  EXPECT_FALSE(first.Receive(100ms).has_value());
}

TEST_F(RouterDaemonTest, QueuePeerAnswersAfterStaleMessagesWereDrained) {
  config_["posix_message_queue_enable"] = "BTRUE";
  config_["posix_message_queue_addresses"] = "AI1024,256";
  StartMicrocontroller();
  SimulatedQueuePeer queue(SimulatedQueuePeer::Options{{0x0400}, 64, 3});
  ASSERT_EQ(Start(), "READY=1");
  App a(context_);
  auto route = RouterCommand(0x21, 2);  // 0x0100 stays on SPI, 0x0400 added
  EXPECT_EQ(a.Call(route), Response(0x0020, route, {0x01, 0x01, 0, 0}));
  auto count = RouterCommand(0x20);
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {5, 0}));

  auto echo = Command(0x0400, 0x04, {4, 4}, 0x41);
  EXPECT_EQ(a.Call(echo), Response(0x0020, echo, {4, 4}));
  EXPECT_FALSE(a.Receive(200ms).has_value()) << "a stale message reached the application";
  auto reg = RouterCommand(0x23, 0x0400);
  ASSERT_EQ(a.Call(reg), Response(0x0020, reg));
  queue.Event(0x0400, 3, {1});
  auto event = a.Receive();
  ASSERT_TRUE(event.has_value());
  Bytes expected = {0x20, 0, 0x00, 0x04, 0, 0, 0, 0, 2, 3, 1};
  expected.resize(32, 0);
  EXPECT_EQ(BytesOf(*event), expected);
}

TEST_F(RouterDaemonTest, StartFailsAsTheCommandLineAndConfigurationSay) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> config;
    long queue_size;  // 0: no queue peer
    std::string notification;
    int status;
    bool usage;
  } kCases[] = {
      {"unknown option", {"-x"}, {}, 0, "ERRNO=22", 1, true},
      {"unknown -d", {"-d", "foo"}, {}, 0, "ERRNO=22", 1, true},
      {"host name for -a", {"-a", "localhost"}, {}, 0, "ERRNO=22", 1, true},
      {"no spi_clock", {}, {{"spi_clock", ""}}, 0, "ERRNO=12", 1, false},
      {"edge with a capital", {}, {{"spi_gpio_edge", "SRising"}}, 0, "ERRNO=12", 1, false},
      {"response queue of 16 bytes",
       {},
       {{"posix_message_queue_enable", "BTRUE"}},
       16,
       "ERRNO=12",
       1,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& [key, value] : c.config) {
      if (value.empty()) {
        config_.erase(key);
      } else {
        config_[key] = value;
      }
    }
    StartMicrocontroller();
    std::unique_ptr<SimulatedQueuePeer> queue;
    if (c.queue_size != 0) {
      queue = std::make_unique<SimulatedQueuePeer>(
          SimulatedQueuePeer::Options{{0x0400}, c.queue_size, 0});
    }
    EXPECT_EQ(Start(c.arguments), c.notification);
    EXPECT_EQ(daemon_.Wait(), c.status);
    EXPECT_EQ(daemon_.Out(),
              c.usage ? "Usage: vcp2_daemon [-t] [-a address] [-d spi | ipc | msgq]\n"
                        "       -t: start up with both ipc and TCP activated. Defaults to ipc "
                        "only\n"
                        "       -a address: TCP on this numeric address only. Defaults to all\n"
                        "       -d spi | -d ipc | -d msgq: disable spi or ipc or msgq (or all) "
                        "peripherals at start\n"
                      : "");
    micro_.reset();
  }
}

TEST_F(RouterDaemonTest, DisableOptionsAffectOnlyRoutesThatExistAtStart) {
  StartMicrocontroller();
  ASSERT_EQ(Start({"-d", "spidev", "-d", "ipc", "-t", "-a", "127.0.0.1"}), "READY=1");
  App a(context_);
  auto count = RouterCommand(0x20);
  EXPECT_EQ(a.Call(count), Response(0x0020, count, {2, 0}));
  Peripheral later(context_);
  later.Hello(0x0600);
  ASSERT_TRUE(vcp2::testing::WaitUntilTrue([&] { return a.Call(count)[10] == 3; }));
  auto tcp = RouterCommand(0x27);
  EXPECT_EQ(a.Call(tcp), Response(0x0020, tcp));

  // The transport library's application side reaches the router over TCP.
  void* handle = nullptr;
  ASSERT_EQ(vcp2_transport_init("tcp://127.0.0.1", nullptr, &handle), 0);
  vcp2_message info;
  vcp2_common_initialize_get_peripheral_info_command(&info, 0x0000);
  info.route.uuid = vcp2_transport_get_uuid(handle);
  vcp2_message response{};
  ASSERT_EQ(vcp2_transport_send_command(handle, &info, &response), 0);
  EXPECT_EQ(BytesOf(response), Response(0x0021, info, {0, 0, 0, 7, 0, 1, 0, 19, 0, 0, 0, 1, 0}));
  vcp2_transport_deinit(handle);
  // Both TCP endpoints listen on loopback alone (0100007F:1964 is 127.0.0.1:6500).
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::vector<std::string> listening;
  while (std::getline(table, line)) {
    if (line.find(":1964 ") != std::string::npos || line.find(":1965 ") != std::string::npos) {
      if (line.find(" 0A ") != std::string::npos) {
        listening.push_back(line.substr(line.find(':') + 2, 13));
      }
    }
  }
  std::sort(listening.begin(), listening.end());
  EXPECT_EQ(listening, (std::vector<std::string>{"0100007F:1964", "0100007F:1965"}));

  daemon_.Signal(SIGTERM);
  EXPECT_EQ(daemon_.Wait(), 0);
  EXPECT_EQ(daemon_.Notification(200ms), "") << "nothing is notified at shutdown";
}

}  // namespace
