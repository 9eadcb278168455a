#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "RtpStreamer.h"
#include "ServerMediaSubsession.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "vmark/rtsp/ResponseCode.h"

class VmarkApiRtpStreamConfigTargetRun;
class VmarkApiCastrelStreamConfigTargetRun;

namespace tavik::core {
class Logger;
}

namespace tavik::pemberk {

class IPluginConfiguration;
class RtspInterface;

// The stream of one media type of one plug-in: its transport, multicast and
// resource settings in the settings store ("<configapi.name>.<key>"), its
// RTSP subsessions, its streamers and its channel to the video source (bit
// rate, frame rate, I-frame request).
//
// Threads: built and destroyed on the pipeline builder's thread; the RTSP
// threads read parameters, counts and the resource model; the configuration
// thread changes settings. `streamerLock` guards the streamer list and the
// transport settings, `resourceLock` the resource model; never both at once.
class RtpStreamController {
 public:
  using StreamerFactory =
      std::function<std::unique_ptr<RtpStreamer>(const RtpStreamer::InitialConfig&)>;

  static constexpr const char* kMulticastAddress = "mcast.addr";
  static constexpr const char* kRtpMulticastPort = "mcast.port";
  static constexpr const char* kMulticastTtl = "mcast.ttl";
  static constexpr const char* kSourcePort = "port";
  static constexpr const char* kAutostart = "mcast.autostream";
  static constexpr const char* kFrameSigningMode = "frame.signing.mode";
  static constexpr const char* kDSCP = "dscp";
  static constexpr const char* kMTU = "mtu";
  static constexpr const char* kMinConnections = "min.connections";
  static constexpr const char* kResourcesPerStream = "resource.per.stream";
  static constexpr const char* kResourcesTcpScalar = "resource.tcp.scalar";
  static constexpr const char* kResourcesTcpFirstStreamScalar = "resource.tcp.first.stream.scalar";
  static constexpr const char* kEnabled = "enabled";

  // Live form: the sink's controller; `factory` makes the live streamer.
  RtpStreamController(PemberkEnv* env, const IPluginConfiguration& config,
                      ServerMediaSubsession::tType type, const StreamerFactory& factory);
  // Playback form: no live streamer; playback sessions add theirs.
  RtpStreamController(PemberkEnv* env, const IPluginConfiguration& config,
                      ServerMediaSubsession::tType type);
  virtual ~RtpStreamController();
  RtpStreamController(const RtpStreamController&) = delete;
  RtpStreamController& operator=(const RtpStreamController&) = delete;

  virtual void changeRtpSettings(const char* multicastAddress, unsigned short multicastPort,
                                 unsigned short sourcePort, unsigned char multicastTtl,
                                 unsigned int DSCP, unsigned int MTU);

  std::string settingsKey(const char* shortKey) const { return configApiName + "." + shortKey; }
  const std::string& getConfigApiName() const { return configApiName; }
  bool isLiveController() const { return isLive; }
  ServerMediaSubsession::tType getMediaType() const { return mediaType; }
  bool isEnabled() const { return enabled; }

  int getMaxPacketSize() const;
  int getDscp() const;
  int getSourcePort() const;
  int getMulticastTTL() const;
  int getRtpMulticastPortNum() const;
  bool getAutoStartMulticast() const;
  boost::asio::ip::address getMulticastAddr() const;

  RtpStreamer* addNewStreamer(const StreamerFactory& factory);
  void removeStreamer(RtpStreamer* streamer, bool deleteIt);
  int GetDestCount() const;
  int GetTcpDestCount() const;
  RtpStreamer* getLiveMediaStreamer() { return liveMediaStreamer; }
  const RtpStreamer* getLiveMediaStreamer() const { return liveMediaStreamer; }

  void setEnabled(bool enabled);
  void setAutoStartMulticast(bool doAutoStart);
  void getResourceModel(int& minConnections, int& resourcesPerStream,
                        double& tcpResourceFirstStreamScalar, double& tcpResourceScalar) const;
  void updateResourceModel(int minConnections, int resourcesPerStream,
                           double tcpResourceFirstStreamScalar, double tcpResourceScalar);
  frame_signing_mode getCastrelVideoSigningMode() const;
  void setCastrelVideoSigningMode(frame_signing_mode mode);

  vmark::rtsp::ResponseCode getParameter(const std::string& name, std::string& value) const;
  vmark::rtsp::ResponseCode testAndSetParameter(const std::string& name, const std::string& value,
                                                bool apply);
  void updateRtspServerSubsessions(bool add);

  const std::list<ServerMediaSubsession*>& getMediaSubsessions() const { return mediaSubsessions; }

  // The IPC targets rtp_stream_config and castrel_stream_config, served
  // under the controller's name while it has subsessions.
  class RtpStreamConfigTarget;
  class CastrelStreamConfigTarget;

 private:
  void init(PemberkEnv* env, const IPluginConfiguration& config, const std::string& prefix);
  void initRtspMediaSubsessions(const IPluginConfiguration& config, const std::string& prefix);
  void startTargetServices();
  void tearDown() noexcept;

  std::string configApiName;
  bool isLive;
  ServerMediaSubsession::tType mediaType;
  std::unique_ptr<RtspInterface> rtspInterface;
  core::Logger* logger;
  mutable std::mutex streamerLock;
  std::list<RtpStreamer*> streamers;  // Guarded by streamerLock.
  RtpStreamer* liveMediaStreamer = nullptr;
  std::list<ServerMediaSubsession*> mediaSubsessions;
  std::unique_ptr<VmarkApiRtpStreamConfigTargetRun> rtpTargetRunner;
  std::unique_ptr<VmarkApiCastrelStreamConfigTargetRun> castrelTargetRunner;
  bool enabled = true;
  int _minConnections = 0;       // Guarded by resourceLock.
  int _resourcesPerStream = -1;  // Guarded by resourceLock.
  double _tcpResourceFirstStreamScalar = 1.0;
  double _tcpResourceScalar = 1.0;
  mutable std::mutex resourceLock;
  int vantrelStreamId = 0;
  PemberkEnv::PluginComm* startComm = nullptr;
  PemberkEnv::PluginComm* bitrateMaxComm = nullptr;
  PemberkEnv::PluginComm* bitrateCurrComm = nullptr;
  PemberkEnv::PluginComm* framerateMaxComm = nullptr;
  PemberkEnv::PluginComm* framerateDivComm = nullptr;
};

// "video", "audio", "metadata"; "" for another type.
std::string getConfigPrefix(ServerMediaSubsession::tType type);

}  // namespace tavik::pemberk
