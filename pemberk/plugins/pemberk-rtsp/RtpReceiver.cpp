#include "RtpReceiver.h"

#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "MulticastConfigUtils.h"
#include "RtpHeader.h"
#include "tavik/core/IMemoryAllocator.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/UdpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/Source.h"
#include "vmark/rtp/RtcpPacket.h"

namespace tavik::pemberk {

namespace {

constexpr unsigned kBlockBytes = 1600;
constexpr unsigned kStackBytes = 32768;

std::int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t FourCC(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace

RtpReceiver::RtpReceiver(RtspCmds::MediaInfo& m, int priority, int capacity, int reorderDelay,
                         core::IMemoryAllocator* allocator, Source* source)
    : reorder(capacity),
      source(source),
      media(m),
      logger(core::Logger::GetLogger("RtpClient")),
      priority(priority),
      reorderDelay(reorderDelay),
      allocator(allocator),
      ourSsrc(static_cast<std::uint32_t>(random())),
      clockPerMs(static_cast<std::uint32_t>(m.clockRate / 1000)),
      members(1),
      wakeup(std::make_unique<osa::Semaphore>("RtpReceiverWakeup", 1, 1)) {
  group = media.connectionAddress.substr(0, media.connectionAddress.find('/'));
  const boost::asio::ip::address address = boost::asio::ip::make_address(group);
  const bool multicast = address.is_v4() ? (address.to_v4().to_bytes()[0] & 0xF0) == 0xE0
                                         : address.to_v6().to_bytes()[0] == 0xFF;
  if (multicast) {
    castMode = vmark::lib::isMulticastAddrSSM(address) ? 2 : 1;
    members = 100;
  }
  char host[101] = {0};
  gethostname(host, 100);
  cname = host;
  thread = std::make_unique<osa::Thread>("RtpReceiverThread", this, kStackBytes,
                                         static_cast<signed char>(priority));
  thread->Run();
}

RtpReceiver::~RtpReceiver() { Shutdown(); }

void RtpReceiver::Shutdown() {
  if (shutDown) {
    return;
  }
  shutDown = true;
  Stop();
  thread->Join();
  logger->Information("thread died normally\n");
  if (rtpSocket) {
    vmark::rtp::RtcpPacket bye(100);
    bye.addNullRR(ourSsrc);
    bye.addBye(ourSsrc);
    SendToRtcpDest(bye.getBuffer(), static_cast<unsigned>(bye.getLength()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (castMode != 0) {
      for (osa::UdpSocket* s : {rtpSocket.get(), rtcpSocket.get()}) {
        try {
          if (joinedSourceSpecific) {
            s->DropSourceMembership(group.c_str(), media.sourceAddress.c_str());
          } else {
            s->DropMembership(group.c_str());
          }
        } catch (const std::exception&) {
        }
      }
    }
  }
  rtpSocket.reset();
  rtcpSocket.reset();
}

void RtpReceiver::Wake() {
  try {
    wakeup->Release();
  } catch (const osa::LockException&) {
    // A wake already pending stays as it is.
  }
}

void RtpReceiver::Stop() {
  running = false;
  Wake();
  if (rtpSocket) {
    rtpSocket->CancelRecv();
  }
}

bool RtpReceiver::Bind() {
  rtpSocket.reset();
  rtcpSocket.reset();
  // The wildcard of the connection address's own family. The socket layer
  // reuses addresses on every IPv6 socket, so two unicast receivers bound to
  // "::" would share one port and take each other's packets; an IPv4 socket
  // without reuse is refused a port that is taken. And it joins an IPv4
  // group for one source only on an IPv4 socket.
  const char* wildcard = group.find(':') == std::string::npos ? "0.0.0.0" : "::";
  if (castMode == 0) {
    for (;; localPort += 2) {
      if (localPort > 7999) {
        return false;
      }
      try {
        rtpSocket =
            std::make_unique<osa::UdpSocket>(wildcard, static_cast<std::uint16_t>(localPort), 0);
        rtcpSocket =
            std::make_unique<osa::UdpSocket>(wildcard, static_cast<std::uint16_t>(localPort + 1), 0);
        break;
      } catch (const std::exception&) {
        rtpSocket.reset();
        rtcpSocket.reset();
      }
    }
  } else {
    localPort = media.port;
    try {
      rtpSocket =
          std::make_unique<osa::UdpSocket>(wildcard, static_cast<std::uint16_t>(localPort), 1);
      rtcpSocket =
          std::make_unique<osa::UdpSocket>(wildcard, static_cast<std::uint16_t>(localPort + 1), 1);
      for (osa::UdpSocket* s : {rtpSocket.get(), rtcpSocket.get()}) {
        if (castMode == 2 && !media.sourceAddress.empty()) {
          s->AddSourceMembership(group.c_str(), media.sourceAddress.c_str());
          joinedSourceSpecific = true;
        } else {
          s->AddMembership(group.c_str());
        }
      }
    } catch (const std::exception& e) {
      logger->Warning("Cannot receive the group %s: %s", group.c_str(), e.what());
      rtpSocket.reset();
      rtcpSocket.reset();
      return false;
    }
  }
  Wake();
  return true;
}

void RtpReceiver::FormatAndPushOutBuffer(Buffer* packet) { source->PushBuffer(packet); }

void RtpReceiver::JitterCalculation(const Buffer& packet) {
  const std::int64_t now = MonotonicUs();
  const std::uint32_t seconds = static_cast<std::uint32_t>(now / 1000000);
  const std::uint32_t micros = static_cast<std::uint32_t>(now % 1000000);
  const std::uint32_t arrival = static_cast<std::uint32_t>(media.clockRate) * seconds +
                                (clockPerMs * micros + 500) / 1000;
  RtpHeader header(const_cast<unsigned char*>(packet.GetData()),
                   static_cast<int>(packet.GetLength()), false);
  const std::uint32_t rtpTime = header.GetTimeStamp();
  if (haveTransit) {
    const std::int32_t d =
        static_cast<std::int32_t>((arrival - prevArrival) - (rtpTime - prevRtpTime));
    const std::uint32_t magnitude = static_cast<std::uint32_t>(d < 0 ? -static_cast<std::int64_t>(d) : d);
    jitter = (magnitude + 15 * jitter) / 16;
  }
  haveTransit = true;
  prevArrival = arrival;
  prevRtpTime = rtpTime;
}

void RtpReceiver::Run() {
  while (running) {
    try {
      if (!enabled || !rtpSocket) {
        wakeup->TryLock(500);
        continue;
      }
      core::IMemoryHandle* block = allocator->TryAllocate(kBlockBytes);
      if (block == nullptr) {
        logger->Warning("Couldn't allocate an RTP buffer");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      auto* packet = new Buffer(block);
      unsigned char* data = packet->GetDataForWrite();
      osa::UdpSocket::Info info;
      while (flushing) {
        try {
          rtpSocket->RecvFrom(data, kBlockBytes, info, 0);
        } catch (const std::exception&) {
          flushing = false;
        }
      }
      int length = 0;
      try {
        length = rtpSocket->RecvFrom(data, kBlockBytes, info, recvTimeoutSecs);
      } catch (const std::exception&) {
        length = -1;
      }
      packet->ReleaseWritablePtr();
      if (length <= 0) {
        delete packet;
        if (running && ++timeoutCount > maxTimeouts) {
          running = false;
        }
        continue;
      }
      timeoutCount = 0;
      rtpFromAddress = info.source.ipv4[0] != '\0' ? info.source.ipv4 : info.source.ipv6;
      rtpFromPort = info.source.port;
      packet->Resize(static_cast<std::uint32_t>(length));
      bool valid = (data[0] & 0xC0) == 0x80;
      if (valid) {
        try {
          RtpHeader check(data, length, true);
        } catch (const std::exception&) {
          valid = false;
        }
      }
      if (!valid) {
        delete packet;
        continue;
      }
      JitterCalculation(*packet);
      reorder.AddRtpBuffer(packet);
      while (static_cast<int>(reorder.size()) > reorderDelay) {
        Buffer* out = reorder.GetRtpBuffer();
        if (source != nullptr) {
          FormatAndPushOutBuffer(out);
        } else {
          delete out;
        }
      }
      ReadRtcp();
      SendRtcp();
    } catch (const std::exception& e) {
      logger->Warning("RTP receive failed: %s", e.what());
      if (running && ++timeoutCount > maxTimeouts) {
        running = false;
      }
    }
  }
}

void RtpReceiver::ReadRtcp() {
  if (!rtcpSocket) {
    return;
  }
  unsigned char data[1500];
  osa::UdpSocket::Info info;
  int length = 0;
  try {
    length = rtcpSocket->RecvFrom(data, sizeof data, info, 0);
  } catch (const std::exception&) {
    return;
  }
  if (length <= 0) {
    return;
  }
  try {
    vmark::rtp::RtcpPacket packet(data, static_cast<std::size_t>(length));
    vmark::rtp::RtcpPacket::SenderInfo sr;
    if (packet.getSubPacketType(0) == vmark::rtp::RtcpPacket::kSenderReport &&
        packet.getSRInfo(sr)) {
      lastSrNtp = sr.ntpTimestamp;
      lastSrRtpTime = sr.rtpTimestamp;
      timeoutCount = 0;
      lastSrArrivalUs = MonotonicUs();
    }
  } catch (const std::exception&) {
    // A malformed report is ignored.
  }
}

void RtpReceiver::SendRtcp() {
  if (++callCount <= 10) {
    return;
  }
  callCount = 0;
  if (reorder.ssrc == 0) {
    callCount = 1;
    return;
  }
  const std::int64_t now = MonotonicUs();
  if (now <= nextRtcpTimeUs) {
    return;
  }
  unsigned interval = minInterval;
  if (startupReports > 0) {
    --startupReports;
    if (startupReports == 0) {
      interval = 5000;
      minInterval = 5000;
    }
  } else {
    interval = 8 * (avgRtcpSize * members * 1000) / ((sessionBandwidth / 100 * 375) / 100);
    interval = std::clamp(interval, minInterval, 300000u);
  }
  logger->Trace("RTCP interval1 = %u\n", interval);
  const std::uint64_t randomised =
      (static_cast<std::uint64_t>((random() & 255) + 128) * interval / 256) * 1000;
  logger->Trace("RTCP interval2 = %llu\n", static_cast<unsigned long long>(randomised));
  nextRtcpTimeUs = now + static_cast<std::int64_t>(randomised);

  vmark::rtp::RtcpPacket::ReportBlock block;
  block.ssrc = reorder.ssrc;
  const std::int32_t lost = reorder.GetLostPackets();
  const std::uint32_t extHighest = reorder.cycles * 65536 + reorder.highestSeq;
  block.cumulativeLost = lost;
  block.extendedHighestSequence = extHighest;
  if (prevExtHighest != 0xFFFFFFFFu && extHighest != prevExtHighest) {
    const std::int64_t fraction = (static_cast<std::int64_t>(lost - prevLost) * 256) /
                                  static_cast<std::int64_t>(extHighest - prevExtHighest);
    block.fractionLost = fraction > 0 ? static_cast<std::uint8_t>(std::min<std::int64_t>(fraction, 255)) : 0;
  }
  block.jitter = jitter;
  block.lastSr = static_cast<std::uint32_t>(lastSrNtp >> 16);
  block.delaySinceLastSr =
      lastSrArrivalUs == 0
          ? 0
          : static_cast<std::uint32_t>(static_cast<std::uint64_t>(now - lastSrArrivalUs) * 4295 /
                                       65536);
  prevLost = lost;
  prevExtHighest = extHighest;
  vmark::rtp::RtcpPacket packet(100);
  packet.addRR(ourSsrc, block);
  packet.addSDES(ourSsrc, cname);
  SendToRtcpDest(packet.getBuffer(), static_cast<unsigned>(packet.getLength()));
}

void RtpReceiver::SendToRtcpDest(const unsigned char* data, unsigned int length) {
  if (!rtcpSocket) {
    return;
  }
  try {
    if (castMode != 0) {
      rtcpSocket->SendTo(data, length, group.c_str(), static_cast<std::uint16_t>(media.port + 1));
    } else if (!rtpFromAddress.empty()) {
      rtcpSocket->SendTo(data, length, rtpFromAddress.c_str(),
                         static_cast<std::uint16_t>(rtpFromPort + 1));
    }
  } catch (const std::exception& e) {
    logger->Debug("RTCP not sent: %s", e.what());
  }
}

AudioRtpReceiver::AudioRtpReceiver(RtspCmds::MediaInfo& m, int priority, int capacity,
                                   int reorderDelay, core::IMemoryAllocator* allocator,
                                   Source* source)
    : RtpReceiver(m, priority, capacity, reorderDelay, allocator, source), format(FourCC("L16 ")) {
  const int type = m.payloadType;
  if (type == 0) {
    format = FourCC("PCMU");
    bits = 8;
  } else if (type == 8) {
    format = FourCC("PCMA");
    bits = 8;
  } else if (type == 11) {
    sampleRate = 44100;
  } else if (type >= 96 && m.channels == 1) {
    sampleRate = m.clockRate;
    if (m.encodingName == "L16") {
      format = FourCC("L16 ");
      bits = 16;
    } else if (m.encodingName == "PCMU") {
      format = FourCC("PCMU");
      bits = 8;
    } else if (m.encodingName == "PCMA") {
      format = FourCC("PCMA");
      bits = 8;
    } else {
      unsupported = 1;
    }
  } else {
    unsupported = 1;
  }
}

AudioRtpReceiver::~AudioRtpReceiver() { Shutdown(); }

void AudioRtpReceiver::FormatAndPushOutBuffer(Buffer* packet) {
  std::unique_ptr<Buffer> owned(packet);
  owned->GetFormat().SetFormat(format);
  owned->GetFormat().Set("Samples", sampleRate);
  owned->GetFormat().Set("Channels", channels);
  owned->GetFormat().Set("Bits", bits);
  owned->GetMetadata().SetValue("FrameId", frameId++);
  RtpHeader header(const_cast<unsigned char*>(owned->GetData()),
                   static_cast<int>(owned->GetLength()), true);
  source->PushBuffer(owned->CreateSubBuffer(static_cast<std::uint32_t>(header.GetEndOfStandardHeader())));
}

}  // namespace tavik::pemberk
