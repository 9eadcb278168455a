#include "vmark/rtsp/Client.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tavik/core/Logger.h"
#include "tavik/osa/Thread.h"
#include "vmark/rtsp/InterleavedDataParser.h"
#include "vmark/rtsp/Split.h"
#include "vmark/rtsp/Uri.h"

namespace vmark::rtsp {

using boost::asio::ip::tcp;

namespace {

constexpr const char* kUserAgent = "User-Agent: Vantrel RTSP Client";
constexpr const char* kSession = "Session";
constexpr const char* kTunnelType = "application/x-rtsp-tunnelled";
constexpr unsigned kReadThreadStack = 32768;
constexpr std::size_t kReadSize = 1024;

tavik::core::Logger* Log() {
  return tavik::core::Logger::GetLogger("RtspClient");
}

class FunctionRunnable : public tavik::osa::Runnable {
 public:
  explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void Run() override { body_(); }
  void Stop() override {}

 private:
  std::function<void()> body_;
};

// The one read thread of the process and the I/O context on which every
// client's sockets live. The thread runs while readers are registered.
struct SharedReader {
  boost::asio::io_context io;
  std::mutex mutex;
  int count = 0;  // Guarded by mutex.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::unique_ptr<FunctionRunnable> body;      // Guarded by mutex.
  std::unique_ptr<tavik::osa::Thread> thread;  // Guarded by mutex.
  std::atomic<std::thread::id> threadId{};

  static SharedReader& Get() {
    static SharedReader reader;
    return reader;
  }

  void Add() {
    std::lock_guard lock(mutex);
    if (++count != 1)
      return;
    work.emplace(boost::asio::make_work_guard(io));
    body = std::make_unique<FunctionRunnable>([this] {
      threadId = std::this_thread::get_id();
      try {
        io.run();
      } catch (const std::exception& e) {
        Log()->Error("Read thread ended by an error: %s", e.what());
      }
      threadId = std::thread::id();
    });
    thread =
        std::make_unique<tavik::osa::Thread>("RtspClientRead", body.get(), kReadThreadStack, 0);
    thread->Run();
  }

  void Remove() {
    std::lock_guard lock(mutex);
    if (--count != 0)
      return;
    work.reset();
    thread->Join();
    thread.reset();
    body.reset();
    io.restart();
  }

  bool OnReadThread() const { return threadId.load() == std::this_thread::get_id(); }
};

// Leading decimal digits (with an optional sign) as a number, as a stream
// would read them: reading stops at the first other character, and a text
// without digits gives 0. Saturates instead of overflowing.
std::int32_t LeadingDecimal(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max())
      value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// A whole decimal number, or nullopt.
std::optional<int> WholeDecimal(const std::string& text) {
  if (text.empty())
    return std::nullopt;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size())
    return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9')
      return std::nullopt;
  }
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Cuts at CR and LF, runs of line breaks counting as one; a trailing empty
// piece is dropped, a leading one kept.
std::vector<std::string> SplitSdpLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  bool in_break = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool is_break = text[i] == '\r' || text[i] == '\n';
    if (is_break && !in_break)
      lines.push_back(text.substr(start, i - start));
    if (!is_break && in_break)
      start = i;
    in_break = is_break;
  }
  if (!in_break)
    lines.push_back(text.substr(start));
  if (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

void ParseSdpString(const std::string& line, char separator, std::string& key, std::string& value) {
  const auto at = line.find(separator);
  if (at == std::string::npos)
    throw std::runtime_error("Missing separator in sdp line: " + line);
  key = line.substr(0, at);
  value = line.substr(at + 1);
  if (key.empty())
    throw std::runtime_error("Missing key in sdp line: " + line);
  if (value.empty())
    throw std::runtime_error("Missing value in sdp line: " + line);
}

bool IsSetAddress(const boost::asio::ip::address& address) {
  return address.is_v6() || address.to_v4() != boost::asio::ip::address_v4::any();
}

}  // namespace

class Client::Impl : public TextProtocolClient::ResponseHandler,
                     public InterleavedDataParser::InterleavedDataHandler {
 public:
  Impl(std::shared_ptr<Authenticator> auth, int maxRetries,
       std::shared_ptr<Client::InterleavedDataHandler> h)
      : rtspSocket(SharedReader::Get().io),
        tunnelPostSocket(SharedReader::Get().io),
        authenticator(std::move(auth)),
        maxAuthRetries(maxRetries),
        handler(std::move(h)) {
    resetParsers();
  }

  // --- the read thread ---

  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    // Frames of a client without a handler are dropped.
    if (handler)
      handler->handleInterleavedDataPacket(channel, data, length);
  }

  void handleResponse(TextProtocolClient&, TextProtocol::Response& response, const char*,
                      std::size_t, std::size_t& consumed) override {
    consumed = 0;
    std::lock_guard lock(responseLock);
    // Only the answer to the tunnel's GET is HTTP; everything after it, on
    // the same connection, is RTSP again.
    const bool http = expectTunnelAnswer;
    if (response.protocol != (http ? "HTTP" : "RTSP"))
      throw std::runtime_error("Wrong protocol: " + response.protocol);
    const bool versionOk = response.majorVersion == 1 &&
                           (http ? response.minorVersion == 0
                                 : response.minorVersion >= 0 && response.minorVersion <= 1);
    if (!versionOk)
      throw std::runtime_error("Unsupported rtsp version");
    expectTunnelAnswer = false;
    responseData.response = response;
    responseData.ready = true;
    responseCondition.notify_one();
  }

  void recordFailure(const std::string& text) {
    std::lock_guard lock(responseLock);
    responseData.failed = true;
    responseData.errorText = text.empty() ? "Unknown Error" : text;
    responseCondition.notify_all();
  }

  std::size_t processInput(const char* data, std::size_t length) {
    std::size_t used = 0;
    try {
      interleavedParser->processStreamData(data, length, used);
    } catch (const std::exception& e) {
      Log()->Warning("Interleaved data handler failed: %s", e.what());
    } catch (...) {
      Log()->Warning("Interleaved data handler failed");
    }
    if (used > 0)
      return used;
    try {
      responseParser->processNextResponse(data, length, true, *this, used);
    } catch (const std::exception& e) {
      recordFailure(e.what());
    } catch (...) {
      recordFailure("");
    }
    // The parser counts each byte before it completes a line, so a failure
    // has used at least one; never spin on none.
    return used > 0 ? used : length;
  }

  void startNextRead() {
    rtspSocket.async_read_some(
        boost::asio::buffer(readBuffer, kReadSize),
        [this](const boost::system::error_code& error, std::size_t n) { readHandler(error, n); });
  }

  void readHandler(const boost::system::error_code& error, std::size_t n) {
    if (error) {
      recordFailure(error.message());
      if (rtspSocket.is_open() && error != boost::asio::error::eof &&
          error != boost::asio::error::operation_aborted) {
        startNextRead();
      } else {
        endReadLoop();
      }
      return;
    }
    const bool wasOpen = rtspSocket.is_open();
    std::size_t pos = 0;
    while (pos < n)
      pos += processInput(readBuffer + pos, n - pos);
    if (wasOpen && rtspSocket.is_open())
      startNextRead();
    else
      endReadLoop();
  }

  void endReadLoop() {
    std::lock_guard lock(readLoopLock);
    readLoopEnded = true;
    readLoopCondition.notify_one();
  }

  void closeSocketHandler(tcp::socket& socket) {
    std::lock_guard lock(socketLock);
    boost::system::error_code ec;
    socket.cancel(ec);
    if (ec)
      Log()->Warning("Cancelling socket operations failed: %s", ec.message().c_str());
    socket.close(ec);
    if (ec)
      Log()->Warning("Closing socket failed: %s", ec.message().c_str());
    if (&socket == &rtspSocket)
      rtspOpen = false;
    if (!socketsClosed) {
      socketsClosed = !rtspSocket.is_open() && !tunnelPostSocket.is_open();
      if (socketsClosed)
        socketCondition.notify_one();
    }
  }

  // --- the caller's thread ---

  void resetParsers() {
    responseParser = std::make_unique<TextProtocolClient>();
    interleavedParser = std::make_unique<InterleavedDataParser>(
        std::shared_ptr<InterleavedDataParser::InterleavedDataHandler>(this, [](auto*) {}));
  }

  void startReadLoop() {
    {
      std::lock_guard lock(responseLock);
      responseData.ready = false;
      responseData.failed = false;
      responseData.errorText.clear();
      expectTunnelAnswer = false;
    }
    {
      std::lock_guard lock(readLoopLock);
      readLoopEnded = false;
    }
    {
      std::lock_guard lock(socketLock);
      socketsClosed = false;
    }
    startNextRead();
    SharedReader::Get().Add();
    registered = true;
  }

  void closeSocketsAndEndReadLoop() {
    if (!registered) {
      // Nothing runs on the read thread for this client.
      boost::system::error_code ec;
      rtspSocket.close(ec);
      tunnelPostSocket.close(ec);
      rtspOpen = false;
      return;
    }
    {
      std::unique_lock lock(socketLock);
      if (!socketsClosed) {
        auto& io = SharedReader::Get().io;
        if (rtspSocket.is_open())
          boost::asio::post(io, [this] { closeSocketHandler(rtspSocket); });
        if (tunnelPostSocket.is_open())
          boost::asio::post(io, [this] { closeSocketHandler(tunnelPostSocket); });
        socketCondition.wait(lock, [this] { return socketsClosed; });
      }
    }
    {
      std::unique_lock lock(readLoopLock);
      readLoopCondition.wait(lock, [this] { return readLoopEnded; });
    }
    registered = false;
    SharedReader::Get().Remove();
  }

  void write(tcp::socket& socket, const std::string& text) {
    boost::asio::write(socket, boost::asio::buffer(text));
  }

  void sendCommand(const std::string& method, const std::string& uri, const HeaderMap& headers,
                   const std::string& body) {
    std::string text = method + " " + uri + " RTSP/1.0" + CRLF;
    text += "cseq: " + std::to_string(cseq++) + CRLF;
    text += std::string(kUserAgent) + CRLF;
    if (authenticator && authenticator->isInitialized())
      text += "Authorization: " + authenticator->generateAuthorization(uri, method) + CRLF;
    if (!sessionId.empty())
      text += std::string(kSession) + ": " + sessionId + CRLF;
    if (!body.empty()) {
      text += std::string("Content-Type: text/plain") + CRLF;
      text += std::string(gContentLengthField) + ": " + std::to_string(body.size()) + CRLF;
    }
    for (const auto& [name, value] : headers)
      text += name + ": " + value + CRLF;
    text += CRLF;
    text += body;
    if (tunnelPostSocket.is_open())
      write(tunnelPostSocket, base64Encode(text));
    else
      write(rtspSocket, text);
  }

  bool waitForNextResponse(TextProtocol::Response& out, int timeout, bool checkSequence) {
    std::unique_lock lock(responseLock);
    if (responseData.failed)
      throw std::runtime_error("Error reading response from server: " + responseData.errorText);
    if (!responseData.ready) {
      if (!rtspOpen)
        throw std::runtime_error("Socket closed before response was received");
      if (timeout < 0) {
        responseCondition.wait(lock);
      } else {
        responseCondition.wait_for(lock, std::chrono::milliseconds(timeout));
      }
      if (!responseData.ready) {
        if (!rtspOpen)
          throw std::runtime_error("Socket closed before response was received");
        if (responseData.failed) {
          throw std::runtime_error("Error reading response from server: " + responseData.errorText);
        }
        return false;
      }
    }
    const TextProtocol::Response& r = responseData.response;
    if (r.code == Ok)
      authRetries = 0;
    if (checkSequence) {
      auto it = r.headers.find("CSeq");
      if (it == r.headers.end())
        throw std::runtime_error("Missing sequence number in response");
      const auto n = WholeDecimal(trim(it->second));
      if (!n || *n > cseq - 1) {
        responseData.ready = false;
        throw std::runtime_error("Wrong sequence number in response: " + it->second);
      }
      if (*n < cseq - 1) {
        // A late answer to an earlier request.
        responseData.ready = false;
        return false;
      }
    }
    out = r;
    responseData.ready = false;
    return true;
  }

  bool getResponse(TextProtocol::Response& out, int timeout) {
    const auto start = std::chrono::steady_clock::now();
    int left = timeout;
    while (!waitForNextResponse(out, left, true)) {
      if (timeout == 0)
        return false;
      if (timeout > 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        left = static_cast<int>(timeout - elapsed);
        if (left <= 0)
          return false;
      }
    }
    return true;
  }

  bool shouldTryAgain(int code, const HeaderMap& headers) {
    if (code == Unauthorized && authenticator) {
      ++authRetries;
      if (authRetries <= maxAuthRetries) {
        auto it = headers.find("WWW-Authenticate");
        if (it != headers.end() && authenticator->initWWWAuthParam(it->second))
          return true;
      }
    }
    authRetries = 0;
    return false;
  }

  void initSessionIdAndTimeout(const std::string& path, const std::string& value) {
    std::string id;
    int timeout = -1;
    parseSessionIdAndTimeout(value, id, timeout);
    if (sessionId.empty()) {
      sessionId = id;
      sessionTimeout = timeout == -1 ? 60 : timeout;
    } else {
      if (id != sessionId)
        throw std::runtime_error("Wrong sessionId in response: " + sessionId);
      if (timeout != -1 && timeout != sessionTimeout)
        throw std::runtime_error("Unexpected change to timeout value in response");
    }
    sessionPath = path;
  }

  std::string generateTunnelCookie() {
    const tcp::endpoint local = tunnelPostSocket.local_endpoint();
    const tcp::endpoint remote = tunnelPostSocket.remote_endpoint();
    std::string bytes;
    if (local.address().is_v4()) {
      const auto b = local.address().to_v4().to_bytes();
      bytes.assign(b.begin(), b.end());
    } else {
      const auto b = local.address().to_v6().to_bytes();
      bytes.assign(b.begin(), b.end());
    }
    bytes += ":" + std::to_string(local.port()) + ":" + std::to_string(remote.port());
    std::string cookie = base64Encode(bytes);
    const auto eq = cookie.find('=');
    if (eq != std::string::npos)
      cookie.resize(eq);
    return cookie;
  }

  void initHttpTunnel(int timeout) {
    tunnelCookie = generateTunnelCookie();
    {
      std::lock_guard lock(responseLock);
      expectTunnelAnswer = true;
    }
    std::string get = std::string("GET /UnusedUri HTTP/1.0") + CRLF + kUserAgent + CRLF +
                      "x-sessioncookie: " + tunnelCookie + CRLF + "Accept: " + kTunnelType + CRLF +
                      "Pragma: no-cache" + CRLF + "Cache-Control: no-cache" + CRLF + CRLF;
    write(rtspSocket, get);
    TextProtocol::Response answer;
    if (!waitForNextResponse(answer, timeout, false))
      throw std::runtime_error("timeout establishing connection to http tunnel");
    auto it = answer.headers.find("Content-Type");
    if (it == answer.headers.end() || it->second != kTunnelType)
      throw std::runtime_error("Bad response from http tunnel setup attempt");
    std::string post = std::string("POST /UnusedUri HTTP/1.0") + CRLF + kUserAgent + CRLF +
                       "x-sessioncookie: " + tunnelCookie + CRLF + "Accept: " + kTunnelType + CRLF +
                       "Pragma: no-cache" + CRLF + "Cache-Control: no-cache" + CRLF +
                       "Content-Length: 32767" + CRLF + "Expires: Sun, 9 Jan 1972 00:00:00 GMT" +
                       CRLF + CRLF;
    write(tunnelPostSocket, post);
  }

  tcp::endpoint serverEndpoint{boost::asio::ip::address_v4(), 0};
  tcp::socket rtspSocket;
  tcp::socket tunnelPostSocket;
  // Mirrors rtspSocket.is_open() for callers; the socket itself is closed on
  // the read thread.
  std::atomic<bool> rtspOpen{false};
  std::int32_t cseq = 1;
  std::string sessionId;
  std::string sessionPath;
  std::int32_t sessionTimeout = -1;
  std::shared_ptr<Authenticator> authenticator;
  std::int32_t maxAuthRetries;
  std::int32_t authRetries = 0;
  std::shared_ptr<Client::InterleavedDataHandler> handler;
  char readBuffer[kReadSize] = {};

  struct ResponseData {
    bool ready = false;
    TextProtocol::Response response;
    bool failed = false;
    std::string errorText;
  };
  std::mutex responseLock;
  std::condition_variable responseCondition;
  ResponseData responseData;        // Guarded by responseLock.
  bool expectTunnelAnswer = false;  // Guarded by responseLock.

  std::mutex socketLock;
  std::condition_variable socketCondition;
  bool socketsClosed = true;  // Guarded by socketLock.

  std::mutex readLoopLock;
  std::condition_variable readLoopCondition;
  bool readLoopEnded = true;  // Guarded by readLoopLock.

  bool registered = false;
  std::string tunnelCookie;
  std::unique_ptr<InterleavedDataParser> interleavedParser;
  std::unique_ptr<TextProtocolClient> responseParser;
};

// --- Client ---

Client::Client(std::shared_ptr<Authenticator> authenticator, int maxAuthRetries,
               std::shared_ptr<InterleavedDataHandler> handler)
    : impl_(std::make_unique<Impl>(std::move(authenticator), maxAuthRetries, std::move(handler))) {}

Client::Client(const tcp::endpoint& endpoint, const std::string& path, int firstClientPort,
               std::shared_ptr<Authenticator> authenticator, int maxAuthRetries,
               std::shared_ptr<InterleavedDataHandler> handler)
    : Client(std::move(authenticator), maxAuthRetries, std::move(handler)) {
  if (!connect(endpoint, false, 500))
    throw std::runtime_error("Failed to connect to server");
  try {
    std::string sdp;
    describe(path, sdp, -1);
    SdpAttributes attributes;
    std::vector<MediaDescriptor> media;
    parseSdp(sdp, attributes, media);
    for (std::size_t j = 0; j < media.size(); ++j) {
      TransportDescriptor descriptor;
      setup(path, media[j].controlName(), media[j].multicast,
            firstClientPort + 2 * static_cast<int>(j), descriptor, -1);
    }
  } catch (...) {
    try {
      disconnect(0);
    } catch (...) {
    }
    throw;
  }
}

Client::~Client() {
  try {
    disconnect(0);
  } catch (...) {
  }
  if (impl_->registered) {
    // Only when disconnect failed before closing: never leave a handler
    // pointing at freed memory.
    try {
      impl_->closeSocketsAndEndReadLoop();
    } catch (...) {
    }
  }
}

bool Client::connect(const tcp::endpoint& endpoint, bool tunnel, int tunnelTimeout) {
  if (impl_->rtspOpen || impl_->registered) {
    try {
      disconnect(0);
    } catch (const std::exception& e) {
      Log()->Warning("Disconnecting before a new connect failed: %s", e.what());
    }
  }
  impl_->serverEndpoint = endpoint;
  try {
    impl_->resetParsers();
    impl_->rtspSocket.open(endpoint.protocol());
    impl_->rtspOpen = true;
    impl_->rtspSocket.connect(endpoint);
    impl_->startReadLoop();
    if (tunnel) {
      impl_->tunnelPostSocket.open(endpoint.protocol());
      impl_->tunnelPostSocket.connect(endpoint);
      impl_->initHttpTunnel(tunnelTimeout);
    }
    return true;
  } catch (const std::exception& e) {
    Log()->Debug("Connecting to %s failed: %s", makeUri("").c_str(), e.what());
    try {
      impl_->closeSocketsAndEndReadLoop();
    } catch (...) {
    }
    return false;
  }
}

void Client::disconnect(int timeout) {
  if (SharedReader::Get().OnReadThread())
    throw std::logic_error("RTSP client disconnected on its own read thread");
  if (!impl_->rtspOpen && !impl_->registered)
    return;
  if (!impl_->sessionId.empty()) {
    try {
      teardown(timeout);
    } catch (...) {
      impl_->closeSocketsAndEndReadLoop();
      throw;
    }
  }
  impl_->closeSocketsAndEndReadLoop();
}

bool Client::describe(const std::string& path, std::string& sdp, int timeout) {
  HeaderMap headers;
  headers.emplace("Accept", "application/sdp");
  impl_->sendCommand("DESCRIBE", makeUri(path), headers, "");
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  if (answer.code == Ok) {
    auto it = answer.headers.find("Content-Type");
    const std::string type = it == answer.headers.end() ? std::string() : it->second;
    if (type != "application/sdp")
      throw std::runtime_error("Unexpected format for DESCRIBE response: " + type);
    sdp = answer.body;
    return true;
  }
  if (impl_->shouldTryAgain(answer.code, answer.headers))
    return describe(path, sdp, timeout);
  throw protocol_error("Failed call to DESCRIBE", answer.code);
}

bool Client::setup(const std::string& path, const std::string& controlName, bool multicast,
                   int firstClientPort, TransportDescriptor& descriptor, int timeout,
                   bool interleaved, int firstChannel,
                   const boost::asio::ip::address& destination) {
  // Interleaved channels travel over TCP: without "/TCP" a server reads the
  // lower transport as UDP.
  std::string transport = interleaved ? "RTP/AVP/TCP;" : "RTP/AVP;";
  transport += multicast ? "multicast" : "unicast";
  if (IsSetAddress(destination))
    transport += ";destination=" + destination.to_string();
  if (interleaved) {
    transport +=
        ";interleaved=" + std::to_string(firstChannel) + "-" + std::to_string(firstChannel + 1);
  } else {
    transport += ";client_port=" + std::to_string(firstClientPort) + "-" +
                 std::to_string(firstClientPort + 1);
  }
  HeaderMap headers;
  headers.emplace("Transport", transport);
  impl_->sendCommand("SETUP", makeUri(path + "/" + controlName), headers, "");
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  if (answer.code != Ok) {
    if (impl_->shouldTryAgain(answer.code, answer.headers)) {
      return setup(path, controlName, multicast, firstClientPort, descriptor, timeout, interleaved,
                   firstChannel, destination);
    }
    throw protocol_error("Failed call to SETUP", answer.code);
  }
  auto it = answer.headers.find("Transport");
  if (it == answer.headers.end())
    throw std::runtime_error("Missing Transport in SETUP response");
  std::vector<TransportDescriptor> parsed;
  parseTransportDescriptors(it->second, parsed);
  if (parsed.size() != 1)
    throw std::runtime_error("Missing transport descriptor in SETUP response");
  const auto wanted = multicast ? TransportDescriptor::Multicast : TransportDescriptor::Unicast;
  if (parsed[0].castType != wanted)
    throw std::runtime_error("Unexpected transport type in transport descriptor: " + it->second);
  auto session = answer.headers.find(kSession);
  if (session != answer.headers.end())
    impl_->initSessionIdAndTimeout(path, session->second);
  descriptor = parsed[0];
  return true;
}

bool Client::play(const std::string& path, const Range& requested, Range& answered, int timeout) {
  HeaderMap headers;
  headers.emplace("Range", requested.toString());
  impl_->sendCommand("PLAY", makeUri(path), headers, "");
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  if (answer.code != Ok)
    throw protocol_error("Failed call to PLAY", answer.code);
  auto range = answer.headers.find("Range");
  if (range == answer.headers.end())
    throw std::runtime_error("Missing Range in Play response");
  answered = Range(range->second);
  if (answer.headers.find("RTP-Info") == answer.headers.end())
    throw std::runtime_error("Missing RTP-Info");
  auto session = answer.headers.find(kSession);
  const std::string value = session == answer.headers.end() ? std::string() : session->second;
  if (value != impl_->sessionId)
    throw std::runtime_error("Wrong sessionId in response to play: " + value);
  return true;
}

bool Client::teardown(int timeout) {
  impl_->sendCommand("TEARDOWN", makeUri(impl_->sessionPath), HeaderMap(), "");
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  if (answer.code != Ok)
    throw protocol_error("Failed call to TEARDOWN", answer.code);
  impl_->sessionId.clear();
  return true;
}

bool Client::keepAlive(ResponseCode& code, int timeout) {
  impl_->sendCommand("GET_PARAMETER", makeUri(impl_->sessionPath), HeaderMap(), "");
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  code = static_cast<ResponseCode>(answer.code);
  return true;
}

void Client::sendKeepAlive() {
  ResponseCode code = Ok;
  keepAlive(code, 0);
}

namespace {

// Hides the session id for one call and puts it back however the call ends.
class SessionHider {
 public:
  SessionHider(std::string& id, bool hide) : id_(id), hide_(hide) {
    if (hide_)
      saved_ = std::exchange(id_, std::string());
  }
  ~SessionHider() {
    if (hide_)
      id_ = std::move(saved_);
  }
  SessionHider(const SessionHider&) = delete;
  SessionHider& operator=(const SessionHider&) = delete;

 private:
  std::string& id_;
  bool hide_;
  std::string saved_;
};

}  // namespace

bool Client::getParameters(const std::string& path, const std::vector<std::string>& names,
                           ParameterList& values, bool withoutSession, ResponseCode& code,
                           int timeout) {
  SessionHider hider(impl_->sessionId, withoutSession);
  std::string body;
  for (const auto& name : names)
    body += name + CRLF;
  impl_->sendCommand("GET_PARAMETER", makeUri(path), HeaderMap(), body);
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  std::istringstream in(answer.body);
  while (in.peek() != std::char_traits<char>::eof()) {
    const std::string line = getLine(in);
    if (line.empty())
      continue;
    const auto parts = splitKeepEmpty(line, match_char(':'));
    if (parts.size() != 2)
      throw std::runtime_error("Error parsing response from server");
    values.emplace_back(trim(parts[0]), trim(parts[1]));
  }
  code = static_cast<ResponseCode>(answer.code);
  return true;
}

bool Client::getParameter(const std::string& path, const std::string& name, std::string& value,
                          bool withoutSession, int timeout) {
  if (timeout == 0)
    return false;
  ParameterList values;
  ResponseCode code = Ok;
  if (!getParameters(path, {name}, values, withoutSession, code, timeout))
    return false;
  if (code != Ok)
    throw protocol_error("Failed call to GET_PARAMETER", code);
  if (values.empty() || values[0].first != name)
    throw std::runtime_error("Unexpected response from GET_PARAMETER query");
  value = values[0].second;
  return true;
}

bool Client::setParameters(const std::string& path, const ParameterList& values,
                           bool withoutSession, ResponseCode& code, int timeout) {
  SessionHider hider(impl_->sessionId, withoutSession);
  std::string body;
  for (const auto& [name, value] : values)
    body += name + ":" + value + CRLF;
  impl_->sendCommand("SET_PARAMETER", makeUri(path), HeaderMap(), body);
  if (timeout == 0)
    return false;
  TextProtocol::Response answer;
  if (!impl_->getResponse(answer, timeout))
    return false;
  code = static_cast<ResponseCode>(answer.code);
  return true;
}

bool Client::setParameter(const std::string& path, const std::string& name,
                          const std::string& value, bool withoutSession, int timeout) {
  ResponseCode code = Ok;
  const bool answered = setParameters(path, {{name, value}}, withoutSession, code, timeout);
  if (answered && code != Ok)
    throw protocol_error("Failed call to SET_PARAMETER", code);
  return answered;
}

void Client::restoreOldSession(const std::string& sessionId, const std::string& sessionPath,
                               int sessionTimeout) {
  impl_->sessionId = sessionId;
  impl_->sessionPath = sessionPath;
  impl_->sessionTimeout = sessionTimeout;
}

void Client::setSessionId(const std::string& sessionId) {
  impl_->sessionId = sessionId;
}

const std::string& Client::getSessionId() const {
  return impl_->sessionId;
}

const std::string& Client::getSessionPath() const {
  return impl_->sessionPath;
}

bool Client::isConnected() const {
  if (!impl_->rtspOpen)
    return false;
  std::lock_guard lock(impl_->readLoopLock);
  return !impl_->readLoopEnded;
}

int Client::getSessionTimeout() const {
  return impl_->sessionTimeout;
}

std::shared_ptr<Client::InterleavedDataHandler> Client::getInterleavedDataHandler() const {
  return impl_->handler;
}

std::string Client::makeUri(const std::string& path) const {
  const auto& ep = impl_->serverEndpoint;
  std::string uri = "rtsp://";
  if (ep.address().is_v6())
    uri += "[" + ep.address().to_string() + "]";
  else
    uri += ep.address().to_string();
  uri += ":" + std::to_string(ep.port());
  if (!path.empty() && path[0] != '/')
    uri += "/";
  return uri + path;
}

void Client::parseSessionIdAndTimeout(const std::string& value, std::string& id, int& timeout) {
  const auto pieces = splitKeepEmpty(value, match_char(';'));
  id = pieces[0];
  if (pieces.size() == 1) {
    timeout = -1;
    return;
  }
  const auto parts = splitKeepEmpty(pieces[1], match_char('='));
  if (parts.size() != 2)
    throw std::runtime_error("Error parsing timeout in sessionId/timeout line: " + value);
  if (!iequals(trim(parts[0]), "timeout"))
    throw std::runtime_error("Error (2) parsing timeout in sessionId/timeout line: " + value);
  const auto n = WholeDecimal(trim(parts[1]));
  if (!n)
    throw std::runtime_error("Error parsing timeout in sessionId/timeout line: " + value);
  timeout = *n;
}

int Client::readerCount() {
  auto& reader = SharedReader::Get();
  std::lock_guard lock(reader.mutex);
  return reader.count;
}

// --- SDP ---

std::string Client::MediaDescriptor::controlName() const {
  auto it = attributes.find("control");
  if (it == attributes.end())
    throw std::runtime_error("missing control in media descriptor");
  return it->second;
}

Client::MediaType Client::toMediaType(const std::string& word) {
  static const std::pair<const char*, MediaType> kTypes[] = {
      {"audio", Audio}, {"video", Video},     {"application", Application},
      {"text", Text},   {"message", Message},
  };
  for (const auto& [name, type] : kTypes) {
    if (word == name)
      return type;
  }
  throw std::runtime_error("Unknown media type: " + word);
}

void Client::parseSdpLine(const std::string& line, std::string& key, std::string& value) {
  ParseSdpString(line, '=', key, value);
}

void Client::parseSdpAttr(const std::string& line, std::string& key, std::string& value) {
  ParseSdpString(line, ':', key, value);
}

void Client::parseConnectionInfo(const std::string& value, boost::asio::ip::address& address,
                                 std::int32_t& ttl) {
  const auto parts = splitKeepEmpty(value, match_char(' '));
  if (parts.size() != 3)
    throw std::runtime_error("Wrong number of parts in c= line");
  if (parts[0] != "IN")
    throw std::runtime_error("Wrong protocol in c= line");
  if (parts[1] != "IP4" && parts[1] != "IP6")
    throw std::runtime_error("Unknown IP protocol in c= line");
  std::string text = parts[2];
  if (text.find('/') != std::string::npos) {
    std::string ttlText;
    ParseSdpString(parts[2], '/', text, ttlText);
    ttl = LeadingDecimal(ttlText);
  }
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(text, ec);
  if (ec) {
    // A host name is no address we can use: the family's unspecified one.
    address = parts[1] == "IP4" ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                                : boost::asio::ip::address(boost::asio::ip::address_v6::any());
  } else {
    address = parsed;
  }
}

void Client::parseMediaDescription(const std::string& value, const std::vector<std::string>& lines,
                                   std::size_t& index, MediaDescriptor& descriptor) {
  const auto parts = splitKeepEmpty(value, match_char(' '));
  if (parts.size() != 4)
    throw std::runtime_error("wrong number of parts in media description: " + value);
  descriptor.mediaType = toMediaType(parts[0]);
  descriptor.multicast = LeadingDecimal(parts[1]) > 0;
  if (parts[2] != "RTP/AVP")
    throw std::runtime_error("Unhandled protocol: " + parts[2]);
  descriptor.format = LeadingDecimal(parts[3]);
  for (++index; index < lines.size(); ++index) {
    std::string key;
    std::string text;
    parseSdpLine(lines[index], key, text);
    if (key == "m")
      break;
    if (key == "i") {
      descriptor.info = text;
    } else if (key == "c") {
      parseConnectionInfo(text, descriptor.connectionAddress, descriptor.ttl);
    } else if (key == "b") {
      descriptor.bandwidth = text;
    } else if (key == "k") {
      descriptor.encryptionKey = text;
    } else if (key == "a") {
      std::string name;
      std::string attr;
      parseSdpAttr(text, name, attr);
      descriptor.attributes[name] = attr;
    }
  }
}

void Client::parseSdp(const std::string& sdp, SdpAttributes& sessionAttributes,
                      std::vector<MediaDescriptor>& media) {
  const auto lines = SplitSdpLines(sdp);
  boost::asio::ip::address address = boost::asio::ip::address_v4::any();
  std::int32_t ttl = -1;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string key;
    std::string value;
    parseSdpLine(lines[i], key, value);
    if (key == "m") {
      MediaDescriptor descriptor;
      descriptor.connectionAddress = address;
      descriptor.ttl = ttl;
      parseMediaDescription(value, lines, i, descriptor);
      if (descriptor.multicast) {
        if (!IsSetAddress(descriptor.connectionAddress))
          throw std::runtime_error("Missing destination address");
        if (descriptor.ttl == -1)
          throw std::runtime_error("Missing/invalid ttl for multicast");
      }
      media.push_back(std::move(descriptor));
      continue;
    }
    if (key == "c") {
      parseConnectionInfo(value, address, ttl);
    } else if (key == "a") {
      std::string name;
      std::string attr;
      parseSdpAttr(value, name, attr);
      sessionAttributes[name] = attr;
    }
    ++i;
  }
}

}  // namespace vmark::rtsp
