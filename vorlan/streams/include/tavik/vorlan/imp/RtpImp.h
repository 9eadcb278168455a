#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/StreamTypes.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The RTP multicast configuration of the camera's five stream targets
// ("record_video", "view_video", "audio", "castrel_audio", "metadata"), which
// the streaming module serves over the rtp_stream_config IPC interface.
//
// Construction reads the camera's IPv4 address and EUI-64, creates the IPC
// initiator, subscribes to the networking provider's IPv4 address change and
// brings every target in line with its transport settings group ("Video/
// Transport/Stream#0" ...): the settings decide values and flags, the targets
// report their source port and resource model. It throws when any target
// cannot be read or set; nothing stays subscribed or allocated then.
//
// Afterwards each change goes to the target first and, once accepted, into
// the cache and the target's settings group. Multicast addresses have three
// forms: plain ("239.1.2.3"), wildcard ("239.x.x.x", "ff15::x", "239.0*",
// filled from the camera's own addresses) and the Castrel form ("239.0.0.0").
//
// Thread-safe: the requests and the address change (on the bus connection's
// thread) are serialised by one mutex, which is held across the IPC calls and
// settings merges of an operation so that a target and its cached values and
// settings never disagree. Every IPC call blocks up to 5000 ms.
class RtpImp : public IVorlanService {
 public:
  // The multicast values of one stream. 0 or "" means not set.
  struct tValues {
    tValues() = default;
    tValues(std::string address_in, uint32_t port_in, uint32_t ttl_in, uint32_t dscp_in,
            uint32_t mtu_in)
        : address(std::move(address_in)), port(port_in), ttl(ttl_in), dscp(dscp_in), mtu(mtu_in) {}

    // A match: each field set on both sides must be equal; a field unset on
    // either side matches anything.
    bool operator==(const tValues& other) const;
    bool operator!=(const tValues& other) const { return !(*this == other); }

    std::string address;
    uint32_t port = 0;
    uint32_t ttl = 0;
    uint32_t dscp = 0;
    uint32_t mtu = 0;
  };

  explicit RtpImp(VorlanEnv* env);
  ~RtpImp() override;
  RtpImp(const RtpImp&) = delete;
  RtpImp& operator=(const RtpImp&) = delete;

  // The environment's object, created on first use. Throws what summoning
  // throws, or "Invalid type registered for imp<type>" when the object of the
  // type is of another class.
  static RtpImp* Get();
  // The existing object, or null; never creates one.
  static RtpImp* TryGet();

  // "239.x.x.x" in the plain form for this camera.
  std::string DefaultAddress() const;
  // "239.0.0.0".
  static std::string CastrelDefaultAddress();
  // 6780, 6820, 6880 (audio 0 and 1), 6920, 7880 (metadata 0); 0 otherwise.
  static unsigned DefaultPort(tMedia::Type media, tStream::Type stream);
  static unsigned DefaultTtl() { return 10; }
  static unsigned DefaultDscp() { return 34; }
  static unsigned DefaultMtu() { return 1450; }

  // The target's values with the address in the plain form; false (no log)
  // for a combination without a target.
  bool GetValues(tMedia::Type media, tStream::Type stream, tValues& out) const;
  // Fills the unset fields from the target, sends a change to the target and,
  // once accepted, keeps it and merges all five keys into the settings.
  bool SetValues(tMedia::Type media, tStream::Type stream, const tValues& values);
  // Whether "record_video" would accept the values; nothing is kept.
  bool TestValues(const tValues& values);

  bool GetAutostart(tMedia::Type media, tStream::Type stream) const;
  bool SetAutostart(tMedia::Type media, tStream::Type stream, bool autostart);
  bool GetAudioEnabled(tStream::Type stream) const;
  bool SetAudioEnabled(tStream::Type stream, bool enabled);
  bool GetVideoUseRtp(tStream::Type stream) const;
  // Kept and written to the settings only: the targets have no such flag.
  bool SetVideoUseRtp(tStream::Type stream, bool use_rtp);

  // Plain to Castrel form (the camera's own derived address to "x.0.0.0").
  std::string AddressToCastrel(const std::string& address) const;
  // Castrel form to plain.
  std::string CastrelToAddress(const std::string& address) const;
  // Wildcard to plain form; other texts unchanged.
  std::string WildcardToIP(const std::string& address) const;
  // Plain addresses derived from the camera's own to the wildcard form.
  std::string IPToWildcard(const std::string& address) const;

  // The cached resource model; no IPC.
  bool GetResourceModel(tMedia::Type media, tStream::Type stream, unsigned& min_connections,
                        int& resource_per_stream, double& tcp_scalar_first_stream,
                        double& tcp_scalar) const;
  // Sent to the target when it differs from the cache; never written to the
  // settings.
  bool SetResourceModel(tMedia::Type media, tStream::Type stream, unsigned min_connections,
                        int resource_per_stream, double tcp_scalar_first_stream,
                        double tcp_scalar);
  bool SetSynchronizationPoint(tMedia::Type media, tStream::Type stream) const;

  // The delegate of the networking provider's IPv4 address change: resends
  // every target's values, whose wildcard addresses now resolve anew.
  void OnAddressChanged(std::string new_address);

 private:
  class Impl;
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::imp
