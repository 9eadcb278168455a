#pragma once

#include <list>
#include <memory>
#include <string>

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class TcpSocket;
}

// The small RTSP 1.0 client of the RTSP client source: one TCP connection,
// DESCRIBE, SETUP, PLAY and TEARDOWN as text, and the two parsers of what
// the source needs from the answers. Callers judge an answer only by what
// the parsers find in it.
//
// Used by one thread at a time. Every request waits at most 10 s for its
// answer; Connect at most 10 s.
class RtspCmds {
 public:
  enum tTransport { kUnicast = 0, kMulticast = 1, kMulticastSsm = 2 };

  // One medium of a described presentation.
  struct MediaInfo {
    virtual ~MediaInfo() = default;
    std::string control;
    std::string media;
    int port = 0;
    int payloadType = 0;
    std::string connectionAddress;
    std::string encodingName;
    int clockRate = 0;
    std::string sessionId;
    int sessionTimeout = 60;
    int serverPort = 0;
    std::string sourceAddress;
    int channels = 1;
  };

  // An answer is read whole up to this many bytes.
  static constexpr std::size_t kMaxResponseBytes = 65536;

  // `port`: the server's port when the URL names none.
  explicit RtspCmds(int port);
  virtual ~RtspCmds();
  RtspCmds(const RtspCmds&) = delete;
  RtspCmds& operator=(const RtspCmds&) = delete;

  // "rtsp://" and a numeric IPv4 or IPv6 host (IPv6 in brackets), with an
  // optional ":port". Any other host is refused: the socket layer would take
  // it as a local socket of this device.
  bool Connect(std::string url);
  void Disconnect();
  // Whether the open connection is still usable (nothing waiting, not
  // closed by the peer). Only while connected.
  bool ConnectOk();

  void Describe(const std::string& url, std::string& response);
  // `sessionId`: the session of the presentation's first SETUP, sent on the
  // later ones so that one PLAY starts every medium.
  void Setup(const std::string& url, const std::string& control, tTransport transport,
             int clientPort, std::string& response, const std::string& sessionId = "");
  void Play(const std::string& url, const std::string& sessionId, std::string& response);
  void Teardown(const std::string& url, const std::string& sessionId, std::string& response);

  static void ParseDescribe(const std::string& sdp, std::list<MediaInfo>& media);
  static void ParseSetup(const std::string& response, std::string& sessionId, int& timeout,
                         int& serverPort);

  // The host and port a URL names; false for another scheme.
  static bool SplitUrl(const std::string& url, std::string& host, int& port, int defaultPort);

  bool _connected = false;

 private:
  // Sends the request and reads its whole answer; socket failures reach the
  // caller.
  void Exchange(const std::string& request, std::string& response);

  std::unique_ptr<tavik::osa::TcpSocket> _socket;
  int _cseq = 0;
  int _port;
  std::string _pending;  // bytes behind the last answer
  tavik::core::Logger* _logger;
};
