#include "Wire.h"

#include <cstring>

#include "vcp2/message/vcp2_log.h"

namespace vcp2::transport {

std::string Endpoint(const char* url, const char* local, const char* port) {
  if (url == nullptr) {
    return local;
  }
  return std::string(url) + ":" + port;
}

std::vector<zmq::message_t> ReceiveParts(zmq::socket_t& socket) {
  std::vector<zmq::message_t> parts;
  do {
    parts.emplace_back();
    if (!socket.recv(parts.back(), zmq::recv_flags::none)) {
      parts.pop_back();
      break;
    }
  } while (parts.back().more());
  return parts;
}

bool ToFrame(const zmq::message_t& part, vcp2_message* frame, void* log_cookie, const char* who) {
  // Peers are outside this process: a part of another size is no frame.
  if (part.size() != sizeof *frame) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "%s: dropped a message part of %zu bytes", who,
             part.size());
    return false;
  }
  std::memcpy(frame, part.data(), sizeof *frame);
  return true;
}

void DumpFrame(void* log_cookie, const char* title, const vcp2_message& frame) {
  if (!vcp2_logging_is_priority_active(log_cookie, VCP2_LOG_PRIORITY_DEBUG)) {
    return;
  }
  vcp2_log(log_cookie, VCP2_LOG_PRIORITY_DEBUG, "%s", title);
  vcp2_log_message(log_cookie, VCP2_LOG_PRIORITY_DEBUG, &frame);
}

}  // namespace vcp2::transport
