// RTCP packets as they arrive from receivers: parsed, then every reader run.
#include <cstddef>
#include <cstdint>

#include "vmark/rtp/RtcpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const vmark::rtp::RtcpPacket packet(data, size);
    vmark::rtp::RtcpPacket::SenderInfo info;
    packet.getSRInfo(info);
    packet.getReportBlocks();
    packet.getCname();
    for (std::size_t i = 0; i <= packet.getSubPacketCount(); ++i) {
      packet.getSubPacketType(i);
      packet.getSubPacketSsrc(i);
    }
  } catch (const vmark::rtp::RtcpFormatError&) {
  }
  return 0;
}
