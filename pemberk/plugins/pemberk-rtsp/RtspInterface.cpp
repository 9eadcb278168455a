#include "RtspInterface.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "RtspServerConfigTarget.h"
#include "RtspServerEventListener.h"
#include "RtspServerMediaInterface.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Thread.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/rtsp/Server.h"

namespace tavik::pemberk {

const char* const kRtspPortNum = "rtsp.portnum";
const char* const kRtspHttpTunnelPortNum = "rtsp.httptunnel.portnum";
const char* const kRtspSessionTimeoutSecs = "rtsp.session.timeout.secs";
const char* const kRtspRequestTimeoutSecs = "rtsp.request.timeout.secs";
const char* const kRtspMaxConnectionsPerAddress = "rtsp.connections.peraddress";

class RtspInterface::ServerRunnableWrapper : public osa::Runnable {
 public:
  explicit ServerRunnableWrapper(vmark::rtsp::Server* server) : server_(server) {}
  void Run() override { server_->run(); }
  void Stop() override { server_->stop(); }

 private:
  vmark::rtsp::Server* server_;
};

int RtspInterface::_UsageCount = 0;
RtspServerMediaInterface* RtspInterface::_pServerMediaInterface = nullptr;
vmark::rtsp::Server* RtspInterface::_server = nullptr;
RtspInterface::ServerRunnableWrapper* RtspInterface::_serverRunnableWrapper = nullptr;
osa::Thread* RtspInterface::_serverThread = nullptr;
VmarkApiRtspServerConfigTargetRun* RtspInterface::_rtspConfigSvc = nullptr;

RtspInterface::RtspInterface(PemberkEnv* env, int threadStackBytes, int threadPriority)
    : _threadStackBytes(threadStackBytes),
      _threadPriority(threadPriority),
      _logger(core::Logger::GetLogger("RtspInterface")) {
  if (++_UsageCount != 1) {
    return;
  }
  _logger->Information("Constructing rtsp server objects");
  try {
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kRtspPortNum, 554));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kRtspHttpTunnelPortNum, 86));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kRtspSessionTimeoutSecs, 900));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(
        kRtspRequestTimeoutSecs,
        static_cast<int>(vmark::rtsp::Server::kDefaultRequestTimeout.count() / 1000)));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(
        kRtspMaxConnectionsPerAddress, vmark::rtsp::Server::kDefaultMaxConnectionsPerAddress));
  } catch (const std::exception& e) {
    _logger->Fatal("Error setting vmark-settings defaults for RTSP server: %s", e.what());
    _UsageCount = 0;
    throw;
  }
  try {
    _logger->Debug("Getting rtsp server vmark-settings");
    int rtspServerPortNum = 0;
    int httpServerPortNum = 0;
    int timeoutSec = 0;
    int requestTimeoutSec = 0;
    int perAddress = 0;
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kRtspPortNum, &rtspServerPortNum));
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kRtspHttpTunnelPortNum, &httpServerPortNum));
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kRtspSessionTimeoutSecs, &timeoutSec));
    VMARK_API_CHECKED_CALL(
        vmark_core_settings_get_int_value(kRtspRequestTimeoutSecs, &requestTimeoutSec));
    VMARK_API_CHECKED_CALL(
        vmark_core_settings_get_int_value(kRtspMaxConnectionsPerAddress, &perAddress));
    _logger->Debug("Constructing rtsp server objects with values from settings");
    auto media = std::make_shared<RtspServerMediaInterface>(env, timeoutSec);
    _pServerMediaInterface = media.get();
    std::shared_ptr<vmark::rtsp::Server::EventListener> listener =
        std::make_shared<RtspServerEventListener>();
    _server = new vmark::rtsp::Server(media, listener, static_cast<std::uint16_t>(rtspServerPortNum),
                                      static_cast<std::uint16_t>(httpServerPortNum), true, 1000,
                                      1000);
    _server->setRequestTimeout(std::chrono::seconds(std::max(requestTimeoutSec, 0)));
    _server->setMaxConnectionsPerAddress(std::max(perAddress, 0));
    _serverRunnableWrapper = new ServerRunnableWrapper(_server);
    _server->setupDefaultPauseHandler();
    _server->setupDefaultGetParameterHandler();
    _server->setupDefaultSetParameterHandler();
    _serverThread = new osa::Thread("RtspServerThread", _serverRunnableWrapper,
                                    static_cast<unsigned>(_threadStackBytes),
                                    static_cast<signed char>(_threadPriority));
    _serverThread->Run();
    _rtspConfigSvc = new VmarkApiRtspServerConfigTargetRun(
        "rtsp_server_config", nullptr, std::make_shared<RtspServerConfigTarget>(_logger));
  } catch (const std::exception& e) {
    _logger->Fatal("Error constructing RTSP server: %s", e.what());
    _UsageCount = 0;
    cleanupStatics();
    throw;
  }
}

RtspInterface::~RtspInterface() noexcept {
  if (--_UsageCount == 0) {
    cleanupStatics();
  }
  _logger = nullptr;
}

void RtspInterface::cleanupStatics() {
  // Unregistering waits for the target's poll thread: a request under way
  // ends before the server and the media interface go.
  delete _rtspConfigSvc;
  _rtspConfigSvc = nullptr;
  if (_serverRunnableWrapper != nullptr) {
    try {
      _serverRunnableWrapper->Stop();
    } catch (const std::exception& e) {
      core::Logger::GetLogger("RtspInterface")->Error("Stopping the RTSP server: %s", e.what());
    }
    if (_serverThread != nullptr) {
      _serverThread->Join();
      delete _serverThread;
      _serverThread = nullptr;
    }
    delete _serverRunnableWrapper;
    _serverRunnableWrapper = nullptr;
  }
  delete _server;
  _server = nullptr;
  _pServerMediaInterface = nullptr;
}

void RtspInterface::AddMediaSubsession(ServerMediaSubsession& subsession) {
  _pServerMediaInterface->AddMediaSubsession(subsession);
}

void RtspInterface::RemoveMediaSubsession(ServerMediaSubsession& subsession) {
  if (_pServerMediaInterface != nullptr) {
    _pServerMediaInterface->RemoveMediaSubsession(subsession);
  }
}

void RtspInterface::changeServerSettings(std::uint16_t rtspPort, std::uint16_t httpTunnelPort,
                                         unsigned int sessionTimeoutSecs) {
  _server->reconfigurePorts(rtspPort, httpTunnelPort);
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kRtspPortNum, rtspPort));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kRtspHttpTunnelPortNum, httpTunnelPort));
  _pServerMediaInterface->setSessionTimeoutSecs(sessionTimeoutSecs);
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kRtspSessionTimeoutSecs, sessionTimeoutSecs));
}

}  // namespace tavik::pemberk
