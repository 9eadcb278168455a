#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "tavik/inet/IUdpBufferAccept.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class ISecurityProvider;
}  // namespace tavik::interfaces

namespace tavik::osa {
class UdpServer;
}  // namespace tavik::osa

namespace tavik::vorlan {

class VorlanEnv;

// Takes rotation datagrams of a simple control device,
//   <rotation><x>pan</x><y>tilt</y><z>zoom</z></rotation>
// and forwards them as a continuous pan/tilt move with a 10 s time-out and a
// relative zoom (-1 out, 1 in, else stop), while unauthenticated access holds
// the forwarding permission. Re-reads the permission whenever the users change.
//
// AcceptBuffer runs on the UDP server's thread, OnUsersChanged on the bus
// listener thread; the flag is guarded by the receiver's lock.
class UDPForwarderReceiver : public osa::IUdpBufferAccept {
 public:
  static constexpr const char* kPermission = "{d6f86cee-5c0c-41ce-a91f-b8563a2b94d6}";
  static constexpr int kPriority = 300;

  // Subscribes to the users-changed event and evaluates once; a failing
  // evaluation unsubscribes before the exception leaves.
  explicit UDPForwarderReceiver(VorlanEnv* env);
  ~UDPForwarderReceiver() override;
  UDPForwarderReceiver(const UDPForwarderReceiver&) = delete;
  UDPForwarderReceiver& operator=(const UDPForwarderReceiver&) = delete;

  void OnUsersChanged(bool changed);
  // One datagram: its `length` bytes, no terminator needed.
  void AcceptBuffer(const unsigned char* data, int length, osa::UdpSocket::Info& sender) override;

  // The values of one datagram; nothing when it holds no rotation element.
  struct Rotation {
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> z;
  };
  static std::optional<Rotation> Parse(std::string_view datagram);

 private:
  core::Logger* logger_;
  VorlanEnv* env_;
  interfaces::ISecurityProvider* security_;
  bool enabled_ = false;  // Guarded by mutex_.
  std::mutex mutex_;
};

// The UDP server on port kPort of the receiver above, on the loopback unless
// "Address" of kAddressGroup names another address ("0.0.0.0": all).
class UDPForwarderService : public IVorlanService {
 public:
  static constexpr std::uint16_t kPort = 30001;
  static constexpr const char* kAddressGroup = "Network/UDPForwarder";

  explicit UDPForwarderService(VorlanEnv* env);
  ~UDPForwarderService() override;
  UDPForwarderService(const UDPForwarderService&) = delete;
  UDPForwarderService& operator=(const UDPForwarderService&) = delete;

 private:
  core::Logger* logger_;
  std::unique_ptr<osa::UdpServer> server_;
  std::unique_ptr<UDPForwarderReceiver> receiver_;
};

}  // namespace tavik::vorlan
