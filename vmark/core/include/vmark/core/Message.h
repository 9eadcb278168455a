#pragma once

// The six-frame IPC message and its container.
//
// Every IPC exchange is one ZeroMQ multi-part message of six text frames:
//   0 ""  1 type ("CMD", "RSP", "EVT", "RDY")  2 address  3 ""  4 request UUID
//   5 JSON payload
// An IPC address is category "/" identifier; only the first "/" separates.
//
// Router sockets name anonymous peers by raw identities that start with a
// zero byte. In a zmsg such an identity is text: "@" followed by upper-case
// hexadecimal digits of the bytes after the zero (a 5-byte identity gives 9
// characters, a 17-byte one 33). Frames of exactly that form go out as the raw
// identity again, byte for byte.
//
// A zmsg belongs to one thread at a time and is used only with sockets of that
// thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <zmq.hpp>

#include "vmark/core/Logging.h"

namespace vmark::lib {

enum _vmarkIpcMessageType {
  VMARK_IPC_MSG_CMD = 0,  // "CMD": command, initiator to target
  VMARK_IPC_MSG_RSP = 1,  // "RSP": response, target to initiator
  VMARK_IPC_MSG_EVT = 2,  // "EVT": event, target to its subscribers
  VMARK_IPC_MSG_RDY = 3,  // "RDY": a target announcing its address
};

// The frame text of a type ("" for a value outside the four).
const char* _vmarkIpcMessageTypeText(_vmarkIpcMessageType type);

class zmsg {
 public:
  zmsg() = default;
  explicit zmsg(const char* body);
  // Receives one whole message, as recv does (the result is not reported).
  explicit zmsg(zmq::socket_t& socket);
  virtual ~zmsg();

  // Empties the message, then receives all parts of one message, blocking.
  // False when the socket reports no part or an error (the frames received so
  // far stay).
  bool recv(zmq::socket_t& socket);
  // Sends all frames as one multi-part message; errors are swallowed. The
  // message is empty afterwards, whatever happened.
  void send(zmq::socket_t& socket);

  void clear() { frames_.clear(); }
  unsigned parts() const { return static_cast<unsigned>(frames_.size()); }
  void push_back(const char* frame) { frames_.emplace_back(frame != nullptr ? frame : ""); }
  void push_back(const std::string& frame) { push_back(frame.c_str()); }
  void push_front(const char* frame) { frames_.emplace_front(frame != nullptr ? frame : ""); }
  void push_front(const std::string& frame) { push_front(frame.c_str()); }
  // The first frame's text, removed; "" when there is none.
  std::string pop_front();
  // Replaces the last frame (appends it to an empty message).
  void body_set(const char* body);
  // The frame at index (no bounds check beyond the caller's parts()).
  const std::string& frame(unsigned index) const { return frames_.at(index); }

  // 17-byte identity (first byte 0) to its 33-character text; delete[].
  static char* encode_uuid(unsigned char* data);
  // 33-character identity text to the 17 bytes (first byte 0; all zero for a
  // text of another form); delete[].
  static unsigned char* decode_uuid(char* text);

  // Identity text of a raw part, or "" when the part is no anonymous
  // identity (not 5 or 17 bytes, or not starting with a zero byte).
  static std::string identityText(const unsigned char* data, std::size_t size);
  // True when the frame stands for a raw identity; *raw receives its bytes.
  static bool identityBytes(const std::string& frame, std::string* raw);

  // Writes a dump of the message through the logging cookie when the
  // priority is active there; never fails.
  void log(void* log_cookie, vmark_core_log_priority priority, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));

 private:
  std::deque<std::string> frames_;
};

// Empties msg, then appends "", the type's text, address, "", uuid, payload.
void _vmarkIpcBuildMsg(zmsg& msg, const _vmarkIpcMessageType& type, const std::string& address,
                       const std::string& uuid, const std::string& payload);
// As above with the address category + "/" + identifier.
void _vmarkIpcBuildTargetMsg(zmsg& msg, const _vmarkIpcMessageType& type,
                             const std::string& category, const std::string& identifier,
                             const std::string& uuid, const std::string& payload);
// Takes the six frames out of msg and checks them. A message of another frame
// count is left untouched. False for a malformed message (the frames are
// consumed); type is set only when frame 1 names a known type.
bool _vmarkIpcParseAnyMsg(zmsg& msg, _vmarkIpcMessageType& type, std::string& address,
                          std::string& uuid, std::string& payload);
// _vmarkIpcParseAnyMsg, true only when the type is the expected one.
bool _vmarkIpcParseMsg(zmsg& msg, const _vmarkIpcMessageType& expected, std::string& address,
                       std::string& uuid, std::string& payload);
// _vmarkIpcParseMsg, then the address split into category and identifier.
bool _vmarkIpcParseTargetMsg(zmsg& msg, const _vmarkIpcMessageType& expected, std::string& category,
                             std::string& identifier, std::string& uuid, std::string& payload);
// Splits at the first "/"; false, with the outputs untouched, when there is none.
bool _vmarkIpcParseIpcAddress(const std::string& address, std::string& category,
                              std::string& identifier);

// Random (version 4) UUIDs naming requests and private endpoints. Seeded once
// from the kernel's randomness (getrandom). Not safe for concurrent calls: each owner has its own.
class uuid {
 public:
  uuid();
  ~uuid();
  uuid(const uuid&) = delete;
  uuid& operator=(const uuid&) = delete;

  // 36 characters: 8-4-4-4-12 lower-case hexadecimal digits.
  std::string getUuid();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmark::lib
