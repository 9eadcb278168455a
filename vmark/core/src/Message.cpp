#include "vmark/core/Message.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "json/json.h"

namespace vmark::lib {

namespace {

// Filled before any caller can run, read only afterwards.
const std::array<const char*, 4> kTypeTexts = {"CMD", "RSP", "EVT", "RDY"};

bool TypeFromText(const std::string& text, _vmarkIpcMessageType& type) {
  for (std::size_t i = 0; i < kTypeTexts.size(); ++i) {
    if (text == kTypeTexts[i]) {
      type = static_cast<_vmarkIpcMessageType>(i);
      return true;
    }
  }
  return false;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Sizes of the anonymous identities a router gives its peers: 5 bytes in the
// ZeroMQ in use, 17 in older releases. Both start with a zero byte.
constexpr std::size_t kShortIdentity = 5;
constexpr std::size_t kLongIdentity = 17;

// The value of a hexadecimal digit, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool Printable(const std::string& frame) {
  for (char c : frame) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7f)
      return false;
  }
  return true;
}

// A frame with control characters or non-ASCII bytes: a JSON object is shown
// member by member, anything else with its odd bytes escaped.
std::string DumpBody(const std::string& frame) {
  if (Printable(frame))
    return frame;
  try {
    std::istringstream in(frame);
    json::Object object;
    json::Reader::Read(object, in);
    std::string out;
    for (auto it = object.Begin(); it != object.End(); ++it) {
      if (it != object.Begin())
        out += ',';
      out += "[\"" + it->name + "\"]=" + json::Writer::ToString(it->element);
    }
    return out;
  } catch (...) {
  }
  std::string out;
  char escaped[8];
  for (char c : frame) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

const char* _vmarkIpcMessageTypeText(_vmarkIpcMessageType type) {
  const int value = static_cast<int>(type);
  if (value < 0 || value >= static_cast<int>(kTypeTexts.size()))
    return "";
  return kTypeTexts[static_cast<std::size_t>(value)];
}

zmsg::zmsg(const char* body) {
  push_back(body);
}

zmsg::zmsg(zmq::socket_t& socket) {
  recv(socket);
}

zmsg::~zmsg() {
  frames_.clear();
}

bool zmsg::recv(zmq::socket_t& socket) {
  frames_.clear();
  try {
    while (true) {
      zmq::message_t part;
      if (!socket.recv(part, zmq::recv_flags::none))
        return false;
      const auto* data = static_cast<const unsigned char*>(part.data());
      std::string identity = identityText(data, part.size());
      if (!identity.empty()) {
        frames_.push_back(std::move(identity));
      } else {
        // Frames are C strings: a part ends at its first zero byte.
        const void* zero = std::memchr(data, 0, part.size());
        const std::size_t length =
            zero != nullptr
                ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data)
                : part.size();
        frames_.emplace_back(reinterpret_cast<const char*>(data), length);
      }
      if (!part.more())
        return true;
    }
  } catch (const zmq::error_t&) {
    return false;
  }
}

void zmsg::send(zmq::socket_t& socket) {
  const std::size_t count = frames_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& frame = frames_[i];
    const zmq::send_flags flags = i + 1 < count ? zmq::send_flags::sndmore : zmq::send_flags::none;
    try {
      std::string raw;
      if (identityBytes(frame, &raw)) {
        socket.send(zmq::buffer(raw), flags);
      } else {
        socket.send(zmq::buffer(frame), flags);
      }
    } catch (const zmq::error_t&) {
      // A lost part is not reported; the rest still goes out.
    }
  }
  frames_.clear();
}

std::string zmsg::pop_front() {
  if (frames_.empty())
    return std::string();
  std::string front = std::move(frames_.front());
  frames_.pop_front();
  return front;
}

void zmsg::body_set(const char* body) {
  if (frames_.empty()) {
    push_back(body);
  } else {
    frames_.back() = body != nullptr ? body : "";
  }
}

std::string zmsg::identityText(const unsigned char* data, std::size_t size) {
  if ((size != kShortIdentity && size != kLongIdentity) || data[0] != 0)
    return std::string();
  std::string text(1, '@');
  for (std::size_t i = 1; i < size; ++i) {
    text += kUpperHex[data[i] >> 4];
    text += kUpperHex[data[i] & 0x0f];
  }
  return text;
}

bool zmsg::identityBytes(const std::string& frame, std::string* raw) {
  const std::size_t size = frame.size();
  if ((size != 2 * (kShortIdentity - 1) + 1 && size != 2 * (kLongIdentity - 1) + 1) ||
      frame[0] != '@') {
    return false;
  }
  // An address such as "@cam/abcd" has the length of an identity text but
  // is none.
  for (std::size_t i = 1; i < size; ++i) {
    if (HexValue(frame[i]) < 0)
      return false;
  }
  if (raw != nullptr) {
    raw->assign(1, '\0');
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      raw->push_back(static_cast<char>((HexValue(frame[i]) << 4) | HexValue(frame[i + 1])));
    }
  }
  return true;
}

char* zmsg::encode_uuid(unsigned char* data) {
  const std::string text = identityText(data, kLongIdentity);
  char* result = new char[text.size() + 1];
  std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

unsigned char* zmsg::decode_uuid(char* text) {
  std::string raw;
  if (!identityBytes(std::string(text, 2 * (kLongIdentity - 1) + 1), &raw))
    raw.assign(kLongIdentity, '\0');
  auto* result = new unsigned char[kLongIdentity];
  std::memcpy(result, raw.data(), kLongIdentity);
  return result;
}

void zmsg::log(void* log_cookie, vmark_core_log_priority priority, const char* format, ...) const {
  try {
    int active = 0;
    if (vmark_core_logging_is_priority_active(log_cookie, priority, &active) !=
            VMARK_CORE_STATUS_NO_ERROR ||
        active == 0) {
      return;
    }
    va_list arguments;
    va_start(arguments, format);
    vmark_core_logging_logv(log_cookie, priority, format, arguments);
    va_end(arguments);
    unsigned index = 0;
    for (const std::string& frame : frames_) {
      char head[64];
      std::snprintf(head, sizeof head, "(%03u) [%03zu] ", index++, frame.size());
      vmark_core_logging_log(log_cookie, priority, "%s%s", head, DumpBody(frame).c_str());
    }
  } catch (...) {
    // A dump never makes the caller's operation fail.
  }
}

void _vmarkIpcBuildMsg(zmsg& msg, const _vmarkIpcMessageType& type, const std::string& address,
                       const std::string& uuid, const std::string& payload) {
  msg.clear();
  msg.push_back("");
  msg.push_back(_vmarkIpcMessageTypeText(type));
  msg.push_back(address);
  msg.push_back("");
  msg.push_back(uuid);
  msg.push_back(payload);
}

void _vmarkIpcBuildTargetMsg(zmsg& msg, const _vmarkIpcMessageType& type,
                             const std::string& category, const std::string& identifier,
                             const std::string& uuid, const std::string& payload) {
  _vmarkIpcBuildMsg(msg, type, category + "/" + identifier, uuid, payload);
}

bool _vmarkIpcParseAnyMsg(zmsg& msg, _vmarkIpcMessageType& type, std::string& address,
                          std::string& uuid, std::string& payload) {
  if (msg.parts() != 6)
    return false;
  const std::string empty0 = msg.pop_front();
  const std::string type_text = msg.pop_front();
  address = msg.pop_front();
  const std::string empty3 = msg.pop_front();
  uuid = msg.pop_front();
  payload = msg.pop_front();

  _vmarkIpcMessageType parsed;
  if (!TypeFromText(type_text, parsed))
    return false;
  type = parsed;
  if (!empty0.empty() || address.empty() || !empty3.empty())
    return false;
  switch (parsed) {
    case VMARK_IPC_MSG_EVT:
      return !payload.empty();
    case VMARK_IPC_MSG_RDY:
      return true;
    case VMARK_IPC_MSG_CMD:
    case VMARK_IPC_MSG_RSP:
      return !uuid.empty() && !payload.empty();
  }
  return false;
}

bool _vmarkIpcParseMsg(zmsg& msg, const _vmarkIpcMessageType& expected, std::string& address,
                       std::string& uuid, std::string& payload) {
  _vmarkIpcMessageType type;
  return _vmarkIpcParseAnyMsg(msg, type, address, uuid, payload) && type == expected;
}

bool _vmarkIpcParseTargetMsg(zmsg& msg, const _vmarkIpcMessageType& expected, std::string& category,
                             std::string& identifier, std::string& uuid, std::string& payload) {
  std::string address;
  return _vmarkIpcParseMsg(msg, expected, address, uuid, payload) &&
         _vmarkIpcParseIpcAddress(address, category, identifier);
}

bool _vmarkIpcParseIpcAddress(const std::string& address, std::string& category,
                              std::string& identifier) {
  const std::size_t slash = address.find('/');
  if (slash == std::string::npos)
    return false;
  category = address.substr(0, slash);
  identifier = address.substr(slash + 1);
  return true;
}

class uuid::Impl {
 public:
  // 32 bytes of the kernel's randomness, in one system call: every initiator
  // makes generators, so seeding must cost no file read and no long state.
  Impl() {
    std::array<unsigned char, sizeof state_> seed{};
    std::size_t filled = 0;
    while (filled < seed.size()) {
      const ssize_t got = ::getrandom(seed.data() + filled, seed.size() - filled, 0);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled < seed.size()) {
      std::random_device device;
      for (auto& byte : seed)
        byte = static_cast<unsigned char>(device());
    }
    std::memcpy(state_.data(), seed.data(), sizeof state_);
    if ((state_[0] | state_[1] | state_[2] | state_[3]) == 0)
      state_[0] = 1;  // the one state the generator never leaves
  }

  std::string Next() {
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = NextWord();
      for (std::size_t j = 0; j < 8; ++j)
        bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kLowerHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10)
        text += '-';
      text += kLowerHex[bytes[i] >> 4];
      text += kLowerHex[bytes[i] & 0x0f];
    }
    return text;
  }

 private:
  static std::uint64_t Rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // xoshiro256**: 256 bits of state, fast, and far longer-periodic than any
  // process's need for names.
  std::uint64_t NextWord() {
    const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotate(state_[3], 45);
    return result;
  }

  std::array<std::uint64_t, 4> state_{};
};

uuid::uuid() : impl_(std::make_unique<Impl>()) {}
uuid::~uuid() = default;
std::string uuid::getUuid() {
  return impl_->Next();
}

}  // namespace vmark::lib
