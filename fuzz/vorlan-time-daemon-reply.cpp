// Feeds arbitrary datagrams as the time daemon's replies to the clock
// synchronisation query: each input is one received datagram, at most what
// one receive takes, in a buffer of exactly its size, read as the answer to
// both the "peer" and the "reftime" request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "tavik/vorlan/onvif/eventing/TimeDaemonQuery.h"

using tavik::vorlan::onvif::eventing::TimeDaemonQuery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > TimeDaemonQuery::kReceiveSize)
    size = TimeDaemonQuery::kReceiveSize;
  std::unique_ptr<unsigned char[]> datagram(new unsigned char[size == 0 ? 1 : size]);
  if (size > 0)
    std::memcpy(datagram.get(), data, size);
  const std::optional<std::string> peer =
      TimeDaemonQuery::ParseReply(datagram.get(), size, 1, "peer", "=");
  if (peer) {
    // The value lies within the counted, received data.
    if (peer->size() + TimeDaemonQuery::kHeaderSize + 5 > size)
      std::abort();
    if (const auto association = TimeDaemonQuery::ParseAssociation(*peer); association == 0)
      std::abort();
  }
  const std::optional<std::string> reference =
      TimeDaemonQuery::ParseReply(datagram.get(), size, 2, "reftime", "=0x");
  if (reference) {
    if (reference->size() + TimeDaemonQuery::kHeaderSize + 10 > size)
      std::abort();
    TimeDaemonQuery::ParseReferenceTime(*reference);
  }
  return 0;
}
