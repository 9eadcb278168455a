#include "RtpStreamController.h"

#include <cstdlib>
#include <stdexcept>

#include "RtspInterface.h"
#include "StreamConfigTargets.h"
#include "VideoRtpStreamer.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"

// The full settings key of a short key (a C string for the store's calls).
#define KEY(k) settingsKey(k).c_str()

namespace tavik::pemberk {

namespace {

constexpr const char* kCommSuffixes[] = {"_start", "_bitrate_max", "_bitrate_curr",
                                         "_framerate_max", "_framerate_div"};

}  // namespace

std::string getConfigPrefix(ServerMediaSubsession::tType type) {
  switch (type) {
    case ServerMediaSubsession::kVideo:
      return "video";
    case ServerMediaSubsession::kAudio:
      return "audio";
    case ServerMediaSubsession::kMetadata:
      return "metadata";
  }
  return "";
}

RtpStreamController::RtpStreamController(PemberkEnv* env, const IPluginConfiguration& config,
                                         ServerMediaSubsession::tType type,
                                         const StreamerFactory& factory)
    : configApiName(config.GetStringOrDefault("configapi.name", "")),
      isLive(true),
      mediaType(type),
      rtspInterface(std::make_unique<RtspInterface>(
          env, config.GetIntOrDefault("thread.stack.bytes", 32768),
          config.GetIntOrDefault("thread.priority", -22))),
      logger(core::Logger::GetLogger(configApiName)),
      vantrelStreamId(config.GetIntOrDefault("vantrel.stream.id", 0)) {
  try {
    init(env, config, "stream");
    liveMediaStreamer = addNewStreamer(factory);
    startTargetServices();
  } catch (...) {
    tearDown();
    throw;
  }
}

RtpStreamController::RtpStreamController(PemberkEnv* env, const IPluginConfiguration& config,
                                         ServerMediaSubsession::tType type)
    : configApiName(
          config.GetStringOrDefault((getConfigPrefix(type) + ".configapi.name").c_str(), "")),
      isLive(false),
      mediaType(type),
      rtspInterface(std::make_unique<RtspInterface>(
          env, config.GetIntOrDefault("thread.stack.bytes", 32768),
          config.GetIntOrDefault("thread.priority", -22))),
      logger(core::Logger::GetLogger(configApiName)),
      vantrelStreamId(config.GetIntOrDefault("vantrel.stream.id", 0)) {
  try {
    init(env, config, getConfigPrefix(type));
    updateResourceModel(1, 100, _tcpResourceFirstStreamScalar, _tcpResourceScalar);
    startTargetServices();
  } catch (...) {
    tearDown();
    throw;
  }
}

RtpStreamController::~RtpStreamController() {
  logger->Trace("~RtpStreamController");
  tearDown();
  logger->Trace("exiting ~RtpStreamController");
}

void RtpStreamController::tearDown() noexcept {
  // The targets go first and synchronously with their poll thread: a request
  // under way ends before anything it uses is torn down. castrel_stream_config
  // reads the live streamer, so it goes now too.
  rtpTargetRunner.reset();
  castrelTargetRunner.reset();
  logger->Trace("removing everything from the rtsp server");
  try {
    updateRtspServerSubsessions(false);
  } catch (const std::exception& e) {
    logger->Error("Failed to withdraw the subsessions: %s", e.what());
  }
  if (isLive && liveMediaStreamer != nullptr) {
    logger->Trace("deleting the live media streamer");
    {
      std::lock_guard<std::mutex> lock(streamerLock);
      streamers.remove(liveMediaStreamer);
    }
    delete liveMediaStreamer;
    liveMediaStreamer = nullptr;
  }
  logger->Trace("cleaning up media subsessions");
  for (ServerMediaSubsession* s : mediaSubsessions) {
    delete s;
  }
  mediaSubsessions.clear();
  startComm = bitrateMaxComm = bitrateCurrComm = framerateMaxComm = framerateDivComm = nullptr;
}

void RtpStreamController::init(PemberkEnv* env, const IPluginConfiguration& config,
                               const std::string& prefix) {
  logger->Debug("Setting stream resource data defaults for %s", configApiName.c_str());
  if (isLive) {
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_string_value(KEY(kMulticastAddress), ""));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kRtpMulticastPort), 0));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kMulticastTtl), 10));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kSourcePort), 0));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_bool_value(KEY(kAutostart), false));
    if (mediaType == ServerMediaSubsession::kVideo) {
      VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kFrameSigningMode), kSigningDisabled));
    }
  }
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kDSCP), 32));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kMTU), 1450));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kMinConnections), 0));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(KEY(kResourcesPerStream), 0));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_double_value(KEY(kResourcesTcpScalar), 1.0));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_double_value(KEY(kResourcesTcpFirstStreamScalar), 1.0));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_bool_value(KEY(kEnabled), true));

  logger->Debug("Loading stream resource data");
  {
    std::lock_guard<std::mutex> lock(resourceLock);
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kMinConnections), &_minConnections));
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kResourcesPerStream), &_resourcesPerStream));
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_double_value(KEY(kResourcesTcpScalar), &_tcpResourceScalar));
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_double_value(KEY(kResourcesTcpFirstStreamScalar), &_tcpResourceFirstStreamScalar));
  }
  unsigned char bval = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_bool_value(KEY(kEnabled), &bval));
  enabled = bval != 0;

  const std::string group = config.GetStringOrDefault("transport.group", "");
  logger->Trace("setting up plugin comm for %s", group.c_str());
  PemberkEnv::PluginComm** slots[] = {&startComm, &bitrateMaxComm, &bitrateCurrComm,
                                      &framerateMaxComm, &framerateDivComm};
  for (std::size_t i = 0; i < 5; ++i) {
    *slots[i] = env->AddCommObject(group + kCommSuffixes[i], new PemberkEnv::PluginComm());
  }
  initRtspMediaSubsessions(config, prefix);
}

void RtpStreamController::initRtspMediaSubsessions(const IPluginConfiguration& config,
                                                   const std::string& prefix) {
  logger->Information("Initializing MediaSubsessions from pemberk.ini");
  for (int n = 0;; ++n) {
    logger->Information("Loading sub-stream %d", n);
    const std::string base = prefix + std::to_string(n);
    const std::string presentation =
        config.GetStringOrDefault((base + ".unicast.presentation.name").c_str(), "");
    if (presentation.empty()) {
      break;
    }
    const std::string track = config.GetStringOrDefault((base + ".unicast.track.name").c_str(), "");
    mediaSubsessions.push_back(
        new ServerMediaSubsession(presentation, track, mediaType, this, false, isLive));
    if (isLive) {
      const std::string mp =
          config.GetStringOrDefault((base + ".multicast.presentation.name").c_str(), "");
      const std::string mt =
          config.GetStringOrDefault((base + ".multicast.track.name").c_str(), "");
      mediaSubsessions.push_back(new ServerMediaSubsession(mp, mt, mediaType, this, true, true));
    }
  }
}

void RtpStreamController::startTargetServices() {
  if (mediaSubsessions.empty()) {
    return;
  }
  rtpTargetRunner = std::make_unique<VmarkApiRtpStreamConfigTargetRun>(
      configApiName, nullptr, std::make_shared<RtpStreamConfigTarget>(this));
  if (isLive && mediaType == ServerMediaSubsession::kVideo) {
    castrelTargetRunner = std::make_unique<VmarkApiCastrelStreamConfigTargetRun>(
        configApiName, nullptr, std::make_shared<CastrelStreamConfigTarget>(this));
  }
  if (enabled) {
    updateRtspServerSubsessions(true);
  }
}

void RtpStreamController::updateRtspServerSubsessions(bool add) {
  for (ServerMediaSubsession* s : mediaSubsessions) {
    if (add) {
      rtspInterface->AddMediaSubsession(*s);
    } else {
      rtspInterface->RemoveMediaSubsession(*s);
    }
  }
}

int RtpStreamController::getMaxPacketSize() const {
  int retVal = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kMTU), &retVal));
  return retVal;
}

int RtpStreamController::getDscp() const {
  int retVal = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kDSCP), &retVal));
  return retVal;
}

int RtpStreamController::getSourcePort() const {
  if (!isLive) {
    return 0;
  }
  int retVal = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kSourcePort), &retVal));
  return retVal;
}

int RtpStreamController::getMulticastTTL() const {
  if (!isLive) {
    return 0;
  }
  int retVal = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kMulticastTtl), &retVal));
  return retVal;
}

int RtpStreamController::getRtpMulticastPortNum() const {
  if (!isLive) {
    return 0;
  }
  int retVal = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(KEY(kRtpMulticastPort), &retVal));
  return retVal;
}

bool RtpStreamController::getAutoStartMulticast() const {
  if (!isLive) {
    return false;
  }
  unsigned char bval = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_bool_value(KEY(kAutostart), &bval));
  return bval != 0;
}

boost::asio::ip::address RtpStreamController::getMulticastAddr() const {
  if (!isLive) {
    return boost::asio::ip::address_v4::any();
  }
  char* multicastAddrCStr = nullptr;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_string_value(KEY(kMulticastAddress), &multicastAddrCStr));
  const std::string text = multicastAddrCStr != nullptr ? multicastAddrCStr : "";
  std::free(multicastAddrCStr);
  if (text.empty()) {
    return boost::asio::ip::address_v4::any();
  }
  return boost::asio::ip::make_address(text);
}

RtpStreamer* RtpStreamController::addNewStreamer(const StreamerFactory& factory) {
  std::lock_guard<std::mutex> lock(streamerLock);
  RtpStreamer::InitialConfig rtpConf;
  rtpConf.sourcePort = static_cast<std::uint32_t>(getSourcePort());
  rtpConf.multicastAddress = getMulticastAddr();
  rtpConf.multicastPort = static_cast<std::uint32_t>(getRtpMulticastPortNum());
  rtpConf.multicastTtl = static_cast<std::uint32_t>(getMulticastTTL());
  rtpConf.dscp = static_cast<std::uint32_t>(getDscp());
  rtpConf.maxPacketSize = static_cast<std::uint32_t>(getMaxPacketSize());
  rtpConf.castrelUserData = isLive;
  rtpConf.vantrelStreamId = isLive ? vantrelStreamId : 0;
  if (isLive && mediaType == ServerMediaSubsession::kVideo) {
    VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(settingsKey(kFrameSigningMode).c_str(), reinterpret_cast<int*>(&rtpConf.signingMode)));
  }
  rtpConf.enabled = enabled;
  if (!factory) {
    throw std::bad_function_call();
  }
  std::unique_ptr<RtpStreamer> streamer = factory(rtpConf);
  if (getAutoStartMulticast()) {
    streamer->startAutoMulticast();
  }
  streamers.push_back(streamer.get());
  return streamer.release();
}

void RtpStreamController::removeStreamer(RtpStreamer* streamer, bool deleteIt) {
  std::lock_guard<std::mutex> lock(streamerLock);
  if (streamer == liveMediaStreamer) {
    return;
  }
  auto it = std::find(streamers.begin(), streamers.end(), streamer);
  if (it == streamers.end()) {
    return;
  }
  streamers.erase(it);
  if (deleteIt) {
    delete streamer;
  }
}

int RtpStreamController::GetDestCount() const {
  std::lock_guard<std::mutex> lock(streamerLock);
  int count = 0;
  for (const RtpStreamer* s : streamers) {
    count += static_cast<int>(s->GetDestCount());
  }
  return count;
}

int RtpStreamController::GetTcpDestCount() const {
  std::lock_guard<std::mutex> lock(streamerLock);
  int count = 0;
  for (const RtpStreamer* s : streamers) {
    count += s->GetTcpDestCount();
  }
  return count;
}

void RtpStreamController::changeRtpSettings(const char* multicastAddress,
                                            unsigned short multicastPort,
                                            unsigned short sourcePort, unsigned char multicastTtl,
                                            unsigned int DSCP, unsigned int MTU) {
  if (!isLive) {
    return;
  }
  std::lock_guard<std::mutex> lock(streamerLock);
  try {
    liveMediaStreamer->reconfigure(multicastAddress, multicastPort, sourcePort, multicastTtl, DSCP,
                                   MTU);
  } catch (const std::exception& e) {
    throw VmarkApiException(std::string("Failed attempt to reconfigure RTP settings: ") + e.what(),
                            VMARK_CORE_STATUS_INVALID_PARAMS);
  }
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_string_value( KEY(kMulticastAddress), multicastAddress));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value( KEY(kRtpMulticastPort), multicastPort));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value( KEY(kMulticastTtl), multicastTtl));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value( KEY(kSourcePort), sourcePort));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value( KEY(kDSCP), DSCP));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value( KEY(kMTU), MTU));
}

void RtpStreamController::setEnabled(bool enabled) {
  if (this->enabled == enabled) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(streamerLock);
    this->enabled = enabled;
    for (RtpStreamer* s : streamers) {
      s->setEnabled(enabled);
    }
  }
  // Not under streamerLock: the media interface's lock comes before it (an
  // admission holds that one and counts this controller's destinations).
  updateRtspServerSubsessions(enabled);
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_bool_value(KEY(kEnabled), enabled));
}

void RtpStreamController::setAutoStartMulticast(bool doAutoStart) {
  if (!isLive) {
    throw std::runtime_error("auto-multicast can only be used for live streaming");
  }
  if (getAutoStartMulticast() == doAutoStart) {
    return;
  }
  std::lock_guard<std::mutex> lock(streamerLock);
  for (RtpStreamer* s : streamers) {
    if (doAutoStart) {
      s->startAutoMulticast();
    } else {
      s->stopAutoMulticast();
    }
  }
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_bool_value(KEY(kAutostart), doAutoStart));
}

void RtpStreamController::getResourceModel(int& minConnections, int& resourcesPerStream,
                                           double& tcpResourceFirstStreamScalar,
                                           double& tcpResourceScalar) const {
  std::lock_guard<std::mutex> lock(resourceLock);
  minConnections = _minConnections;
  resourcesPerStream = _resourcesPerStream;
  tcpResourceFirstStreamScalar = _tcpResourceFirstStreamScalar;
  tcpResourceScalar = _tcpResourceScalar;
}

void RtpStreamController::updateResourceModel(int minConnections, int resourcesPerStream,
                                              double tcpResourceFirstStreamScalar,
                                              double tcpResourceScalar) {
  std::lock_guard<std::mutex> lock(resourceLock);
  _minConnections = minConnections;
  _resourcesPerStream = resourcesPerStream;
  _tcpResourceFirstStreamScalar = tcpResourceFirstStreamScalar;
  _tcpResourceScalar = tcpResourceScalar;
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(KEY(kMinConnections), minConnections));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(KEY(kResourcesPerStream), resourcesPerStream));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_double_value(KEY(kResourcesTcpScalar), tcpResourceScalar));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_double_value(KEY(kResourcesTcpFirstStreamScalar), tcpResourceFirstStreamScalar));
}

frame_signing_mode RtpStreamController::getCastrelVideoSigningMode() const {
  const auto* video = dynamic_cast<const VideoRtpStreamer*>(liveMediaStreamer);
  return video == nullptr ? kSigningDisabled : video->getFrameSigningMode();
}

void RtpStreamController::setCastrelVideoSigningMode(frame_signing_mode mode) {
  auto* video = dynamic_cast<VideoRtpStreamer*>(liveMediaStreamer);
  if (video != nullptr) {
    video->setFrameSigningMode(mode);
  }
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(KEY(kFrameSigningMode), mode));
}

vmark::rtsp::ResponseCode RtpStreamController::getParameter(const std::string& name,
                                                            std::string& value) const {
  PemberkEnv::PluginComm* comm = nullptr;
  unsigned int v = 0;
  if (name == "bits.per.second") {
    comm = bitrateCurrComm;
  } else if (name == "bits.per.second.max") {
    comm = bitrateMaxComm;
  } else if (name == "frames.per.kilo.second.max") {
    comm = framerateMaxComm;
  } else if (name == "force.iframe") {
    comm = startComm;
  } else if (name == "frames.per.kilo.second") {
    if (framerateMaxComm == nullptr || framerateDivComm == nullptr) {
      return vmark::rtsp::InternalServerError;
    }
    const unsigned int div = framerateDivComm->Get();
    if (div == 0) {
      return vmark::rtsp::InternalServerError;
    }
    v = framerateMaxComm->Get() / div;
    if (v == 0) {
      return vmark::rtsp::ParameterNotUnderstood;
    }
    value = std::to_string(v);
    return vmark::rtsp::Ok;
  } else {
    return vmark::rtsp::ParameterNotUnderstood;
  }
  if (comm == nullptr) {
    return vmark::rtsp::InternalServerError;
  }
  v = comm->Get();
  if (v == 0) {
    return vmark::rtsp::ParameterNotUnderstood;
  }
  value = std::to_string(v);
  return vmark::rtsp::Ok;
}

vmark::rtsp::ResponseCode RtpStreamController::testAndSetParameter(const std::string& name,
                                                                   const std::string& value,
                                                                   bool apply) {
  unsigned int v = 0;
  if (name == "bits.per.second") {
    if (bitrateCurrComm == nullptr || bitrateMaxComm == nullptr) {
      return vmark::rtsp::InternalServerError;
    }
    if (!core::StringUtil::TryParse(value, v)) {
      return vmark::rtsp::ParameterNotUnderstood;
    }
    if (v > bitrateMaxComm->Get()) {
      return vmark::rtsp::InvalidRange;
    }
    if (apply) {
      bitrateCurrComm->Set(v);
    }
    return vmark::rtsp::Ok;
  }
  if (name == "frames.per.kilo.second") {
    if (framerateMaxComm == nullptr || framerateDivComm == nullptr) {
      return vmark::rtsp::InternalServerError;
    }
    if (!core::StringUtil::TryParse(value, v) || v == 0) {
      return vmark::rtsp::ParameterNotUnderstood;
    }
    const unsigned int max = framerateMaxComm->Get();
    if (max % v != 0) {
      return vmark::rtsp::InvalidRange;
    }
    if (apply) {
      framerateDivComm->Set(max / v);
    }
    return vmark::rtsp::Ok;
  }
  if (name == "bits.per.second.max" || name == "frames.per.kilo.second.max") {
    return vmark::rtsp::ParameterIsReadOnly;
  }
  if (name == "force.iframe") {
    if (startComm == nullptr) {
      return vmark::rtsp::InternalServerError;
    }
    if (apply) {
      startComm->Set(1);
    }
    return vmark::rtsp::Ok;
  }
  return vmark::rtsp::ParameterNotUnderstood;
}

}  // namespace tavik::pemberk
