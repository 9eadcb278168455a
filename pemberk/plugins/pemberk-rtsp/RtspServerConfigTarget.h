#pragma once

#include "RtspInterface.h"
#include "vmark/interfaces/rtsp_server_config_target.h"

namespace tavik::pemberk {

// rtsp_server_config: the running server's ports and session time-out, the
// live video streams, the presentation that carries a given set of streams
// and the resource budget.
//
// Runs on the target's IPC poll thread while the process's RTSP server
// state exists (registered after it is built, unregistered before it goes).
class RtspInterface::RtspServerConfigTarget : public VmarkApiRtspServerConfigTargetImplBase {
 public:
  explicit RtspServerConfigTarget(core::Logger* logger);

  vmark_core_status getServerConfig(unsigned int* port, unsigned int* tunnelPort,
                                    unsigned int* timeoutSecs) override;
  // 1 for a port above 65535; otherwise 0, also when the change failed (a
  // WARN line; the caller reads the ports back).
  vmark_core_status setServerConfig(unsigned int port, unsigned int tunnelPort,
                                    unsigned int timeoutSecs) override;
  vmark_core_status getLiveVideoStreams(char*** names) override;
  vmark_core_status getUriPresentationName(const char* videoStream, unsigned char audioStream,
                                           unsigned char metadataStream, unsigned char isMulticast,
                                           char** name) override;
  vmark_core_status getAvailableResource(int* leftover) override;
  // 1 below -1 (nothing changes).
  vmark_core_status setAvailableResource(int leftover) override;

 private:
  core::Logger* logger_;
};

}  // namespace tavik::pemberk
