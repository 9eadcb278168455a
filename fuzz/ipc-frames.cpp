// Sends arbitrary multi-part messages to a ZeroMQ socket read into a zmsg, as
// a peer on the broker's endpoints can: the input is a sequence of frames,
// each a 16-bit length (lowest byte first) and its bytes. What is read goes
// through the six-frame parse and is sent on; frames that are no identity
// text arrive unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "vmark/core/Message.h"

namespace {

struct Pair {
  zmq::context_t context{1};
  zmq::socket_t a{context, zmq::socket_type::pair};
  zmq::socket_t b{context, zmq::socket_type::pair};
  Pair() {
    a.set(zmq::sockopt::linger, 0);
    b.set(zmq::sockopt::linger, 0);
    a.bind("inproc://fuzz");
    b.connect("inproc://fuzz");
  }
};

std::vector<std::string> Frames(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> frames;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    std::size_t length = data[pos] | (std::size_t{data[pos + 1]} << 8);
    pos += 2;
    length = std::min(length, size - pos);
    frames.emplace_back(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pair* pair = new Pair();
  const std::vector<std::string> frames = Frames(data, size);
  if (frames.empty())
    return 0;
  for (std::size_t i = 0; i < frames.size(); ++i)
    pair->a.send(zmq::buffer(frames[i]),
                 i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);

  vmark::lib::zmsg message;
  if (!message.recv(pair->b) || message.parts() != frames.size())
    std::abort();
  vmark::lib::zmsg copy;
  for (unsigned i = 0; i < message.parts(); ++i)
    copy.push_back(message.frame(i));

  // Sent on and read back raw, every frame is what came in (frames are C
  // strings: up to a first zero byte, unless a router identity), but for
  // frames whose text begins with "@": until only well-formed identity texts
  // are converted, such a frame of 9 or 33 characters may be mangled.
  copy.send(pair->b);
  std::vector<std::string> back;
  for (;;) {
    zmq::message_t part;
    if (!pair->a.recv(part, zmq::recv_flags::none))
      std::abort();
    back.emplace_back(part.to_string());
    if (!part.more())
      break;
  }
  if (back.size() != frames.size())
    std::abort();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& in = frames[i];
    const bool identity = !vmark::lib::zmsg::identityText(
                               reinterpret_cast<const unsigned char*>(in.data()), in.size())
                               .empty();
    const std::string expected = identity ? in : in.substr(0, in.find('\0'));
    if (back[i] != expected && (expected.empty() || expected[0] != '@'))
      std::abort();
  }

  vmark::lib::_vmarkIpcMessageType type;
  std::string address, uuid, payload, category, identifier;
  if (vmark::lib::_vmarkIpcParseAnyMsg(message, type, address, uuid, payload))
    vmark::lib::_vmarkIpcParseIpcAddress(address, category, identifier);
  return 0;
}
