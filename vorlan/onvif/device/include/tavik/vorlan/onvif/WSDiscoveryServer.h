#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tavik/inet/IUdpBufferAccept.h"
#include "tavik/inet/IpAddr.h"
#include "tavik/inet/MulticastServer.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// Puts the camera on the local network's WS-Discovery: listens on UDP 3702
// in the group 239.255.255.250 (and ff02::c when IPv6 is enabled), answers
// each probe that the WS-Discovery manager accepts by unicast to the prober,
// sends the manager's Hello to the groups at start and after every change
// while discovery is enabled, and the Bye when discovery is switched off or
// the system announces a restart. Every message leaves from port 3702, four
// times: at once, then after T, min(2T, 500) and min(4T, 500) milliseconds,
// with T = 50 + rand() % 201 drawn per message.
//
// Threads: probes are answered on the receive thread "MulticastSocketThread"
// (which also sends the start Hello); Hello and Bye after a change go out on
// the changing thread, the restart Bye on the bus thread that delivers the
// restart signal. Each sender is blocked for its four transmissions. The
// destructor stops the receiver and joins its thread; it sends no Bye.
class WSDiscoveryServer : public osa::IUdpBufferAccept {
 public:
  // The waits between the transmissions of a message and the draw that
  // spaces them: the C library's generator seeded with the time in seconds,
  // and a sleep of the calling thread, unless a test supplies its own.
  class IPacing {
   public:
    virtual ~IPacing() = default;
    virtual void Seed(unsigned seed) = 0;
    virtual int Random() = 0;
    virtual void SleepMilliseconds(unsigned milliseconds) = 0;
  };

  // Asks the networking provider whether IPv6 is enabled (off when it
  // cannot tell) and lists the groups; joins nothing yet.
  explicit WSDiscoveryServer(VorlanEnv* env);
  WSDiscoveryServer(VorlanEnv* env, std::unique_ptr<IPacing> pacing);
  ~WSDiscoveryServer() override;
  WSDiscoveryServer(const WSDiscoveryServer&) = delete;
  WSDiscoveryServer& operator=(const WSDiscoveryServer&) = delete;

  // Starts the receiver, which opens the socket (up to ten attempts, one
  // second apart and then a minute apart), joins the groups and then runs
  // the start handler.
  void Start();
  void AcceptBuffer(const unsigned char* data, int length, osa::UdpSocket::Info& info) override;

  // The manager's Hello or Bye to the groups. A failure is logged and
  // thrown as a plain std::exception.
  void SendHello();
  void SendBye();
  // Four transmissions to the groups, or to `target`.
  void Send(const std::string& text);
  void Send(const std::string& text, const _ipaddr_t& target);
  // One transmission; a send failure throws.
  void PerformSend(const std::string& text, const _ipaddr_t& target);

 private:
  void OnStart();
  void OnStartError();
  void OnMetadataChange();
  void OnRestart(int value);

  VorlanEnv* env_;
  _ipaddr_t groupAddress_;
  osa::MulticastServer multicastServer_;
  core::Logger* logger_;
  std::unique_ptr<IPacing> pacing_;
  // A retried start subscribes each handler once.
  std::atomic<bool> changeSubscribed_{false};
  std::atomic<bool> restartSubscribed_{false};
};

}  // namespace tavik::vorlan::onvif
