#pragma once

// Starts vcp2_router_peer.py (a test router written from the wire protocol)
// and talks to its control socket. Tests that use it run inside
// scripts/isolate: it binds the router's fixed endpoints.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <zmq.hpp>

namespace vcp2::testing {

class RouterPeer {
 public:
  // Starts the peer and waits for it to bind; tcp also binds ports 6500 and
  // 6501. Throws std::runtime_error when it does not start.
  explicit RouterPeer(bool tcp = false);
  // Stops the peer and reaps it.
  ~RouterPeer();
  RouterPeer(const RouterPeer&) = delete;
  RouterPeer& operator=(const RouterPeer&) = delete;

  // One control request (see the peer's own description); returns its reply.
  nlohmann::json Call(const nlohmann::json& request);

  // A scripted peripheral at the address: answers maps an opcode (or
  // "opcode/first payload byte") to
  // {"payload": [...]}, {"echo": true} or {"error": id, "detail": [...]}.
  void Peripheral(int address, const nlohmann::json& answers = nlohmann::json::object(),
                  bool hold = false);
  // Sends the held responses of the address, reversed when asked; their count.
  int Release(int address, bool reverse = false);
  // Sends an event to the applications registered for the address; their count.
  int Event(int address, int id, const std::vector<int>& payload = {}, std::uint32_t uuid = 0);
  // The messages received since the last call: {"link": "app"|"periph",
  // "parts": [hex, ...]}.
  nlohmann::json Received();

 private:
  pid_t pid_ = -1;
  std::string control_endpoint_;
  zmq::context_t context_;
  std::unique_ptr<zmq::socket_t> control_;
};

// Waits until the condition holds, polling; false when the deadline passed.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The directory holding the peer script.
std::string PeerScript();

}  // namespace vcp2::testing
