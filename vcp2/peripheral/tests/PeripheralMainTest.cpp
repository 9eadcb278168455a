// A peripheral program built on vcp2_peripheral_main (TestPeripheralProgram)
// against the test router peer and against a bare router socket, inside
// scripts/isolate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "RouterPeer.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/transport/vcp2_transport.h"

extern char** environ;

namespace {

using nlohmann::json;
using vcp2::testing::RouterPeer;
using vcp2::testing::WaitFor;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const void* data, std::size_t size = 32) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Bytes(bytes, bytes + size);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program under test with its own notify socket and output files.
class Program {
 public:
  Program() {
    char pattern[] = "/tmp/vcp2-main.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/notify";
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind the notify socket");
    }
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(notify_);
    std::system(("rm -rf " + dir_).c_str());
  }

  void Start(const std::vector<std::string>& arguments, const std::string& addresses,
             const std::string& init_mode = "") {
    std::vector<std::string> env = {"NOTIFY_SOCKET=" + dir_ + "/notify",
                                    "TEST_PERIPHERAL_ADDRESSES=" + addresses,
                                    "TEST_PERIPHERAL_INIT=" + init_mode};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 &&
          std::strncmp(*e, "TEST_PERIPHERAL_", 16) != 0) {
        env.emplace_back(*e);
      }
    }
    std::vector<std::string> argv_text = {VCP2_TEST_PERIPHERAL};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ + "/stdout";
    const std::string err = dir_ + "/stderr";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The next notification, or "" after the deadline.
  std::string Notification(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    pollfd ready{notify_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(deadline.count())) != 1) {
      return "";
    }
    char buffer[256];
    const ssize_t got = ::recv(notify_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
  }

  // The exit code, or -1 when it does not end in time.
  int Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    if (pid_ <= 0) {
      return -1;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Only a running child: kill(-1) would reach every process.
  void Signal(int number) {
    if (pid_ > 0) {
      ::kill(pid_, number);
    }
  }
  std::string Out() { return ReadFile(dir_ + "/stdout"); }
  std::string Err() { return ReadFile(dir_ + "/stderr"); }

 private:
  std::string dir_;
  int notify_ = -1;
  pid_t pid_ = -1;
};

// A command frame for the address with the opcode and payload.
vcp2_message Command(std::uint16_t address, std::uint8_t opcode, const Bytes& payload = {}) {
  vcp2_message frame;
  vcp2_initialize_message_struct(&frame, address, VCP2_MESSAGE_TYPE_COMMAND, opcode);
  std::memcpy(frame.cre.c.payload, payload.data(), payload.size());
  return frame;
}

// The response frame's bytes: application address 0x1001 (the peer's first),
// the address, the uuid, then error byte and payload.
Bytes Expected(std::uint16_t address, std::uint32_t uuid, std::uint8_t error,
               const Bytes& payload) {
  Bytes bytes = {0x01, 0x10, static_cast<std::uint8_t>(address),
                 static_cast<std::uint8_t>(address >> 8)};
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<std::uint8_t>(uuid >> (8 * i)));
  bytes.push_back(VCP2_MESSAGE_TYPE_RESPONSE);
  bytes.push_back(error);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.resize(32, 0);
  return bytes;
}

TEST(PeripheralMainTest, ServesCommonAndClassOperationsThenEndsOnSigterm) {
  RouterPeer peer;
  Program program;
  program.Start({}, "0x0101,0x0102");
  ASSERT_EQ(program.Notification(), "READY=1");
  int hellos = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& m : peer.Received()) {
      hellos += m["parts"][0] == "48454c4c4f";
    }
    return hellos == 2;
  }));

  void* app = nullptr;
  ASSERT_EQ(vcp2_transport_init(nullptr, nullptr, &app), 0);
  Bytes payload;
  for (int i = 0; i < 22; ++i)
    payload.push_back(static_cast<std::uint8_t>(0xA0 + i));
  const struct {
    const char* name;
    std::uint16_t address;
    std::uint8_t opcode;
    std::uint8_t error;
    Bytes answer;
  } kCases[] = {
      {"get_peripheral_info", 0x0101, 0x00, 0, {0xF0, 0x7F, 1, 2, 3, 4, 0, 19, 1, 0, 8, 1, 0}},
      {"echo", 0x0102, 0x04, 0, payload},
      {"get_aliases", 0x0102, 0x05, 0, {1, 0, 0x02, 0x01}},
      {"get_peripheral_device_id", 0x0101, 0x07, 0, {0, 0, 0, 0, 0, 0}},
      {"class operation", 0x0102, 0x20, 0, {0xA3, 0xA2, 0xA1, 0xA0}},
      {"unknown opcode", 0x0101, 0x21, 1, {0x01, 0x01, 0x07, 0x00}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto command = Command(c.address, c.opcode, payload);
    command.route.uuid = vcp2_transport_get_uuid(app);
    vcp2_message response{};
    ASSERT_EQ(vcp2_transport_send_command(app, &command, &response), 0);
    EXPECT_EQ(BytesOf(&response), Expected(c.address, command.route.uuid, c.error, c.answer));
  }

  // reset: the response, then reset_occurred type 2, in this order.
  peer.Received();
  auto reset = Command(0x0101, 0x01);
  reset.route.uuid = 0x55;
  vcp2_message response{};
  ASSERT_EQ(vcp2_transport_send_command(app, &reset, &response), 0);
  EXPECT_EQ(BytesOf(&response), Expected(0x0101, 0x55, 0, {}));
  json from_program = json::array();
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& m : peer.Received()) {
      if (m["link"] == "periph")
        from_program.push_back(m);
    }
    return from_program.size() == 2;
  }));
  EXPECT_EQ(from_program[0]["parts"][0], "4d5347");
  EXPECT_EQ(from_program[1]["parts"][1],
            "0000010100000000020002000000000000000000000000000000000000000000");
  ASSERT_EQ(vcp2_transport_deinit(app), 0);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Err(), "");
}

TEST(PeripheralMainTest, CommandForAnotherAddressDrawsUnknownPeripheral) {
  zmq::context_t context;
  zmq::socket_t router(context, zmq::socket_type::router);
  router.set(zmq::sockopt::linger, 0);
  router.bind("ipc:///tmp/sockets/vcp2_periph.ipc");
  Program program;
  program.Start({}, "0x0101");
  ASSERT_EQ(program.Notification(), "READY=1");

  std::vector<zmq::message_t> hello;
  router.set(zmq::sockopt::rcvtimeo, 10000);
  ASSERT_TRUE(zmq::recv_multipart(router, std::back_inserter(hello)));
  ASSERT_EQ(hello.size(), 3u);
  EXPECT_EQ(hello[1].to_string(), "HELLO");
  const auto identity = hello[0].to_string();

  auto command = Command(0x0999, 0x00);
  command.route.application_address = 0x0021;
  command.route.uuid = 7;
  std::array<zmq::const_buffer, 2> parts = {zmq::buffer(identity), zmq::buffer(&command, 32)};
  ASSERT_TRUE(zmq::send_multipart(router, parts));
  std::vector<zmq::message_t> answer;
  ASSERT_TRUE(zmq::recv_multipart(router, std::back_inserter(answer)));
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1].to_string(), "MSG");
  Bytes expected = {0x21, 0x00, 0x99, 0x09, 7, 0, 0, 0, 1, 1, 0x99, 0x09, 5, 0};
  expected.resize(32, 0);
  EXPECT_EQ(BytesOf(answer[2].data(), answer[2].size()), expected);

  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(PeripheralMainTest, EndsAsTheStartAsks) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string init_mode;
    std::string notification;
    int exit_code;
    std::string out;
    std::string err;
  } kCases[] = {
      {"bad option",
       {"-x"},
       "",
       "ERRNO=22",
       1,
       "Usage: vcp2_test_peripheral [-u URL]\n"
       "       -u URL: connect to vcp2 daemon at URL (tcp://ipaddr).  Defaults to local vcp2 "
       "daemon\n",
       "*"},
      {"init fails", {}, "fail", "ERRNO=5", 1, "", "ERROR: peripheral init failed\n"},
      {"exit after init",
       {"-u", "tcp://127.0.0.1"},
       "exit",
       "READY=1",
       0,
       "",
       "Shutting down without error\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Program program;
    program.Start(c.arguments, "0x0101", c.init_mode);
    EXPECT_EQ(program.Notification(), c.notification);
    EXPECT_EQ(program.Wait(), c.exit_code);
    EXPECT_EQ(program.Out(), c.out);
    if (c.err != "*") {
      EXPECT_EQ(program.Err(), c.err);
    }
  }
}

TEST(PeripheralMainTest, AnEmptyListRegistersNothingYetIsReady) {
  RouterPeer peer;
  Program program;
  program.Start({}, "");
  ASSERT_EQ(program.Notification(), "READY=1");
  program.Signal(SIGHUP);
  EXPECT_EQ(program.Wait(), 0);
  for (const auto& m : peer.Received()) {
    EXPECT_NE(m["link"], "periph") << m.dump();
  }
}

}  // namespace
