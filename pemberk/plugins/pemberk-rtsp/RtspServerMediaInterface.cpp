#include "RtspServerMediaInterface.h"

#include <algorithm>
#include <sstream>

#include "RtpStreamController.h"
#include "RtpStreamer.h"
#include "RtspClientPlaybackSession.h"
#include "RtspClientSession.h"
#include "ServerMediaSubsession.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/rtsp/TextProtocol.h"
#include "vmark/rtsp/Uri.h"

namespace tavik::pemberk {

const char* const kLeftOverResources = "rtp.resource.leftover";

namespace {

constexpr const char* kSessionName = "Session streamed by \"Vantrel Streaming Server\"";
constexpr const char* kToolName = "Vantrel Streaming Server";
constexpr const char* kToolDate = "2013-08-16";

std::string FirstPart(const std::string& path) { return path.substr(0, path.find('/')); }

int Rank(vmark::rtsp::ResponseCode code) {
  static const vmark::rtsp::ResponseCode kOrder[] = {
      vmark::rtsp::Ok,           vmark::rtsp::SessionNotFound, vmark::rtsp::ParameterNotUnderstood,
      vmark::rtsp::InternalServerError, vmark::rtsp::InvalidRange,
      vmark::rtsp::ParameterIsReadOnly};
  for (int i = 0; i < 6; ++i) {
    if (kOrder[i] == code) {
      return i;
    }
  }
  return 6;
}

}  // namespace

RtspServerMediaInterface::RtspServerMediaInterface(PemberkEnv* env, int sessionTimeoutSecs)
    : _env(env),
      _logger(core::Logger::GetLogger("RtspInterface")),
      _sessionTimeoutSecs(sessionTimeoutSecs) {
  gettimeofday(&_startTime, nullptr);
  msgbus::MsgBus* bus = env != nullptr ? env->GetMsgBusPtr() : nullptr;
  if (bus == nullptr) {
    _logger->Warning("No bus connection: video.streamInfo is not served");
  } else {
    try {
      _streamInfoServer.reset(IStreamInfoProvider::CreateServer(bus, this));
    } catch (const std::exception& e) {
      _logger->Warning("video.streamInfo is not served: %s", e.what());
    }
  }
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kLeftOverResources, -1));
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kLeftOverResources, &_leftOverResource));
}

RtspServerMediaInterface::~RtspServerMediaInterface() { _streamInfoServer.reset(); }

void RtspServerMediaInterface::AddMediaSubsession(ServerMediaSubsession& s) {
  _logger->Debug("AddMediaSubsession: %s/%s", s.presentationName().c_str(), s.trackName().c_str());
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _presentations.find(s.presentationName());
    if (it != _presentations.end()) {
      if (!it->second.front()->IsCompatibleSubsession(s)) {
        throw std::runtime_error(
            "Attempt to configure missmatched sub-sessions within a single presentation url");
      }
      it->second.push_back(&s);
    } else {
      _presentations[s.presentationName()] = SubsessionList{&s};
    }
    _mediaSubsessions[s.mediaPath()] = &s;
  }
  _logger->Debug("Done AddMediaSubsession: %s/%s", s.presentationName().c_str(),
                 s.trackName().c_str());
}

void RtspServerMediaInterface::RemoveMediaSubsession(ServerMediaSubsession& s) {
  _logger->Debug("RemoveMediaSubsession: %s/%s", s.presentationName().c_str(),
                 s.trackName().c_str());
  {
    std::unique_lock<std::mutex> lock(_mutex);
    // A DESCRIBE may be writing this subsession's SDP outside the lock.
    _describesDone.wait(lock, [this] { return _describesInFlight == 0; });
    auto it = _presentations.find(s.presentationName());
    if (it != _presentations.end()) {
      it->second.remove(&s);
      if (it->second.empty()) {
        _presentations.erase(it);
      }
    }
    auto m = _mediaSubsessions.find(s.mediaPath());
    if (m != _mediaSubsessions.end() && m->second == &s) {
      _mediaSubsessions.erase(m);
    }
  }
  _logger->Debug("Done RemoveMediaSubsession: %s/%s", s.presentationName().c_str(),
                 s.trackName().c_str());
}

std::string RtspServerMediaInterface::normalizePath(const std::string& path) {
  if (!path.empty() && path.back() == '/') {
    return path.substr(0, path.size() - 1);
  }
  return path;
}

RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::getMediaPresentationForPath(
    const std::string& path) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _presentations.find(normalizePath(path));
  if (it == _presentations.end()) {
    throw vmark::rtsp::protocol_error(path, vmark::rtsp::NotFound);
  }
  return it->second;
}

ServerMediaSubsession* RtspServerMediaInterface::findMediaLocked(const std::string& path) const {
  auto it = _mediaSubsessions.find(path);
  return it == _mediaSubsessions.end() ? nullptr : it->second;
}

ServerMediaSubsession& RtspServerMediaInterface::getMediaForPath(const std::string& path,
                                                                 bool /*allowPresentation*/) const {
  std::lock_guard<std::mutex> lock(_mutex);
  ServerMediaSubsession* s = findMediaLocked(path);
  if (s == nullptr) {
    throw vmark::rtsp::protocol_error(path, vmark::rtsp::NotFound);
  }
  return *s;
}

ServerMediaSubsession* RtspServerMediaInterface::getVideoSubsession(const std::string& path) const {
  try {
    for (ServerMediaSubsession* s : getMediaPresentationForPath(path)) {
      if (s->type() == ServerMediaSubsession::kVideo) {
        return s;
      }
    }
    return nullptr;
  } catch (const vmark::rtsp::protocol_error& e) {
    if (e.code != vmark::rtsp::NotFound) {
      _logger->Warning("Failure looking up path \"%s\": %s", path.c_str(), e.what());
      return nullptr;
    }
  } catch (const std::exception& e) {
    _logger->Warning("Failure looking up path \"%s\": %s", path.c_str(), e.what());
    return nullptr;
  } catch (...) {
    _logger->Warning("Unknown internal error looking up path \"%s\"", path.c_str());
    return nullptr;
  }
  try {
    ServerMediaSubsession& s = getMediaForPath(path, false);
    return s.type() == ServerMediaSubsession::kVideo ? &s : nullptr;
  } catch (const vmark::rtsp::protocol_error&) {
    return nullptr;
  } catch (const std::exception& e) {
    _logger->Warning("Failure looking up path \"%s\": %s", path.c_str(), e.what());
  } catch (...) {
    _logger->Warning("Unknown internal error looking up path \"%s\"", path.c_str());
  }
  return nullptr;
}

RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::liveSubsessionsOfType(
    int type) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return liveSubsessionsOfTypeLocked(type);
}

std::vector<RtspServerMediaInterface::LiveSubsessionInfo>
RtspServerMediaInterface::describeLiveSubsessions(int type) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<LiveSubsessionInfo> out;
  for (const ServerMediaSubsession* s : liveSubsessionsOfTypeLocked(type)) {
    out.push_back({s->controller()->getConfigApiName(), s->presentationName(),
                   s->IsMulticast(nullptr)});
  }
  return out;
}

RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::liveSubsessionsOfTypeLocked(
    int type) const {
  SubsessionList out;
  for (const auto& [path, s] : _mediaSubsessions) {
    if (static_cast<int>(s->type()) != type || !s->isLive()) {
      continue;
    }
    if (type == ServerMediaSubsession::kAudio) {
      const RtpStreamer* live = s->controller()->getLiveMediaStreamer();
      if (live == nullptr || live->vantrelStreamId() != 0) {
        continue;
      }
    }
    out.push_back(s);
  }
  return out;
}

RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::getLiveVideoSubsessions() const {
  return liveSubsessionsOfType(ServerMediaSubsession::kVideo);
}
RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::getLiveAudioSubsessions() const {
  return liveSubsessionsOfType(ServerMediaSubsession::kAudio);
}
RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::getLiveMetadataSubsessions()
    const {
  return liveSubsessionsOfType(ServerMediaSubsession::kMetadata);
}

unsigned RtspServerMediaInterface::getSessionTimeoutSecs() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return static_cast<unsigned>(_sessionTimeoutSecs);
}

void RtspServerMediaInterface::setSessionTimeoutSecs(unsigned secs) {
  std::lock_guard<std::mutex> lock(_mutex);
  _sessionTimeoutSecs = static_cast<int>(secs);
}

void RtspServerMediaInterface::setResourceLimit(int leftOverResource) {
  std::lock_guard<std::mutex> lock(_mutex);
  _leftOverResource = leftOverResource;
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kLeftOverResources, leftOverResource));
}

int RtspServerMediaInterface::getResourceLimit() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _leftOverResource;
}

int RtspServerMediaInterface::getResourceUsage() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _resourceUsage;
}

int RtspServerMediaInterface::needLocked(const SubsessionList& subsessions,
                                         const RtspClientSession& client) const {
  if (_leftOverResource < 0) {
    return 0;
  }
  int need = 0;
  for (const ServerMediaSubsession* s : subsessions) {
    need += s->GetDeltaResourceUsage(client);
  }
  return need + _resourceUsage > _leftOverResource ? -1 : need;
}

int RtspServerMediaInterface::resourceNeededToStartPresentation(
    const SubsessionList& subsessions, const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return needLocked(subsessions, client);
}

int RtspServerMediaInterface::resourceNeededToStartStream(const ServerMediaSubsession& s,
                                                          const RtspClientSession& client) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return needLocked(SubsessionList{const_cast<ServerMediaSubsession*>(&s)}, client);
}

void RtspServerMediaInterface::adjustResourceUsage(int delta) {
  std::lock_guard<std::mutex> lock(_mutex);
  _resourceUsage += delta;
}

int RtspServerMediaInterface::admitClient(const std::string& path, RtspClientSession& client) {
  std::lock_guard<std::mutex> lock(_mutex);
  SubsessionList targets;
  bool presentation = true;
  auto it = _presentations.find(normalizePath(path));
  if (it != _presentations.end()) {
    targets = it->second;
  } else {
    ServerMediaSubsession* s = findMediaLocked(path);
    if (s == nullptr) {
      throw vmark::rtsp::protocol_error(path, vmark::rtsp::NotFound);
    }
    targets.push_back(s);
    presentation = false;
  }
  const int need = needLocked(targets, client);
  if (need < 0) {
    throw vmark::rtsp::protocol_error(presentation ? "Not enough bandwidth to start presentation"
                                                   : "Not enough bandwidth to start stream",
                                      vmark::rtsp::NotEnoughBandwidth);
  }
  for (ServerMediaSubsession* s : targets) {
    s->addClientToRtpStream(client);
  }
  // With no limit nothing is charged, so nothing is given back either.
  const int charged = _leftOverResource < 0 ? 0 : std::max(need, 0);
  _resourceUsage += charged;
  return charged;
}

std::string RtspServerMediaInterface::getSDPHeader(const boost::asio::ip::tcp::endpoint& local,
                                                   const std::string& info,
                                                   std::uint32_t sessionId, bool ssm) {
  const std::string type = local.address().is_v4() ? "IP4" : "IP6";
  const std::string addr = local.address().to_string();
  std::ostringstream out;
  out << "v=0\r\n"
      << "o=- " << sessionId << " 1 IN " << type << " " << addr << "\r\n"
      << "s=" << kSessionName << "\r\n"
      << "i=" << info << "\r\n"
      << "t=0 0\r\n"
      << "a=tool:" << kToolName << " " << kToolDate << "\r\n"
      << "a=type:broadcast\r\n"
      << "a=control:*\r\n";
  if (ssm) {
    out << "a=source-filter: incl IN " << type << " * " << addr << "\r\n"
        << "a=rtcp-unicast: reflection\r\n";
  }
  out << "a=range:npt=0-\r\n"
      << "a=x-qt-text-nam:" << kSessionName << "\r\n"
      << "a=x-qt-text-inf:" << info << "\r\n";
  return out.str();
}

vmark::rtsp::ResponseCode RtspServerMediaInterface::getSDP(
    const boost::asio::ip::tcp::endpoint& local, const std::string& path, std::string& basePath,
    std::string& sdp) {
  _logger->Debug("SDP requested for path: %s", path.c_str());
  vmark::rtsp::ResponseCode result = vmark::rtsp::NotFound;
  SubsessionList subsessions;
  std::uint32_t sessionId = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> parts;
    try {
      vmark::rtsp::splitUriPath(path, parts);
    } catch (const std::exception&) {
      parts.clear();
    }
    if (!parts.empty() && parts.front().empty()) {
      parts.erase(parts.begin());
    }
    if (!parts.empty()) {
      auto it = _presentations.find(parts.front());
      if (it != _presentations.end()) {
        basePath = parts.front();
        subsessions = it->second;
        sessionId = static_cast<std::uint32_t>(_startTime.tv_usec) +
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&it->second));
        ++_describesInFlight;
        result = vmark::rtsp::Ok;
      }
    }
  }
  if (result == vmark::rtsp::Ok) {
    // The SDP may wait for the stream's parameter sets: not under the lock.
    try {
      bool ssm = false;
      subsessions.front()->IsMulticast(&ssm);
      std::string text = getSDPHeader(local, basePath, sessionId, ssm);
      for (ServerMediaSubsession* s : subsessions) {
        text += s->getSDP(local.address().is_v4());
      }
      sdp = text;
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(_mutex);
        --_describesInFlight;
      }
      _describesDone.notify_all();
      throw;
    }
    {
      std::lock_guard<std::mutex> lock(_mutex);
      --_describesInFlight;
    }
    _describesDone.notify_all();
  } else {
    _logger->Debug("SDP requested for unknown path: %s", path.c_str());
  }
  _logger->Debug("base-path: %s", basePath.c_str());
  _logger->Debug("sdp: %s", sdp.c_str());
  return result;
}

vmark::rtsp::Session* RtspServerMediaInterface::startSession(vmark::rtsp::Server* server,
                                                             const std::string& sessionId,
                                                             const std::string& path,
                                                             const boost::asio::ip::address& local,
                                                             const boost::asio::ip::address& remote) {
  _logger->Debug("startSession: %s", path.c_str());
  ServerMediaSubsession& s = getMediaForPath(path, true);
  int timeout = static_cast<int>(getSessionTimeoutSecs());
  if (s.IsMulticast(nullptr)) {
    _logger->Debug("Using infinite timeout for multicast session");
    timeout = -1;
  }
  _logger->Debug("got media for path: %s", path.c_str());
  const std::string basePath = FirstPart(path);
  _logger->Debug("constructing new session");
  if (!s.isLive()) {
    try {
      auto* playback =
          new RtspClientPlaybackSession(server, sessionId, timeout, basePath, local, remote, this);
      _logger->Debug("returning the playback session");
      return playback;
    } catch (const vmark::rtsp::protocol_error&) {
      throw;
    } catch (const std::exception& e) {
      // No recording (or no track of it): nothing to replay.
      _logger->Warning("No playback of %s: %s", path.c_str(), e.what());
      throw vmark::rtsp::protocol_error(std::string("No recording to play: ") + e.what(),
                                        vmark::rtsp::NotFound);
    }
  }
  auto* session = new RtspClientSession(server, sessionId, timeout, basePath, local, remote, this);
  _logger->Debug("returning the session");
  return session;
}

RtspServerMediaInterface::SubsessionList RtspServerMediaInterface::parameterTargets(
    const std::string& path) const {
  try {
    return getMediaPresentationForPath(path);
  } catch (const vmark::rtsp::protocol_error& e) {
    if (e.code != vmark::rtsp::NotFound) {
      throw;
    }
  }
  return SubsessionList{&getMediaForPath(path, false)};
}

bool RtspServerMediaInterface::lessThan(vmark::rtsp::ResponseCode a, vmark::rtsp::ResponseCode b) {
  return Rank(a) < Rank(b);
}

vmark::rtsp::ResponseCode RtspServerMediaInterface::getParameters(
    const std::string& path, const std::vector<std::string>& keys, vmark::rtsp::Server::ParameterList& values) {
  const SubsessionList subsessions = parameterTargets(path);
  vmark::rtsp::ResponseCode result = vmark::rtsp::SessionNotFound;
  for (const std::string& key : keys) {
    if (key == "keepalive") {
      result = vmark::rtsp::Ok;
      continue;
    }
    vmark::rtsp::ResponseCode code = vmark::rtsp::SessionNotFound;
    bool found = false;
    for (ServerMediaSubsession* s : subsessions) {
      std::string value;
      code = s->getParameter(key, value);
      if (code == vmark::rtsp::Ok) {
        values.emplace_back(key, value);
        result = vmark::rtsp::Ok;
        found = true;
        break;
      }
    }
    if (!found && result != vmark::rtsp::Ok && lessThan(result, code)) {
      result = code;
    }
  }
  return result;
}

vmark::rtsp::ResponseCode RtspServerMediaInterface::setParameters(const std::string& path,
                                                                  const vmark::rtsp::Server::ParameterList& params) {
  const SubsessionList subsessions = parameterTargets(path);
  if (params.empty()) {
    return vmark::rtsp::SessionNotFound;
  }
  for (const auto& [name, value] : params) {
    vmark::rtsp::ResponseCode code = vmark::rtsp::SessionNotFound;
    for (ServerMediaSubsession* s : subsessions) {
      code = s->testParameter(name, value);
      if (code == vmark::rtsp::Ok) {
        break;
      }
    }
    if (code != vmark::rtsp::Ok) {
      return code;
    }
  }
  for (const auto& [name, value] : params) {
    for (ServerMediaSubsession* s : subsessions) {
      s->setParameter(name, value);
    }
  }
  return vmark::rtsp::Ok;
}

bool RtspServerMediaInterface::supportsOptionalFeatures(const std::vector<std::string>& features,
                                                        const std::string& /*method*/,
                                                        const std::string& path,
                                                        std::vector<std::string>& unsupported) {
  unsupported.clear();
  for (const std::string& feature : features) {
    if (feature == "onvif-replay") {
      // Replay clients send it on every request of a recorded stream.
      bool recorded = false;
      try {
        recorded = !getMediaForPath(path, true).isLive();
      } catch (...) {
        try {
          const SubsessionList list = getMediaPresentationForPath(path);
          recorded = !list.empty() && !list.front()->isLive();
        } catch (...) {
        }
      }
      if (recorded) {
        continue;
      }
    }
    unsupported.push_back(feature);
  }
  return unsupported.empty();
}

int RtspServerMediaInterface::GetCurrentVideoConnections(const std::string& path) const {
  _logger->Debug("GetCurrentVideoConnections: %s", path.c_str());
  ServerMediaSubsession* s = getVideoSubsession(path);
  if (s == nullptr) {
    throw osa::Exception("Failed to retrieve video stream connections, session not found");
  }
  return s->controller()->GetDestCount();
}

int RtspServerMediaInterface::GetGuaranteedVideoConnections(const std::string& path) const {
  _logger->Debug("GetGuaranteedVideoConnections: %s", path.c_str());
  ServerMediaSubsession* s = getVideoSubsession(path);
  if (s == nullptr) {
    throw osa::Exception("Failed to retrieve video stream connections, session not found");
  }
  int m = 0;
  int r = 0;
  double f = 0;
  double t = 0;
  s->controller()->getResourceModel(m, r, f, t);
  return m;
}

}  // namespace tavik::pemberk
