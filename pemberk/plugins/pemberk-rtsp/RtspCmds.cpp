#include "RtspCmds.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tavik/core/Logger.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"

namespace {

constexpr unsigned kTimeoutSeconds = 10;

bool IsNumericHost(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The next whitespace-delimited token at `at`.
std::string TokenAt(const std::string& text, std::size_t at) {
  std::istringstream in(text.substr(at));
  std::string token;
  in >> token;
  return token;
}

}  // namespace

RtspCmds::RtspCmds(int port) : _port(port), _logger(tavik::core::Logger::GetLogger("RtpClient")) {}

RtspCmds::~RtspCmds() { Disconnect(); }

void RtspCmds::Disconnect() {
  _socket.reset();
  _connected = false;
  _pending.clear();
}

bool RtspCmds::SplitUrl(const std::string& url, std::string& host, int& port, int defaultPort) {
  static const std::string kScheme = "rtsp://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) {
    return false;
  }
  const std::size_t slash = url.find('/', kScheme.size());
  std::string authority = url.substr(kScheme.size(), slash == std::string::npos
                                                          ? std::string::npos
                                                          : slash - kScheme.size());
  port = defaultPort;
  std::string rest;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      return false;
    }
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string::npos ? "" : authority.substr(colon);
  }
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6 ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos) {
      return false;
    }
    port = std::atoi(rest.c_str() + 1);
    if (port < 1 || port > 65535) {
      return false;
    }
  }
  return true;
}

bool RtspCmds::Connect(std::string url) {
  Disconnect();
  _socket = std::make_unique<tavik::osa::TcpSocket>();
  std::string host;
  int port = 0;
  if (!SplitUrl(url, host, port, _port)) {
    return false;
  }
  if (!IsNumericHost(host)) {
    // Anything else would name a local socket of this device.
    _logger->Warning("Refusing RTSP host \"%s\": not a numeric address", host.c_str());
    return false;
  }
  _logger->Trace("Connect %s %d\n", host.c_str(), port);
  try {
    _socket->Connect(host.c_str(), static_cast<std::uint16_t>(port), kTimeoutSeconds);
  } catch (...) {
    return false;
  }
  _connected = true;
  return true;
}

bool RtspCmds::ConnectOk() {
  if (!_socket) {
    return false;
  }
  if (!_pending.empty()) {
    // Bytes nobody asked for: the connection is out of step.
    _logger->Information("RTSP socket closed");
    return false;
  }
  char none = 0;
  try {
    _socket->Recv(&none, 0, 0);
    _logger->Information("RTSP socket closed");
    return false;
  } catch (const tavik::osa::SocketException& e) {
    if (e.GetError() == tavik::osa::SocketException::kTimeout) {
      return true;
    }
    _logger->Information("RTSP socket failed 1");
    return false;
  } catch (...) {
    _logger->Information("RTSP socket failed 2");
    return false;
  }
}

void RtspCmds::Exchange(const std::string& request, std::string& response) {
  _socket->SendAll(request.data(), static_cast<unsigned>(request.size()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  std::string data;
  data.swap(_pending);
  char chunk[4096];
  for (;;) {
    const std::size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      const std::string head = data.substr(0, end + 2);
      std::size_t at = 0;
      while ((at = head.find('\n', at)) != std::string::npos) {
        ++at;
        if (head.size() - at > 15 && strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) {
          length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
          break;
        }
      }
      if (end + 4 + length > kMaxResponseBytes) {
        throw tavik::osa::SocketException("RTSP response too long", tavik::osa::SocketException::kSystemError);
      }
      if (data.size() >= end + 4 + length) {
        _pending = data.substr(end + 4 + length);
        response = data.substr(0, end + 4 + length);
        return;
      }
    } else if (data.size() > kMaxResponseBytes) {
      throw tavik::osa::SocketException("RTSP response too long", tavik::osa::SocketException::kSystemError);
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      throw tavik::osa::SocketException("Timeout", tavik::osa::SocketException::kTimeout);
    }
    const int n = _socket->Recv(chunk, sizeof chunk, static_cast<unsigned>(left));
    if (n <= 0) {
      throw tavik::osa::SocketException("Socket was closed", tavik::osa::SocketException::kSystemError);
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

void RtspCmds::Describe(const std::string& url, std::string& response) {
  if (!_socket || !_connected) {
    return;
  }
  const std::string request =
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(_cseq++) + "\r\n\r\n";
  try {
    Exchange(request, response);
  } catch (...) {
    _logger->Warning("describe timeout");
    return;
  }
  _logger->Debug("Describe response = %s", response.c_str());
}

void RtspCmds::Setup(const std::string& url, const std::string& control, tTransport transport,
                     int clientPort, std::string& response, const std::string& sessionId) {
  if (!_socket || !_connected) {
    return;
  }
  std::string request = "SETUP " + url + "/" + control + " RTSP/1.0\r\nCSeq: " +
                        std::to_string(_cseq++) + "\r\nTransport: RTP/AVP;" +
                        (transport == kUnicast ? "unicast" : "multicast") +
                        ";client_port=" + std::to_string(clientPort) + "-" +
                        std::to_string(clientPort + 1) + "\r\n";
  if (!sessionId.empty()) {
    request += "Session: " + sessionId + "\r\n";
  }
  request += "\r\n";
  Exchange(request, response);
  _logger->Debug("Setup response = %s", response.c_str());
}

void RtspCmds::Play(const std::string& url, const std::string& sessionId, std::string& response) {
  if (!_socket || !_connected) {
    return;
  }
  Exchange("PLAY " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(_cseq++) + "\r\nSession: " +
               sessionId + "\r\nRange: npt=0.000-\r\n\r\n",
           response);
  _logger->Debug("Play response = %s", response.c_str());
}

void RtspCmds::Teardown(const std::string& url, const std::string& sessionId,
                        std::string& response) {
  if (!_socket || !_connected) {
    return;
  }
  Exchange("TEARDOWN " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(_cseq++) +
               "\r\nSession: " + sessionId + "\r\n\r\n",
           response);
  _logger->Debug("Teardown response = %s", response.c_str());
  Disconnect();
}

void RtspCmds::ParseSetup(const std::string& response, std::string& sessionId, int& timeout,
                          int& serverPort) {
  tavik::core::Logger* logger = tavik::core::Logger::GetLogger("RtpClient");
  const std::size_t session = response.find("Session:");
  if (session != std::string::npos) {
    const std::string token = TokenAt(response, session + 8);
    const std::size_t t = token.find(";timeout=");
    if (t != std::string::npos) {
      timeout = std::atoi(token.c_str() + t + 9);
      sessionId = token.substr(0, t);
    } else {
      sessionId = token;
      timeout = 60;
    }
    logger->Debug("Session ID: %s", sessionId.c_str());
    logger->Debug("Session timeout: %d seconds", timeout);
  }
  if (response.find("Transport:") != std::string::npos) {
    const std::size_t port = response.find("server_port=");
    if (port != std::string::npos) {
      int value = 0;
      if (std::sscanf(response.c_str() + port + 12, "%d", &value) == 1) {
        serverPort = value;
      }
    }
  }
}

void RtspCmds::ParseDescribe(const std::string& sdp, std::list<MediaInfo>& media) {
  media.clear();
  std::string source;
  const std::size_t filter = sdp.find("a=source-filter: incl IN IP");
  if (filter != std::string::npos) {
    int version = 0;
    char address[46] = {0};
    if (std::sscanf(sdp.c_str() + filter, "a=source-filter: incl IN IP%d %*s %45s", &version,
                    address) == 2) {
      source = address;
    }
  }
  // A media section starts with an "m=" line; "m=" inside a value (such as
  // "a=control:stream=0") starts nothing.
  auto nextSection = [&sdp](std::size_t from) {
    for (std::size_t at = sdp.find("m=", from); at != std::string::npos;
         at = sdp.find("m=", at + 2)) {
      if (at == 0 || sdp[at - 1] == '\n') {
        return at;
      }
    }
    return std::string::npos;
  };
  std::size_t start = nextSection(0);
  while (start != std::string::npos) {
    const std::size_t next = nextSection(start + 2);
    const std::string section =
        sdp.substr(start, next == std::string::npos ? std::string::npos : next - start);
    MediaInfo info;
    info.sourceAddress = source;
    {
      std::istringstream in(section.substr(2));
      std::string name;
      std::string protocol;
      if (in >> name) {
        info.media = name;
        int port = 0;
        if (in >> port) {
          info.port = port;
          int payload = 0;
          if ((in >> protocol) && (in >> payload)) {
            info.payloadType = payload;
          }
        }
      }
    }
    const std::size_t c = section.find("c=");
    if (c != std::string::npos) {
      std::istringstream in(section.substr(c + 2));
      std::string network;
      std::string type;
      std::string address;
      if (in >> network >> type >> address) {
        info.connectionAddress = address;
      }
    }
    const std::string rtpmap = "a=rtpmap:" + std::to_string(info.payloadType);
    const std::size_t map = section.find(rtpmap);
    if (map != std::string::npos) {
      int payload = 0;
      char name[61] = {0};
      int rate = 0;
      int channels = 0;
      const int items = std::sscanf(section.c_str() + map, "a=rtpmap:%d%*[ ]%60[^/]/%d/%d",
                                    &payload, name, &rate, &channels);
      if (items >= 3) {
        info.encodingName = name;
        info.clockRate = rate;
        info.channels = items == 4 ? channels : 1;
      }
    }
    const std::size_t control = section.find("a=control:");
    if (control != std::string::npos) {
      info.control = TokenAt(section, control + 10);
    }
    media.push_back(info);
    start = next;
  }
}
