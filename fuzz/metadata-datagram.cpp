// Sends arbitrary datagrams to a metadata receiver, as any local process can:
// the input is a sequence of datagrams, each a 16-bit length (lowest byte
// first) and its bytes. Every message the receiver completes is checked
// against the buffer it was assembled in and the buffer is lent again.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavik/metadata/MetadataReceiver.h"

namespace {

using tavik::metadata::MetadataFormat;
using tavik::metadata::MetadataReceiver;

constexpr unsigned short kSmall = 64;
constexpr unsigned short kLarge = 2048;
unsigned char g_small[kSmall];
unsigned char g_large[kLarge];

// The receiver's socket file; removed when libFuzzer ends the run with exit().
std::string g_path = "/tmp/tavik-fuzz-metadata-" + std::to_string(::getpid()) + ".sock";

void RemoveSocketFile() {
  ::unlink(g_path.c_str());
}

struct Channel {
  std::string path = g_path;
  MetadataReceiver receiver{path};
  int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  Channel() {
    std::atexit(RemoveSocketFile);
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  }
};

void Lend(MetadataReceiver& receiver, unsigned char* buffer) {
  receiver.AddReceiveBuffer(buffer, buffer == g_small ? kSmall : kLarge);
}

void Poll(MetadataReceiver& receiver) {
  for (int i = 0; i < 4; ++i) {
    MetadataFormat::ePackageTypes type;
    tavik::osa::TimeStruct time;
    unsigned char* data = nullptr;
    unsigned tag = 0;
    // Never throws for a bad datagram.
    const int length = receiver.GetMetadataBuffer(type, time, data, tag, 0);
    if (length <= 0)
      return;
    if (data != g_small && data != g_large)
      std::abort();
    if (length > (data == g_small ? kSmall : kLarge))
      std::abort();
    Lend(receiver, data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Channel* channel = new Channel();
  MetadataReceiver& receiver = channel->receiver;
  Lend(receiver, g_small);
  Lend(receiver, g_large);
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    std::size_t length = data[pos] | (std::size_t{data[pos + 1]} << 8);
    pos += 2;
    length = std::min(length, size - pos);
    ::sendto(channel->sender, data + pos, length, MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&channel->address), sizeof(channel->address));
    pos += length;
    Poll(receiver);
  }
  Poll(receiver);
  while (receiver.GiveBackReceiveBuffer(nullptr) != nullptr) {
  }
  return 0;
}
