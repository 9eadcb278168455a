#pragma once

#include <cstdint>

class VmarkApiRtspServerConfigTargetRun;

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class Thread;
}
namespace vmark::rtsp {
class Server;
}

namespace tavik::pemberk {

class PemberkEnv;
class RtspServerMediaInterface;
class ServerMediaSubsession;

extern const char* const kRtspPortNum;             // "rtsp.portnum", 554
extern const char* const kRtspHttpTunnelPortNum;   // "rtsp.httptunnel.portnum", 86
extern const char* const kRtspSessionTimeoutSecs;  // "rtsp.session.timeout.secs", 900

// A handle on the process's one RTSP server: the first handle builds the
// server (media interface, event listener, protocol server and its thread
// "RtspServerThread", IPC target "rtsp_server_config"), the last one tears it
// down.
//
// Handles are made and destroyed on the pipeline builder's thread, one at a
// time; the shared state is reached from the server's threads too.
class RtspInterface {
 public:
  // Throws when the server cannot be brought up (store, ports, thread); the
  // next handle then tries again.
  RtspInterface(PemberkEnv* env, int threadStackBytes, int threadPriority);
  virtual ~RtspInterface() noexcept;
  RtspInterface(const RtspInterface&) = delete;
  RtspInterface& operator=(const RtspInterface&) = delete;

  void AddMediaSubsession(ServerMediaSubsession& subsession);
  void RemoveMediaSubsession(ServerMediaSubsession& subsession);

  // Moves the running server to new ports and a new time-out for new
  // sessions, and stores them.
  static void changeServerSettings(std::uint16_t rtspPort, std::uint16_t httpTunnelPort,
                                   unsigned int sessionTimeoutSecs);
  static void cleanupStatics();

  static int usageCount() { return _UsageCount; }
  static vmark::rtsp::Server* server() { return _server; }
  static RtspServerMediaInterface* mediaInterface() { return _pServerMediaInterface; }

  class ServerRunnableWrapper;
  class RtspServerConfigTarget;

 private:
  int _threadStackBytes;
  int _threadPriority;
  core::Logger* _logger;

  static int _UsageCount;
  static RtspServerMediaInterface* _pServerMediaInterface;
  static vmark::rtsp::Server* _server;
  static ServerRunnableWrapper* _serverRunnableWrapper;
  static osa::Thread* _serverThread;
  static VmarkApiRtspServerConfigTargetRun* _rtspConfigSvc;
};

}  // namespace tavik::pemberk
