#pragma once

// What the tests of the device daemons share: an application on the router's
// application endpoint, periph-sim's control socket, configuration components
// and the expected answers (header only; tests inside scripts/isolate).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "DaemonProcess.h"
#include "vcp2/message/vcp2_message.h"

namespace vcp2::daemons::testing {

using vcp2::testing::DaemonProcess;
using Bytes = std::vector<std::uint8_t>;
using Config = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

constexpr char kRoot[] = "/tmp/platform";
constexpr char kControl[] = "/tmp/periph-sim.sock";

inline Bytes BytesOf(const vcp2_message& frame) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(&frame);
  return Bytes(data, data + sizeof frame);
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Sys(const std::string& relative) {
  return std::string(kRoot) + "/sys/" + relative;
}

// One line to periph-sim's control socket; its answer without the line end.
inline std::string Control(const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, kControl);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  const std::string out = line + "\n";
  (void)!::write(fd, out.data(), out.size());
  std::string reply;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
    reply += c;
  }
  ::close(fd);
  return reply;
}

inline void WriteConfig(const std::string& component, const Config& config) {
  std::filesystem::create_directories("/etc/settings");
  std::ofstream out("/etc/settings/CONFIG_" + component, std::ios::trunc);
  for (const auto& [key, value] : config) {
    out << key << " = " << value << "\n";
  }
}

// An application on the router's application endpoint.
class App {
 public:
  explicit App(zmq::context_t& context) : socket_(context, zmq::socket_type::dealer) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.connect("ipc:///tmp/sockets/vcp2_app.ipc");
  }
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
  void Send(const vcp2_message& frame) {
    last_ = frame;
    socket_.send(zmq::buffer(&frame, sizeof frame), zmq::send_flags::none);
  }
  // The answer to the command, or an empty vector.
  Bytes Call(vcp2_message command) {
    command.route.uuid = ++uuid_;
    last_ = command;
    socket_.send(zmq::buffer(&command, sizeof command), zmq::send_flags::none);
    auto answer = Receive();
    if (answer) {
      address_ = answer->route.application_address;
    }
    return answer ? BytesOf(*answer) : Bytes{};
  }
  // The last command as the peripheral saw it (application address stamped).
  vcp2_message Sent() const {
    vcp2_message sent = last_;
    sent.route.application_address = address_;
    return sent;
  }
  std::uint16_t address() const { return address_; }

  // Waits until the router routes the address; false after the deadline.
  bool WaitRouted(std::uint16_t peripheral) {
    return vcp2::testing::WaitUntilTrue([&] {
      vcp2_message info;
      vcp2_common_initialize_get_peripheral_info_command(&info, peripheral);
      const Bytes answer = Call(info);
      return answer.size() == 32 && answer[9] == 0;
    });
  }
  bool RegisterEvents(std::uint16_t peripheral) {
    vcp2_message reg;
    vcp2_router_0000_initialize_register_event_command(&reg, 0x0000, peripheral);
    const Bytes answer = Call(reg);
    return answer.size() == 32 && answer[9] == 0;
  }

 private:
  zmq::socket_t socket_;
  std::uint32_t uuid_ = 0x51000000;
  vcp2_message last_{};
  std::uint16_t address_ = 0;
};

// Expected answers to the last command of the application.
inline Bytes InvalidPayload(const App& app, std::uint16_t peripheral, std::uint16_t position) {
  const vcp2_message sent = app.Sent();
  vcp2_message error;
  vcp2_common_initialize_invalid_payload_error(&sent, &error, peripheral, position);
  return BytesOf(error);
}

inline Bytes CommunicationFailure(const App& app, std::uint16_t peripheral, std::uint16_t type) {
  const vcp2_message sent = app.Sent();
  vcp2_message error;
  vcp2_common_initialize_communication_failure_error(&sent, &error, peripheral, type);
  return BytesOf(error);
}

inline Bytes PeripheralInfo(const App& app, std::uint16_t id, vcp2_version api,
                            std::uint8_t count) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_info_response(&sent, &response, id, api, {0, 2},
                                                      vcp2_protocol_version, 0, 0, count, 0);
  return BytesOf(response);
}

inline Bytes PeripheralInfoWith(const App& app, std::uint16_t id, vcp2_version api,
                                vcp2_version implementation, std::uint8_t count,
                                std::uint8_t location) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_info_response(&sent, &response, id, api, implementation,
                                                      vcp2_protocol_version, 0, 0, count, location);
  return BytesOf(response);
}

inline Bytes DeviceId(const App& app, std::uint32_t id) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_device_id_response(&sent, &response, id);
  return BytesOf(response);
}

inline vcp2_message InfoCommand(std::uint16_t peripheral) {
  vcp2_message frame;
  vcp2_common_initialize_get_peripheral_info_command(&frame, peripheral);
  return frame;
}

inline vcp2_message DeviceIdCommand(std::uint16_t peripheral, std::uint8_t index) {
  vcp2_message frame;
  vcp2_common_initialize_get_peripheral_device_id_command(&frame, peripheral, index);
  return frame;
}

// Compares the answer to the command with the expected frame, which is built
// only after the call from the command as sent.
#define EXPECT_ANSWER(app, command, expected)  \
  do {                                         \
    const Bytes answer_ = (app).Call(command); \
    EXPECT_EQ(answer_, expected);              \
  } while (0)

}  // namespace vcp2::daemons::testing
