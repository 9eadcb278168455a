#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "vmark/rtsp/Server.h"
#include "vmark/rtsp/Split.h"
#include "vmark/rtsp/TransportDescriptor.h"

namespace vmark::rtsp {

using namespace std::placeholders;

namespace {

bool IsLoopback(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .is_loopback();
  return address.is_loopback();
}

}  // namespace

void Server::setupDefaultRequiredHandlers() {
  registerMethodHandler("OPTIONS",
                        std::bind(&Server::defaultOptionsHandler, this, _1, _2, _3, _4, _5, _6));
  registerMethodHandler("DESCRIBE",
                        std::bind(&Server::defaultDescribeHandler, this, _1, _2, _3, _4, _5, _6));
  registerMethodHandler("SETUP",
                        std::bind(&Server::defaultSetupHandler, this, _1, _2, _3, _4, _5, _6));
  registerSessionMethodHandler(
      "SETUP", std::bind(&Server::defaultSetupSessionHandler, this, _1, _2, _3, _4, _5, _6, _7));
  registerSessionMethodHandler(
      "PLAY", std::bind(&Server::defaultPlayHandler, this, _1, _2, _3, _4, _5, _6, _7));
  registerSessionMethodHandler(
      "TEARDOWN", std::bind(&Server::defaultTeardownHandler, this, _1, _2, _3, _4, _5, _6, _7));
}

void Server::setupDefaultPauseHandler() {
  registerSessionMethodHandler(
      "PAUSE", std::bind(&Server::defaultPauseHandler, this, _1, _2, _3, _4, _5, _6, _7));
}

void Server::setupDefaultGetParameterHandler() {
  registerMethodHandler("GET_PARAMETER", std::bind(&Server::defaultGetParameterHandler, this, _1,
                                                   _2, _3, _4, _5, _6));
  registerSessionMethodHandler(
      "GET_PARAMETER",
      std::bind(&Server::defaultGetParameterSessionHandler, this, _1, _2, _3, _4, _5, _6, _7));
}

void Server::setupDefaultSetParameterHandler() {
  registerMethodHandler("SET_PARAMETER", std::bind(&Server::defaultSetParameterHandler, this, _1,
                                                   _2, _3, _4, _5, _6));
  registerSessionMethodHandler(
      "SET_PARAMETER",
      std::bind(&Server::defaultSetParameterSessionHandler, this, _1, _2, _3, _4, _5, _6, _7));
}

std::string Server::makeSessionId() {
  std::uint32_t values[2];
  std::size_t got = 0;
  while (got < sizeof values) {
    const ssize_t n = getrandom(reinterpret_cast<char*>(values) + got, sizeof values - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  char text[24];
  std::snprintf(text, sizeof text, "%08x%x", values[0] & 0x7fffffffu, values[1] & 0x7fffffffu);
  return text;
}

ResponseCode Server::defaultOptionsHandler(const CallContext&, const std::string&, const HeaderMap&,
                                           const std::string&, HeaderMap& responseHeaders,
                                           std::string&) {
  std::set<std::string> names;
  for (const auto& [name, handler] : methodHandlers)
    names.insert(name);
  for (const auto& [name, handler] : sessionMethodHandlers)
    names.insert(name);
  std::string joined;
  for (const auto& name : names)
    joined += (joined.empty() ? "" : ", ") + name;
  responseHeaders.erase("Public");
  responseHeaders.emplace("Public", joined);
  return Ok;
}

ResponseCode Server::defaultDescribeHandler(const CallContext& context, const std::string& path,
                                            const HeaderMap&, const std::string&,
                                            HeaderMap& responseHeaders, std::string& responseBody) {
  std::string presentation;
  const ResponseCode code =
      mediaServer->getSDP(context.getLocalEndpoint(), path, presentation, responseBody);
  if (code != Ok)
    return code;
  responseHeaders.erase("Content-Type");
  responseHeaders.emplace("Content-Type", "application/sdp");
  boost::asio::ip::tcp::endpoint local = context.getLocalEndpoint();
  local.port(getServerPort());
  std::ostringstream base;
  base << "rtsp://";
  if (local.port() == 554 && local.address().is_v4()) {
    base << local.address().to_string();
  } else {
    base << local;
  }
  base << '/' << presentation;
  if (!presentation.empty() && presentation.back() != '/')
    base << '/';
  responseHeaders.erase("Content-Base");
  responseHeaders.emplace("Content-Base", base.str());
  return Ok;
}

ResponseCode Server::defaultSetupHandler(const CallContext& context, const std::string& path,
                                         const HeaderMap& requestHeaders, const std::string&,
                                         HeaderMap& responseHeaders, std::string& responseBody) {
  Session* session = nullptr;
  std::string id;
  {
    std::lock_guard lock(sessionsMutex);
    if (maxSessions >= 0 && sessions.size() >= static_cast<std::size_t>(maxSessions)) {
      return PreconditionFailed;
    }
    do {
      id = makeSessionId();
    } while (sessions.count(id) != 0);
    session = mediaServer->startSession(this, id, path, context.getLocalEndpoint().address(),
                                        context.getRemoteEndpoint().address());
    if (session == nullptr)
      throw std::runtime_error("Unable to create new session");
    sessions[session->getId()] = std::make_shared<SessionInfo>(session);
  }
  const std::string entered = session->getId();
  ResponseCode code = Ok;
  try {
    code = defaultSetupSessionHandler(context, session, path, requestHeaders, std::string(),
                                      responseHeaders, responseBody);
  } catch (...) {
    killSession(entered);
    throw;
  }
  if (code != Ok) {
    // The client never learns the id: the session must not hold a slot and
    // whatever startSession reserved until its time-out, or for ever.
    killSession(entered);
    return code;
  }
  eventListener->rtspSessionStarted(*session);
  const int timeout = session->timeoutSecs < 1 ? 900 : session->timeoutSecs;
  responseHeaders.erase(sSessionKey);
  responseHeaders.emplace(sSessionKey, id + ";timeout=" + std::to_string(timeout));
  return Ok;
}

ResponseCode Server::defaultSetupSessionHandler(const CallContext& context, Session* session,
                                                const std::string& path,
                                                const HeaderMap& requestHeaders, const std::string&,
                                                HeaderMap& responseHeaders, std::string&) {
  auto transport = requestHeaders.find("Transport");
  if (transport == requestHeaders.end()) {
    throw bad_request_error("Missing \"Transport\" key in SETUP request header");
  }
  std::vector<TransportDescriptor> descriptors;
  parseTransportDescriptors(transport->second, descriptors);
  const auto info = getSessionInfo(session->getId());
  if (info && context.getConnection() != nullptr) {
    int low = 0;
    while (info->interleavedChannels.count(low) != 0 ||
           info->interleavedChannels.count(low + 1) != 0) {
      low += 2;
    }
    for (auto& d : descriptors) {
      if (d.lowerTransport == TransportDescriptor::Tcp && !d.interleaved && d.clientPort == 0) {
        d.interleaved = true;
        d.interleavedLow = low;
        d.interleavedHigh = low + 1;
      }
    }
  }
  ResponseCode code = session->configureStream(path, descriptors);
  if (code != Ok)
    return code;
  TransportDescriptor chosen;
  code = session->getTransportDescriptor(path, chosen);
  if (code != Ok)
    return code;
  responseHeaders.erase("Transport");
  responseHeaders.emplace("Transport", toString(chosen));
  if (info && chosen.interleaved) {
    info->interleavedChannels.insert(chosen.interleavedLow);
    info->interleavedChannels.insert(chosen.interleavedHigh);
  }
  return Ok;
}

ResponseCode Server::defaultPlayHandler(const CallContext&, Session* session,
                                        const std::string& path, const HeaderMap& requestHeaders,
                                        const std::string&, HeaderMap& responseHeaders,
                                        std::string&) {
  Range range;
  std::vector<Session::RtpInfo> infos;
  const ResponseCode code = session->play(path, requestHeaders, infos, range);
  if (code != Ok)
    return code;
  responseHeaders.erase("Range");
  responseHeaders.emplace("Range", range.toString());
  if (!infos.empty()) {
    std::string text;
    for (const auto& i : infos) {
      if (!text.empty())
        text += ',';
      text += "url=" + i.url + ";seq=" + std::to_string(i.seq) +
              ";rtptime=" + std::to_string(i.rtptime);
    }
    responseHeaders.erase("RTP-Info");
    responseHeaders.emplace("RTP-Info", text);
  }
  return Ok;
}

ResponseCode Server::defaultPauseHandler(const CallContext&, Session* session,
                                         const std::string& path, const HeaderMap& requestHeaders,
                                         const std::string&, HeaderMap&, std::string&) {
  return session->pause(path, requestHeaders);
}

ResponseCode Server::defaultTeardownHandler(const CallContext&, Session* session,
                                            const std::string&, const HeaderMap&,
                                            const std::string&, HeaderMap&, std::string&) {
  killTeardownSession(session->getId());
  return Ok;
}

ResponseCode Server::defaultGetParameterHandler(const CallContext&, const std::string& path,
                                                const HeaderMap& requestHeaders,
                                                const std::string& body, HeaderMap&,
                                                std::string& responseBody) {
  return processGetParameter(
      path, requestHeaders, body, responseBody,
      [this](const std::string& p, const std::vector<std::string>& names, ParameterList& values) {
        return mediaServer->getParameters(p, names, values);
      });
}

ResponseCode Server::defaultSetParameterHandler(const CallContext& context,
                                                const std::string& path,
                                                const HeaderMap& requestHeaders,
                                                const std::string& body, HeaderMap&,
                                                std::string& responseBody) {
  // Without a session the change reaches every viewer of the presentation:
  // only the camera's own programs (the web service's proxy among them) may
  // make it. A request that names a session comes here only once that
  // session was found for this client (its own handler passed it on).
  if (requestHeaders.find(sSessionKey) == requestHeaders.end() &&
      !IsLoopback(context.getRemoteEndpoint().address()))
    return Forbidden;
  return processSetParameter(path, requestHeaders, body, responseBody,
                             [this](const std::string& p, const ParameterList& values) {
                               return mediaServer->setParameters(p, values);
                             });
}

ResponseCode Server::defaultGetParameterSessionHandler(const CallContext&, Session* session,
                                                       const std::string& path,
                                                       const HeaderMap& requestHeaders,
                                                       const std::string& body, HeaderMap&,
                                                       std::string& responseBody) {
  return processGetParameter(
      path, requestHeaders, body, responseBody,
      [session](const std::string& p, const std::vector<std::string>& names,
                ParameterList& values) { return session->getParameters(p, names, values); });
}

ResponseCode Server::defaultSetParameterSessionHandler(const CallContext&, Session* session,
                                                       const std::string& path,
                                                       const HeaderMap& requestHeaders,
                                                       const std::string& body, HeaderMap&,
                                                       std::string& responseBody) {
  return processSetParameter(path, requestHeaders, body, responseBody,
                             [session](const std::string& p, const ParameterList& values) {
                               return session->setParameters(p, values);
                             });
}

ResponseCode Server::processGetParameter(const std::string& path, const HeaderMap&,
                                         const std::string& body, std::string& responseBody,
                                         const ParameterGetter& getter) {
  std::istringstream in(body);
  std::vector<std::string> names;
  while (in.good()) {
    const std::string line = trim(getLine(in));
    if (!line.empty())
      names.push_back(line);
  }
  if (names.empty())
    return Ok;
  ParameterList values;
  const ResponseCode code = getter(path, names, values);
  responseBody.clear();
  for (const auto& [name, value] : values)
    responseBody += name + ": " + value + CRLF;
  return code;
}

ResponseCode Server::processSetParameter(const std::string& path, const HeaderMap&,
                                         const std::string& body, std::string&,
                                         const ParameterSetter& setter) {
  std::istringstream in(body);
  ParameterList values;
  while (in.good()) {
    const std::string line = getLine(in);
    if (line.empty())
      continue;
    const auto parts = splitKeepEmpty(line, match_char(':'));
    if (parts.size() != 2)
      return BadRequest;
    values.emplace_back(trim(parts[0]), trim(parts[1]));
  }
  if (values.empty())
    return Ok;
  return setter(path, values);
}

}  // namespace vmark::rtsp
