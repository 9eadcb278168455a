#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vmark/rtsp/Authenticator.h"
#include "vmark/rtsp/Range.h"
#include "vmark/rtsp/ResponseCode.h"
#include "vmark/rtsp/TextProtocol.h"
#include "vmark/rtsp/TransportDescriptor.h"

namespace vmark::rtsp {

// A blocking RTSP 1.0 client: one TCP connection to one server (or the GET and
// POST connections of an RTSP-over-HTTP tunnel) and one session at a time.
//
// Each request is written by the calling thread, which then waits for the
// answer. Answers and interleaved frames of every client of the process are
// read on one shared read thread ("RtspClientRead"), which runs while at least
// one client is connected. Interleaved frames go to the handler given at
// construction on that thread; without a handler they are dropped.
//
// Time-outs are milliseconds: above 0 waits at most that long, 0 only sends
// (the operation returns false), below 0 waits without limit. A missing answer
// is not an error (false); a refused call throws protocol_error with the
// answer's code; unexpected answers throw std::runtime_error; a request that
// cannot be written throws boost::system::system_error ("write"). A read,
// parse or answer failure is recorded and makes every later wait throw
// "Error reading response from server: <text>" until the next connect.
//
// One caller thread at a time. disconnect and the destructor wait for the read
// thread and must never run on it (for example from an interleaved-data handler).
class Client {
 public:
  class InterleavedDataHandler {
   public:
    virtual ~InterleavedDataHandler() = default;
    virtual void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) = 0;
  };

  enum MediaType { Audio = 0, Video = 1, Application = 2, Text = 3, Message = 4 };

  // One SDP media description.
  struct MediaDescriptor {
    MediaType mediaType = Audio;
    std::int32_t format = 0;
    bool multicast = false;
    std::string info;
    std::string bandwidth;
    std::string encryptionKey;
    boost::asio::ip::address connectionAddress = boost::asio::ip::address_v4();
    std::int32_t ttl = -1;
    std::map<std::string, std::string> attributes;

    // The "control" attribute. Throws std::runtime_error
    // "missing control in media descriptor".
    std::string controlName() const;
  };

  using SdpAttributes = std::map<std::string, std::string>;
  using ParameterList = std::vector<std::pair<std::string, std::string>>;

  // A client with no connection. authenticator and handler may be empty.
  Client(std::shared_ptr<Authenticator> authenticator, int maxAuthRetries,
         std::shared_ptr<InterleavedDataHandler> handler);
  // Connects (no tunnel), describes the presentation and sets up each of its
  // media streams on UDP client ports firstClientPort + 2 j; sends no PLAY.
  // Throws "Failed to connect to server" or the failure of a request (after
  // disconnecting).
  Client(const boost::asio::ip::tcp::endpoint& endpoint, const std::string& path,
         int firstClientPort, std::shared_ptr<Authenticator> authenticator, int maxAuthRetries,
         std::shared_ptr<InterleavedDataHandler> handler);
  // Disconnects without waiting (a TEARDOWN is sent when a session is known).
  virtual ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Every failure is reported as false; what this call opened is closed again.
  bool connect(const boost::asio::ip::tcp::endpoint& endpoint, bool tunnel, int tunnelTimeout);
  // TEARDOWN first when a session is known (its failure passes on after the
  // connection is closed).
  void disconnect(int timeout);

  bool describe(const std::string& path, std::string& sdp, int timeout);
  bool setup(const std::string& path, const std::string& controlName, bool multicast,
             int firstClientPort, TransportDescriptor& descriptor, int timeout,
             bool interleaved = false, int firstChannel = 0,
             const boost::asio::ip::address& destination = boost::asio::ip::address_v4());
  bool play(const std::string& path, const Range& requested, Range& answered, int timeout);
  bool teardown(int timeout);
  // GET_PARAMETER on the session path; the caller judges the code.
  bool keepAlive(ResponseCode& code, int timeout);
  void sendKeepAlive();
  bool getParameters(const std::string& path, const std::vector<std::string>& names,
                     ParameterList& values, bool withoutSession, ResponseCode& code, int timeout);
  bool getParameter(const std::string& path, const std::string& name, std::string& value,
                    bool withoutSession, int timeout);
  bool setParameters(const std::string& path, const ParameterList& values, bool withoutSession,
                     ResponseCode& code, int timeout);
  bool setParameter(const std::string& path, const std::string& name, const std::string& value,
                    bool withoutSession, int timeout);

  // Takes over a session known from elsewhere; sends nothing.
  void restoreOldSession(const std::string& sessionId, const std::string& sessionPath,
                         int sessionTimeout);
  void setSessionId(const std::string& sessionId);

  const std::string& getSessionId() const;
  const std::string& getSessionPath() const;
  // Seconds; -1 until a session is known.
  int getSessionTimeout() const;
  // True while the RTSP connection is open and its reader has not seen it
  // end (closed by the server, or a read failure).
  bool isConnected() const;
  std::shared_ptr<InterleavedDataHandler> getInterleavedDataHandler() const;
  // "rtsp://<address>:<port>[/]<path>" for the endpoint of the last connect.
  std::string makeUri(const std::string& path) const;

  // "id[;timeout=n]": timeout -1 when absent. Throws std::runtime_error.
  static void parseSessionIdAndTimeout(const std::string& value, std::string& id, int& timeout);

  // SDP parsing. All throw std::runtime_error with the offending text.
  static void parseSdp(const std::string& sdp, SdpAttributes& sessionAttributes,
                       std::vector<MediaDescriptor>& media);
  static MediaType toMediaType(const std::string& word);
  static void parseSdpLine(const std::string& line, std::string& key, std::string& value);
  static void parseSdpAttr(const std::string& line, std::string& key, std::string& value);
  static void parseMediaDescription(const std::string& value, const std::vector<std::string>& lines,
                                    std::size_t& index, MediaDescriptor& descriptor);
  static void parseConnectionInfo(const std::string& value, boost::asio::ip::address& address,
                                  std::int32_t& ttl);

  // The number of clients the shared read thread serves (0: no thread).
  static int readerCount();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmark::rtsp
