#include "tavik/vorlan/RtspProxyInterface.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/vorlan/ResolveRtspEndpoint.h"
#include "vmark/rtsp/Client.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TextProtocol.h"

namespace tavik::vorlan {

namespace {

using boost::asio::ip::address;
using boost::asio::ip::tcp;
using vmark::rtsp::Client;

constexpr int kWaitMs = 5000;
constexpr unsigned short kRtspPort = 554;

std::unique_ptr<Client> NewClient() { return std::make_unique<Client>(nullptr, 3, nullptr); }

std::string ReasonOf(int code) {
  return vmark::rtsp::getResponseCodeMessage(static_cast<vmark::rtsp::ResponseCode>(code));
}

}  // namespace

RtspProxyInterface::tSessionStruct::tSessionStruct() = default;

RtspProxyInterface::tSessionStruct::~tSessionStruct() {
  try {
    client.reset();
  } catch (...) {
  }
}

RtspProxyInterface::RtspProxyInterface()
    : logger_(core::Logger::GetLogger("rtspProxyInterface")),
      timeSource_(std::make_shared<osa::MonotonicTimeSource>()) {}

RtspProxyInterface::~RtspProxyInterface() = default;

void RtspProxyInterface::SetExpiry(tSessionStruct& session) const {
  session.expiry = timeSource_->Now();
  session.expiry += static_cast<long long>(session.client->getSessionTimeout()) * 1000000LL;
}

std::shared_ptr<RtspProxyInterface::tSessionStruct> RtspProxyInterface::GetSessionStruct(
    const std::string& sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(sessionId);
  return it == sessions_.end() ? nullptr : it->second;
}

std::string RtspProxyInterface::SetupStream(const std::string& rtspUrl, std::string& rtpUrl,
                                            const std::string& media, int& timeoutSeconds) {
  logger_->Trace("SetupStream(%s, %s, %s)", rtspUrl.c_str(), rtpUrl.c_str(), media.c_str());
  try {
    tcp::endpoint server;
    std::string path;
    ResolveRtspEndpoint(rtspUrl, server, path, kRtspPort);
    tcp::endpoint destination;
    std::string ignored;
    ResolveRtspEndpoint(rtpUrl, destination, ignored, 0);
    auto session = std::make_shared<tSessionStruct>();
    session->urlPath = path;
    session->client = NewClient();
    const Client::MediaType wanted = Client::toMediaType(media);
    if (!session->client->connect(server, false, 500))
      throw std::runtime_error("Failed to connect to server");
    std::string sdp;
    if (!session->client->describe(path, sdp, kWaitMs))
      throw std::runtime_error("Timeout fetching SDP description for " + rtspUrl);
    Client::SdpAttributes attributes;
    std::vector<Client::MediaDescriptor> descriptions;
    Client::parseSdp(sdp, attributes, descriptions);
    const Client::MediaDescriptor* chosen = nullptr;
    for (const auto& d : descriptions) {
      if (d.mediaType == wanted) {
        chosen = &d;
        break;
      }
    }
    if (chosen == nullptr)
      throw std::runtime_error("Failed to find a suitable subsession for " + rtspUrl);
    vmark::rtsp::TransportDescriptor transport;
    if (!session->client->setup(path, chosen->controlName(), chosen->multicast,
                                destination.port(), transport, kWaitMs, false, 0,
                                destination.address()))
      throw std::runtime_error("Timeout setting up stream for " + rtspUrl);
    SetExpiry(*session);
    const int port = transport.castType == vmark::rtsp::TransportDescriptor::Multicast
                         ? transport.port
                         : transport.clientPort;
    const address& to = transport.destination;
    rtpUrl = "rtp://" + (to.is_v6() ? "[" + to.to_string() + "]" : to.to_string()) + ":" +
             std::to_string(port);
    const std::string id = session->client->getSessionId();
    timeoutSeconds = session->client->getSessionTimeout();
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[id] = session;
    return id;
  } catch (const vmark::rtsp::protocol_error& e) {
    logger_->Warning("Failed to set up stream: %s (%s)", e.what(), ReasonOf(e.code).c_str());
  } catch (const std::exception& e) {
    logger_->Warning("Failed to set up stream: %s", e.what());
  }
  return "";
}

bool RtspProxyInterface::PlayStream(const std::string& sessionId) {
  const std::shared_ptr<tSessionStruct> session = GetSessionStruct(sessionId);
  logger_->Trace("PlayStream %s", sessionId.c_str());
  if (!session) {
    logger_->Warning("Attempt to play unknown rtsp session %s", sessionId.c_str());
    logger_->Trace("PlayStream done %d", 0);
    return false;
  }
  if (session->playing) {
    logger_->Trace("PlayStream done %d", 1);
    return true;
  }
  try {
    vmark::rtsp::Range answered;
    session->client->play(session->urlPath, vmark::rtsp::Range(), answered, 0);
    session->playing = true;
    logger_->Trace("PlayStream done %d", 1);
    return true;
  } catch (const std::exception& e) {
    logger_->Warning("play failed with error (%s) for session %s", e.what(), sessionId.c_str());
    logger_->Trace("PlayStream done %d", 0);
    return false;
  }
}

bool RtspProxyInterface::StopStream(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(sessionId);
  return true;
}

bool RtspProxyInterface::KeepAliveStream(const std::string& sessionId) {
  const std::shared_ptr<tSessionStruct> session = GetSessionStruct(sessionId);
  if (!session) {
    logger_->Trace("KeepAliveStream retval = %d", 0);
    return false;
  }
  try {
    SetExpiry(*session);
    vmark::rtsp::ResponseCode code = vmark::rtsp::Ok;
    const bool answered = session->client->keepAlive(code, kWaitMs);
    if (!answered || code != vmark::rtsp::Ok)
      throw vmark::rtsp::protocol_error("Bad response from keep-alive", static_cast<int>(code));
    logger_->Trace("KeepAliveStream retval = %d", 1);
    return true;
  } catch (const vmark::rtsp::protocol_error& e) {
    logger_->Information("Failed call to keep-alive: %s (%s)", e.what(), ReasonOf(e.code).c_str());
  } catch (const std::exception& e) {
    logger_->Information("Error sending keep-alive: %s", e.what());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(sessionId);
  }
  logger_->Trace("KeepAliveStream retval = %d", 0);
  return false;
}

bool RtspProxyInterface::IsStreamAlive(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(sessionId);
  if (it == sessions_.end())
    return false;
  if (!it->second->client->isConnected()) {
    logger_->Information("Session connection was dropped for streamId %s", sessionId.c_str());
    sessions_.erase(it);
    return false;
  }
  const osa::TimeStruct now = timeSource_->Now();
  const osa::TimeStruct& expiry = it->second->expiry;
  if (now.GetSeconds() > expiry.GetSeconds() ||
      (now.GetSeconds() == expiry.GetSeconds() &&
       now.GetMicroseconds() > expiry.GetMicroseconds())) {
    logger_->Information("Timed out RTSP session with streamId %s", sessionId.c_str());
    sessions_.erase(it);
    return false;
  }
  return true;
}

bool RtspProxyInterface::RestoreOldSession(const std::string& sessionId,
                                           const std::string& rtspUrl, int timeoutSeconds) {
  try {
    tcp::endpoint server;
    std::string path;
    ResolveRtspEndpoint(rtspUrl, server, path, kRtspPort);
    auto session = std::make_shared<tSessionStruct>();
    session->urlPath = path;
    session->client = NewClient();
    if (!session->client->connect(server, false, 500))
      throw std::runtime_error("Failed to connect to server");
    session->client->restoreOldSession(sessionId, rtspUrl, timeoutSeconds);
    SetExpiry(*session);
    vmark::rtsp::ResponseCode code = vmark::rtsp::Ok;
    const bool answered = session->client->keepAlive(code, kWaitMs);
    if (!answered || code != vmark::rtsp::Ok)
      throw vmark::rtsp::protocol_error("Failed keep-alive", static_cast<int>(code));
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[sessionId] = session;
    return true;
  } catch (const vmark::rtsp::protocol_error& e) {
    logger_->Warning("Failed to restore rtsp session: %s (%s)", e.what(), ReasonOf(e.code).c_str());
  } catch (const std::exception& e) {
    logger_->Warning("Failed to restore rtsp session: %s", e.what());
  }
  return false;
}

bool RtspProxyInterface::SetParameter(const std::string& url, const std::string& name,
                                      const std::string& value) const {
  logger_->Trace("SetParameter(%s, %s)", url.c_str(), name.c_str());
  try {
    tcp::endpoint server;
    std::string path;
    ResolveRtspEndpoint(url, server, path, kRtspPort);
    std::unique_ptr<Client> client = NewClient();
    if (!client->connect(server, false, 500))
      throw std::runtime_error("Failed to connect to rtsp server");
    if (!client->setParameter(path, name, value, true, kWaitMs))
      throw std::runtime_error("Timeout setting parameter");
    return true;
  } catch (const std::exception& e) {
    logger_->Warning("SetParameter failed: %s", e.what());
    return false;
  }
}

bool RtspProxyInterface::GetParameter(const std::string& url, const std::string& name,
                                      std::string& value) const {
  logger_->Trace("GetParameter(%s, %s)", url.c_str(), name.c_str());
  try {
    tcp::endpoint server;
    std::string path;
    ResolveRtspEndpoint(url, server, path, kRtspPort);
    std::unique_ptr<Client> client = NewClient();
    client->connect(server, false, 500);
    if (!client->getParameter(path, name, value, true, kWaitMs))
      throw std::runtime_error("Timeout getting parameter");
    return true;
  } catch (const std::exception& e) {
    logger_->Warning("GetParameter failed: %s", e.what());
    return false;
  }
}

}  // namespace tavik::vorlan
