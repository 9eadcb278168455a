// A server with test handlers, a test media server and session, and a raw
// socket client that parses answers and interleaved frames.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vmark/rtsp/InterleavedDataParser.h"
#include "vmark/rtsp/Server.h"
#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp::testing {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// Polls a condition until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = kDeadline) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Thread-safe log of events with waits on conditions.
class EventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    cv_.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int Count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_)
      n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Waits until Count(prefix) >= n.
  bool WaitFor(const std::string& prefix, int n = 1,
               std::chrono::milliseconds timeout = kDeadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      int c = 0;
      for (const auto& e : events_)
        c += e.rfind(prefix, 0) == 0 ? 1 : 0;
      return c >= n;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class RecordingListener : public Server::EventListener {
 public:
  explicit RecordingListener(EventLog& log) : log_(log) {}
  void stoppedAcceptingTcpConnections() override { log_.Add("stopped"); }
  void startedAcceptingTcpConnections() override { log_.Add("started"); }
  void tcpConnectionAccepted(const boost::asio::ip::tcp::endpoint& remote,
                             const boost::asio::ip::tcp::endpoint&) override {
    log_.Add("accepted " + remote.address().to_string());
  }
  void tcpConnectionDropped(const boost::asio::ip::tcp::endpoint& remote, bool) override {
    log_.Add("dropped " + remote.address().to_string());
  }
  void tcpConnectionFailure(const std::exception& e) override {
    log_.Add(std::string("failure ") + e.what());
  }
  void rtspSessionStarted(const Session& s) override { log_.Add("session started " + s.getId()); }
  void rtspSessionEnded(const std::string& id) override { log_.Add("session ended " + id); }
  void errorHandlingRtspRequest(const TextProtocol::Request&, const boost::asio::ip::tcp::endpoint&,
                                ResponseCode code, const std::string& detail) override {
    log_.Add("error " + std::to_string(code) + " " + detail);
  }

 private:
  EventLog& log_;
};

class TestSession : public Session {
 public:
  TestSession(Server* server, const std::string& id, int timeoutSecs, const std::string& path,
              const boost::asio::ip::address& local, const boost::asio::ip::address& remote,
              EventLog& log, ResponseCode configureCode)
      : Session(server, id, timeoutSecs, path, local, remote),
        log_(log),
        configureCode_(configureCode) {}
  ResponseCode configureStream(const std::string&,
                               const std::vector<TransportDescriptor>& transports) override {
    if (!transports.empty())
      transport_ = transports[0];
    transport_.serverPortLow = 6970;
    transport_.serverPortHigh = 6971;
    return configureCode_;
  }
  ResponseCode play(const std::string& p, const HeaderMap&, std::vector<RtpInfo>& info,
                    Range&) override {
    info.push_back({makeMediaUri(p), 7, 1234});
    return Ok;
  }
  ResponseCode getTransportDescriptor(const std::string&,
                                      TransportDescriptor& descriptor) const override {
    descriptor = transport_;
    return Ok;
  }
  void handleInterleavedData(std::uint8_t channel, const std::uint8_t* data,
                             std::uint16_t length) override {
    log_.Add("frame " + getId() + " " + std::to_string(channel) + " " +
             std::string(reinterpret_cast<const char*>(data), length));
    touch();
  }
  void teardown() override { log_.Add("teardown " + getId()); }
  using Session::timeoutSecs;
  using Session::tunnel;
  using Session::tunnelMutex;

 private:
  EventLog& log_;
  ResponseCode configureCode_;
  TransportDescriptor transport_;
};

class TestMediaServer : public Server::MediaServer {
 public:
  explicit TestMediaServer(EventLog& log) : log_(log) {}
  ResponseCode getSDP(const boost::asio::ip::tcp::endpoint&, const std::string& path,
                      std::string& presentation, std::string& sdp) override {
    if (path.rfind("stream1", 0) != 0)
      return NotFound;
    presentation = "stream1";
    sdp = "v=0\r\n";
    return Ok;
  }
  Session* startSession(Server* server, const std::string& id, const std::string& path,
                        const boost::asio::ip::address& local,
                        const boost::asio::ip::address& remote) override {
    log_.Add("startSession " + id);
    if (refuse)
      return nullptr;
    auto* s = new TestSession(server, id, timeoutSecs, path, local, remote, log_, configureCode);
    std::lock_guard lock(mutex);
    last = s;
    return s;
  }
  bool supportsOptionalFeatures(const std::vector<std::string>& features, const std::string&,
                                const std::string&,
                                std::vector<std::string>& unsupported) override {
    for (const auto& f : features) {
      if (f != "supported.tag")
        unsupported.push_back(f);
    }
    return unsupported.empty();
  }
  ResponseCode getParameters(const std::string&, const std::vector<std::string>& names,
                             Server::ParameterList& values) override {
    for (const auto& n : names)
      values.emplace_back(n, "v-" + n);
    log_.Add("getParameters " + std::to_string(names.size()));
    return Ok;
  }
  ResponseCode setParameters(const std::string&, const Server::ParameterList& values) override {
    for (const auto& [n, v] : values)
      log_.Add("set " + n + "=" + v);
    return Ok;
  }

  int timeoutSecs = 60;
  bool refuse = false;
  ResponseCode configureCode = Ok;
  std::mutex mutex;
  TestSession* last = nullptr;  // Guarded by mutex.

 private:
  EventLog& log_;
};

struct Answer {
  int code = 0;
  std::string reason;
  HeaderMap headers;
  std::string body;
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
};

// A client on a raw socket; parses answers and interleaved frames.
class RawClient : public TextProtocolClient::ResponseHandler,
                  public InterleavedDataParser::InterleavedDataHandler {
 public:
  // source: the local address to bind (for example 127.0.0.2); empty: any.
  RawClient(const std::string& address, std::uint16_t port, const std::string& source = "") {
    const bool v6 = address.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!source.empty()) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &src.sin_addr);
      EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    }
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    frames_ = std::make_unique<InterleavedDataParser>(
        std::shared_ptr<InterleavedDataHandler>(this, [](auto*) {}));
  }
  ~RawClient() override { Close(); }
  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }
  bool Send(const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = send(fd_, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next answer, or nullopt when the connection closed or the wait ended.
  std::optional<Answer> Read(std::chrono::milliseconds timeout = kDeadline) {
    const auto deadline = Clock::now() + timeout;
    while (answers_.empty()) {
      if (!Pump(deadline))
        return std::nullopt;
    }
    Answer a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  }
  std::optional<Answer> Request(const std::string& text) {
    if (!Send(text))
      return std::nullopt;
    return Read();
  }
  // Waits until the peer closes; false when the wait ends first.
  bool WaitClosed(std::chrono::milliseconds timeout = kDeadline) {
    const auto deadline = Clock::now() + timeout;
    while (!closed_) {
      if (!Pump(deadline) && !closed_)
        return false;
    }
    return true;
  }
  std::vector<std::pair<int, std::string>> frames;
  std::vector<Answer> answers_;
  bool closed_ = false;

  void handleResponse(TextProtocolClient&, TextProtocol::Response& r, const char*, std::size_t,
                      std::size_t&) override {
    answers_.push_back({r.code, r.reason, r.headers, r.body});
  }
  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    frames.emplace_back(channel, std::string(reinterpret_cast<const char*>(data), length));
  }

 private:
  // Reads once; false at the deadline or when the peer closed.
  bool Pump(Clock::time_point deadline) {
    if (closed_ || fd_ < 0)
      return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0)
      return false;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    std::size_t pos = 0;
    while (pos < static_cast<std::size_t>(n)) {
      std::size_t used = 0;
      frames_->processStreamData(buf + pos, n - pos, used);
      if (used == 0)
        text_.processNextResponse(buf + pos, n - pos, true, *this, used);
      pos += used;
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::unique_ptr<InterleavedDataParser> frames_;
  TextProtocolClient text_;
};

// A running server on loopback ports chosen by the system.
class ServerHarness {
 public:
  struct Options {
    bool defaults = true;
    int maxConnections = 16;
    int maxSessions = 8;
    std::chrono::milliseconds idle = Server::kDefaultIdleTimeout;
  };
  ServerHarness() : ServerHarness(Options()) {}
  explicit ServerHarness(Options options)
      : media(std::make_shared<TestMediaServer>(log)),
        server(std::make_unique<Server>(media, std::make_shared<RecordingListener>(log), 0, 0,
                                        options.defaults, options.maxConnections,
                                        options.maxSessions, options.idle)) {
    server->setupDefaultPauseHandler();
    server->setupDefaultGetParameterHandler();
    server->setupDefaultSetParameterHandler();
  }
  void Start() {
    thread_ = std::thread([this] { server->run(); });
    EXPECT_TRUE(log.WaitFor("started"));
    // Both listeners serve once a plain request on the tunnel port is answered.
    WaitUntil([this] {
      RawClient probe("127.0.0.1", TunnelPort());
      return probe.Request("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n").has_value();
    });
  }
  ~ServerHarness() {
    server->stop();
    if (thread_.joinable())
      thread_.join();
  }
  std::uint16_t Port() const { return server->getServerPort(); }
  std::uint16_t TunnelPort() const { return server->getHttpTunnelServerPort(); }

  EventLog log;
  std::shared_ptr<TestMediaServer> media;
  std::unique_ptr<Server> server;

 private:
  std::thread thread_;
};

inline std::string Req(const std::string& method, const std::string& uri, int cseq,
                       const std::string& extra = "") {
  return method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra +
         "\r\n";
}

inline std::string Frame(int channel, const std::string& payload) {
  std::string f = "$";
  f += static_cast<char>(channel);
  f += static_cast<char>(payload.size() >> 8);
  f += static_cast<char>(payload.size() & 0xff);
  return f + payload;
}

}  // namespace vmark::rtsp::testing
