#pragma once

#include "RtpStreamController.h"
#include "vmark/interfaces/castrel_stream_config_target.h"
#include "vmark/interfaces/rtp_stream_config_target.h"

namespace tavik::pemberk {

// rtp_stream_config of one stream controller: its transport settings,
// resource model, enabling, automatic multicast and I-frame request.
//
// Runs on the target's IPC poll thread; reaches the controller only through
// its methods and locks. The controller outlives the target's runner.
class RtpStreamController::RtpStreamConfigTarget : public VmarkApiRtpStreamConfigTargetImplBase {
 public:
  explicit RtpStreamConfigTarget(RtpStreamController* controller);

  vmark_core_status getConfig(char** address, unsigned int* multicastPort, unsigned int* ttl,
                              unsigned int* sourcePort, unsigned int* dscp,
                              unsigned int* mtu) override;
  // 0 when the address is absent or empty, or an IPv4 (224/4) or IPv6
  // (ff00::/8) multicast address, the port even and at most 65535, the TTL at
  // most 255, the source port at most 65535 (all ones: keep, checked as 0)
  // and the DSCP at most 63; else 1. Never throws.
  vmark_core_status testConfig(const char* address, unsigned int multicastPort, unsigned int ttl,
                               unsigned int sourcePort, unsigned int dscp,
                               unsigned int mtu) override;
  // Keeps what is given as a null address, port 0, TTL 0, source port all
  // ones, DSCP 0 or MTU 0; a refused change answers the refusal's status.
  vmark_core_status setConfig(const char* address, unsigned int multicastPort, unsigned int ttl,
                              unsigned int sourcePort, unsigned int dscp,
                              unsigned int mtu) override;
  vmark_core_status getResourceModel(unsigned int* minConnections, int* resourcesPerStream,
                                     double* tcpResourceFirstStreamScalar,
                                     double* tcpResourceScalar) override;
  vmark_core_status setResourceModel(unsigned int minConnections, int resourcesPerStream,
                                     double tcpResourceFirstStreamScalar,
                                     double tcpResourceScalar) override;
  vmark_core_status getEnabled(unsigned char* enabled) override;
  vmark_core_status setEnabled(unsigned char enabled) override;
  vmark_core_status getAutoStartMulticast(unsigned char* autostart) override;
  vmark_core_status setAutoStartMulticast(unsigned char autostart) override;
  vmark_core_status setSynchronizationPoint() override;

 private:
  RtpStreamController* controller_;
};

// castrel_stream_config of a live video controller: the frame signing mode.
// Same threads as above.
class RtpStreamController::CastrelStreamConfigTarget
    : public VmarkApiCastrelStreamConfigTargetImplBase {
 public:
  explicit CastrelStreamConfigTarget(RtpStreamController* controller);

  vmark_core_status getSigningMode(unsigned int* mode) override;
  // 1 for a mode above 2 (nothing changes).
  vmark_core_status setSigningMode(unsigned int mode) override;

 private:
  RtpStreamController* controller_;
};

}  // namespace tavik::pemberk
