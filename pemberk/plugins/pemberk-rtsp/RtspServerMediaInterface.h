#pragma once

#include <sys/time.h>

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/interfaces/IStreamInfoProvider.h"
#include "vmark/rtsp/Server.h"

namespace tavik::core {
class Logger;
}
namespace tavik::interfaces {
class InterfaceServer;
}

namespace tavik::pemberk {

class PemberkEnv;
class RtspClientSession;
class ServerMediaSubsession;

extern const char* const kLeftOverResources;  // "rtp.resource.leftover"

// The process's media server: the presentations ("<name>" made of
// subsessions "<name>/<track>"), DESCRIBE, the sessions of SETUP, the
// parameter requests, the admission of clients against the resource limit,
// and the bus interface "com.vantrel.video.streamInfo".
//
// Threads: the RTSP server's threads, the controllers' threads (subsessions
// come and go), the configuration and bus threads. `_mutex` guards the
// registry and the resource figures and is taken before a subsession's lock.
class RtspServerMediaInterface : public vmark::rtsp::Server::MediaServer,
                                 public interfaces::IStreamInfoProvider {
 public:
  using SubsessionList = std::list<ServerMediaSubsession*>;

  // Throws VmarkApiException when the store refuses the resource limit. A
  // missing bus or a taken bus name is logged: the streams go on without
  // the bus interface.
  RtspServerMediaInterface(PemberkEnv* env, int sessionTimeoutSecs);
  ~RtspServerMediaInterface() override;

  void AddMediaSubsession(ServerMediaSubsession& subsession);
  void RemoveMediaSubsession(ServerMediaSubsession& subsession);

  static std::string normalizePath(const std::string& path);
  // A copy of the presentation's subsessions; protocol_error 404 when none.
  SubsessionList getMediaPresentationForPath(const std::string& path) const;
  ServerMediaSubsession& getMediaForPath(const std::string& path, bool allowPresentation) const;
  ServerMediaSubsession* getVideoSubsession(const std::string& path) const;
  SubsessionList getLiveVideoSubsessions() const;
  SubsessionList getLiveAudioSubsessions() const;
  SubsessionList getLiveMetadataSubsessions() const;

  // What the configuration target asks of a live subsession, read under the
  // lock so that no subsession is read after its controller withdrew it.
  struct LiveSubsessionInfo {
    std::string controllerName;
    std::string presentationName;
    bool multicast = false;
  };
  std::vector<LiveSubsessionInfo> describeLiveSubsessions(int type) const;

  unsigned getSessionTimeoutSecs() const;
  void setSessionTimeoutSecs(unsigned secs);
  void setResourceLimit(int limit);
  int getResourceLimit() const;
  int getResourceUsage() const;
  int resourceNeededToStartPresentation(const SubsessionList& subsessions,
                                        const RtspClientSession& client) const;
  int resourceNeededToStartStream(const ServerMediaSubsession& s,
                                  const RtspClientSession& client) const;
  void adjustResourceUsage(int delta);

  // Admission in one step: under the lock, prices the client on the
  // subsessions of `path` (the presentation, else the media path), refuses
  // with protocol_error 453 over the limit, joins the client to every
  // subsession and charges the price. Returns the units charged.
  int admitClient(const std::string& path, RtspClientSession& client);

  vmark::rtsp::ResponseCode getSDP(const boost::asio::ip::tcp::endpoint& local,
                                   const std::string& path, std::string& basePath,
                                   std::string& sdp) override;
  static std::string getSDPHeader(const boost::asio::ip::tcp::endpoint& local,
                                  const std::string& info, std::uint32_t sessionId, bool ssm);
  vmark::rtsp::Session* startSession(vmark::rtsp::Server* server, const std::string& sessionId,
                                     const std::string& path,
                                     const boost::asio::ip::address& local,
                                     const boost::asio::ip::address& remote) override;
  vmark::rtsp::ResponseCode getParameters(const std::string& path,
                                          const std::vector<std::string>& keys,
                                          vmark::rtsp::Server::ParameterList& values) override;
  vmark::rtsp::ResponseCode setParameters(const std::string& path,
                                          const vmark::rtsp::Server::ParameterList& params) override;
  bool supportsOptionalFeatures(const std::vector<std::string>& features,
                                const std::string& method, const std::string& path,
                                std::vector<std::string>& unsupported) override;
  static bool lessThan(vmark::rtsp::ResponseCode a, vmark::rtsp::ResponseCode b);

  int GetCurrentVideoConnections(const std::string& path) const override;
  int GetGuaranteedVideoConnections(const std::string& path) const override;

 private:
  ServerMediaSubsession* findMediaLocked(const std::string& path) const;
  SubsessionList parameterTargets(const std::string& path) const;
  SubsessionList liveSubsessionsOfType(int type) const;
  SubsessionList liveSubsessionsOfTypeLocked(int type) const;
  int needLocked(const SubsessionList& subsessions, const RtspClientSession& client) const;

  timeval _startTime{};
  PemberkEnv* _env;
  core::Logger* _logger;
  int _sessionTimeoutSecs;
  int _resourceUsage = 0;
  int _leftOverResource = -1;
  std::map<std::string, ServerMediaSubsession*> _mediaSubsessions;
  std::map<std::string, SubsessionList> _presentations;
  // DESCRIBEs building SDP outside the lock; a subsession is withdrawn only
  // once none is under way.
  int _describesInFlight = 0;
  std::condition_variable _describesDone;
  mutable std::mutex _mutex;
  std::unique_ptr<interfaces::InterfaceServer> _streamInfoServer;
};

}  // namespace tavik::pemberk
