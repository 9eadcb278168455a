// A media server with one presentation "stream1": one PCMU audio track
// ("a=control:track1", payload type 0, 8000 Hz) whose session sends 160 bytes
// every 20 ms over UDP or interleaved. Payload byte k of a session's stream is
// k % 251, so a player's output can be checked for a contiguous run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "vmark/rtsp/Server.h"

namespace vmark::rtsp::testing {

class PcmuSession : public Session {
 public:
  PcmuSession(Server* server, const std::string& id, int timeoutSecs, const std::string& path,
              const boost::asio::ip::address& local, const boost::asio::ip::address& remote,
              EventLog& log)
      : Session(server, id, timeoutSecs, path, local, remote), log_(log) {}
  ~PcmuSession() override { Stop(); }

  ResponseCode configureStream(const std::string&,
                               const std::vector<TransportDescriptor>& transports) override {
    if (transports.empty())
      return UnsupportedTransport;
    transport_ = transports[0];
    if (!transport_.interleaved) {
      if (transport_.lowerTransport != TransportDescriptor::Udp || transport_.clientPort == 0) {
        return UnsupportedTransport;
      }
      udp_ = socket(remoteAddress.is_v6() ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
      sockaddr_storage local{};
      socklen_t len = remoteAddress.is_v6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      local.ss_family = remoteAddress.is_v6() ? AF_INET6 : AF_INET;
      bind(udp_, reinterpret_cast<sockaddr*>(&local), len);
      getsockname(udp_, reinterpret_cast<sockaddr*>(&local), &len);
      const int port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
      transport_.serverPortLow = port;
      transport_.serverPortHigh = port + 1;
    }
    return Ok;
  }
  ResponseCode play(const std::string& p, const HeaderMap&, std::vector<RtpInfo>& info,
                    Range&) override {
    info.push_back({makeMediaUri(p), static_cast<int>(kFirstSeq), kFirstTimestamp});
    if (!sender_.joinable())
      sender_ = std::thread([this] { Send(); });
    return Ok;
  }
  ResponseCode getTransportDescriptor(const std::string&,
                                      TransportDescriptor& descriptor) const override {
    descriptor = transport_;
    return Ok;
  }
  void handleInterleavedData(std::uint8_t, const std::uint8_t*, std::uint16_t) override { touch(); }
  void teardown() override {
    Stop();
    log_.Add("teardown " + getId());
  }

 private:
  static constexpr std::uint16_t kFirstSeq = 1000;
  static constexpr std::uint32_t kFirstTimestamp = 5000;

  void Stop() {
    stop_ = true;
    if (sender_.joinable())
      sender_.join();
    if (udp_ >= 0)
      close(udp_);
    udp_ = -1;
  }

  void Send() {
    std::uint8_t packet[12 + 160];
    std::uint16_t seq = kFirstSeq;
    std::uint32_t timestamp = kFirstTimestamp;
    std::uint64_t k = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      packet[0] = 0x80;
      packet[1] = 0;
      packet[2] = seq >> 8;
      packet[3] = seq & 0xff;
      for (int i = 0; i < 4; ++i)
        packet[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
      packet[8] = 0x12;
      packet[9] = 0x34;
      packet[10] = 0x56;
      packet[11] = 0x78;
      for (int i = 0; i < 160; ++i)
        packet[12 + i] = static_cast<std::uint8_t>((k + i) % 251);
      bool sent = false;
      if (transport_.interleaved) {
        const std::vector<boost::asio::const_buffer> buffers{boost::asio::buffer(packet)};
        try {
          sent = writeInterleaved(static_cast<unsigned char>(transport_.interleavedLow), buffers,
                                  100) > 0;
        } catch (const std::exception&) {
        }
      } else {
        sockaddr_storage to{};
        socklen_t len = 0;
        if (remoteAddress.is_v4()) {
          auto* a = reinterpret_cast<sockaddr_in*>(&to);
          a->sin_family = AF_INET;
          a->sin_port = htons(static_cast<std::uint16_t>(transport_.clientPort));
          const auto bytes = remoteAddress.to_v4().to_bytes();
          std::memcpy(&a->sin_addr, bytes.data(), 4);
          len = sizeof *a;
        } else {
          auto* a = reinterpret_cast<sockaddr_in6*>(&to);
          a->sin6_family = AF_INET6;
          a->sin6_port = htons(static_cast<std::uint16_t>(transport_.clientPort));
          const auto bytes = remoteAddress.to_v6().to_bytes();
          std::memcpy(&a->sin6_addr, bytes.data(), 16);
          len = sizeof *a;
        }
        sent = sendto(udp_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), len) > 0;
      }
      // A packet that did not go out is skipped, not resent: the stream stays
      // contiguous for the player only when nothing is lost.
      if (sent) {
        k += 160;
        ++seq;
        timestamp += 160;
      }
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
  }

  EventLog& log_;
  TransportDescriptor transport_;
  int udp_ = -1;
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

class PcmuMediaServer : public Server::MediaServer {
 public:
  explicit PcmuMediaServer(EventLog& log) : log_(log) {}
  ResponseCode getSDP(const boost::asio::ip::tcp::endpoint&, const std::string& path,
                      std::string& presentation, std::string& sdp) override {
    if (path != "stream1" && path != "stream1/")
      return NotFound;
    presentation = "stream1";
    sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stream1\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:*\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track1\r\n";
    return Ok;
  }
  Session* startSession(Server* server, const std::string& id, const std::string& path,
                        const boost::asio::ip::address& local,
                        const boost::asio::ip::address& remote) override {
    log_.Add("startSession " + id);
    return new PcmuSession(server, id, timeoutSecs, path, local, remote, log_);
  }

  int timeoutSecs = 60;

 private:
  EventLog& log_;
};

}  // namespace vmark::rtsp::testing
