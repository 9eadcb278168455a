#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "RtpReorderBuffer.h"
#include "RtspCmds.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
class IMemoryAllocator;
class Logger;
}
namespace tavik::osa {
class Semaphore;
class Thread;
class UdpSocket;
}

namespace tavik::pemberk {

class Buffer;
class Source;

// Receives the RTP of one medium of a remote presentation over UDP (unicast
// or multicast): packets into pipeline buffers, back in sequence order, out
// through `source`; jitter and loss for the receiver reports it sends to the
// sender (RFC 3550 interval rule), and a BYE when it goes.
//
// Its thread "RtpReceiverThread" alone receives, reorders and reports. The
// owner's thread binds, enables and stops it. Datagrams that are not RTP
// version 2, or whose CSRC list or extension would pass their end, are
// dropped.
class RtpReceiver : public osa::Runnable {
 public:
  // Starts the thread, which idles until bound and enabled. A connection
  // address that is not an IP address throws.
  RtpReceiver(RtspCmds::MediaInfo& media, int priority, int capacity, int reorderDelay,
              core::IMemoryAllocator* allocator, Source* source);
  ~RtpReceiver() override;

  // Opens the sockets, on the wildcard address of the connection address's
  // family: unicast on the first free pair from `localPort` (false past
  // 7999), multicast on the media port with the group joined, from the
  // described source only when a source-specific group names one.
  bool Bind();
  void Run() override;
  void Stop() override;
  // Wakes the thread after Bind or when enabled; a wake already pending is
  // kept.
  void Wake();
  bool isRunning() const { return running.load(); }
  virtual void FormatAndPushOutBuffer(Buffer* packet);
  // Stops and joins the thread, then says BYE and leaves the group; once.
  // Every destructor in the chain calls it before its own members go.
  void Shutdown();

  void ReadRtcp();
  void SendRtcp();
  void SendToRtcpDest(const unsigned char* data, unsigned int length);
  void JitterCalculation(const Buffer& packet);

  int localPort = 7000;
  int castMode = 0;
  std::atomic<bool> enabled{false};
  int unsupported = 0;
  // The group port of a multicast medium, when the SETUP answer names it.
  void SetGroupPort(int port) { media.port = port; }
  std::uint32_t jitter = 0;
  RtpReorderBuffer reorder;

 protected:
  Source* source;
  RtspCmds::MediaInfo media;
  core::Logger* logger;

 private:
  std::unique_ptr<osa::UdpSocket> rtpSocket;
  std::unique_ptr<osa::UdpSocket> rtcpSocket;
  int priority;
  int reorderDelay;
  std::atomic<bool> running{true};
  core::IMemoryAllocator* allocator;
  std::uint32_t ourSsrc;
  std::int32_t prevLost = 0;
  std::uint32_t prevExtHighest = 0xFFFFFFFFu;
  std::string rtpFromAddress;
  int rtpFromPort = 0;
  std::uint64_t lastSrNtp = 0;
  std::uint32_t lastSrRtpTime = 0;
  std::int64_t lastSrArrivalUs = 0;
  bool haveTransit = false;
  std::uint32_t prevRtpTime = 0;
  std::uint32_t prevArrival = 0;
  std::uint32_t clockPerMs;
  unsigned members;
  unsigned avgRtcpSize = 100;
  unsigned sessionBandwidth = 32000;
  unsigned minInterval = 2500;
  int callCount = 0;
  std::int64_t nextRtcpTimeUs = 0;
  int startupReports = 5;
  std::string group;
  unsigned recvTimeoutSecs = 2;
  int maxTimeouts = 15;
  int timeoutCount = 0;
  bool flushing = true;
  bool joinedSourceSpecific = false;
  std::unique_ptr<osa::Semaphore> wakeup;
  std::string cname;
  std::unique_ptr<osa::Thread> thread;
  bool shutDown = false;
};

// The audio receiver: labels each packet with the audio format of its payload
// type and pushes the payload behind the RTP header.
class AudioRtpReceiver : public RtpReceiver {
 public:
  AudioRtpReceiver(RtspCmds::MediaInfo& media, int priority, int capacity, int reorderDelay,
                   core::IMemoryAllocator* allocator, Source* source);
  ~AudioRtpReceiver() override;
  void FormatAndPushOutBuffer(Buffer* packet) override;

  int frameId = 0;
  std::uint32_t format;
  int sampleRate = 8000;
  int channels = 1;
  int bits = 16;
};

}  // namespace tavik::pemberk
