#pragma once

// Raw ZeroMQ helpers for the IPC tests: sockets with linger 0 and receives
// with a deadline.

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <zmq.hpp>

namespace vmark::test {

inline constexpr std::chrono::milliseconds kDeadline{10000};

inline zmq::socket_t MakeSocket(zmq::context_t& context, zmq::socket_type type) {
  zmq::socket_t socket(context, type);
  socket.set(zmq::sockopt::linger, 0);
  return socket;
}

inline void SendFrames(zmq::socket_t& socket, const std::vector<std::string>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    socket.send(zmq::buffer(frames[i]),
                i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

// All parts of the next message, or nothing when none arrives in time.
inline std::optional<std::vector<std::string>> ReceiveFrames(
    zmq::socket_t& socket, std::chrono::milliseconds deadline = kDeadline) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  if (zmq::poll(&item, 1, deadline) <= 0)
    return std::nullopt;
  std::vector<std::string> frames;
  while (true) {
    zmq::message_t part;
    if (!socket.recv(part, zmq::recv_flags::none))
      return std::nullopt;
    frames.emplace_back(static_cast<const char*>(part.data()), part.size());
    if (!part.more())
      return frames;
  }
}

}  // namespace vmark::test
