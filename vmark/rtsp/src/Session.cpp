#include "vmark/rtsp/Session.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "vmark/rtsp/Server.h"

namespace vmark::rtsp {

// Timer waits hold a share; the session clears the pointer when it goes.
struct Session::TimerHandler {
  void onTimer(const boost::system::error_code& error) {
    if (error)
      return;
    std::lock_guard lock(mutex);
    if (session != nullptr)
      session->onSessionTimeout();
  }
  std::mutex mutex;
  Session* session;  // Guarded by mutex.
};

Session::Session(Server* server, const std::string& id, int timeoutSecs, const std::string& path,
                 const boost::asio::ip::address& localAddress,
                 const boost::asio::ip::address& remoteAddress)
    : server(server),
      id(id),
      path(path),
      localAddress(localAddress),
      remoteAddress(remoteAddress),
      timeoutSecs(timeoutSecs),
      inactivityTimer(server->getIOService()),
      timerHandler(std::make_shared<TimerHandler>()) {
  timerHandler->session = this;
  initInterleavedMsg(interleavedMsg, interleavedHeader);
  touch();
}

Session::~Session() {
  {
    std::lock_guard lock(timerHandler->mutex);
    timerHandler->session = nullptr;
  }
  std::lock_guard lock(touchMutex);
  inactivityTimer.cancel();
}

ResponseCode Session::getParameters(const std::string&, const std::vector<std::string>&,
                                    std::vector<std::pair<std::string, std::string>>&) {
  return NotImplemented;
}

ResponseCode Session::setParameters(const std::string&,
                                    const std::vector<std::pair<std::string, std::string>>&) {
  return NotImplemented;
}

ResponseCode Session::pause(const std::string&, const HeaderMap&) {
  return NotImplemented;
}

void Session::touch() {
  std::lock_guard lock(touchMutex);
  if (timeoutSecs >= 1) {
    inactivityTimer.cancel();
    inactivityTimer.expires_after(std::chrono::seconds(timeoutSecs));
    inactivityTimer.async_wait(boost::asio::bind_executor(
        server->getStrand(),
        [handler = timerHandler](const boost::system::error_code& ec) { handler->onTimer(ec); }));
  }
  lastTouchTime = boost::posix_time::microsec_clock::universal_time();
}

boost::posix_time::ptime Session::getLastTouchTime() const {
  std::lock_guard lock(touchMutex);
  return lastTouchTime;
}

void Session::onSessionTimeout() {
  boost::asio::post(server->getStrand(), [server = server, id = id] { server->killSession(id); });
}

void Session::setupTunnel(TcpServer::Connection* connection) {
  std::lock_guard lock(tunnelMutex);
  tunnel = connection;
}

void Session::markTunnelClosed() {
  std::lock_guard lock(tunnelMutex);
  tunnelClosed = true;
}

int Session::nonBlockingWriteToTunnelWithTimeout(
    const std::vector<boost::asio::const_buffer>& buffers, int timeoutMs) {
  TcpServer::Connection* connection = nullptr;
  {
    std::lock_guard lock(tunnelMutex);
    if (tunnel == nullptr || tunnelClosed)
      return 0;
    connection = tunnel;
    connection->addRef();
  }
  struct Release {
    TcpServer::Connection* c;
    ~Release() { c->remRef(); }
  } release{connection};
  const auto start = std::chrono::steady_clock::now();
  int written = connection->write(buffers, true, timeoutMs);
  if (written == 0 && timeoutMs > 40) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const long long remaining = (static_cast<long long>(timeoutMs) * 1000 - elapsed) / 1000;
    if (remaining > 0)
      written = connection->write(buffers, true, static_cast<int>(remaining));
  }
  return written;
}

std::size_t Session::writeInterleavedFrames(unsigned char channel,
                                            std::span<const boost::asio::const_buffer> payloads,
                                            int timeoutMs) {
  std::lock_guard lock(frameMutex_);
  TcpServer::Connection* connection = nullptr;
  {
    std::lock_guard tunnel_lock(tunnelMutex);
    if (tunnel == nullptr || tunnelClosed)
      return 0;
    connection = tunnel;
    connection->addRef();
  }
  struct Release {
    TcpServer::Connection* c;
    ~Release() { c->remRef(); }
  } release{connection};
  // Frames up to the first that does not fit its 16-bit length.
  std::size_t count = 0;
  while (count < payloads.size() && payloads[count].size() <= 0xffff)
    ++count;
  if (count == 0)
    return 0;
  frameHeaders_.resize(count);
  frameBuffers_.clear();
  frameEnds_.clear();
  std::size_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = payloads[i].size();
    frameHeaders_[i] = {'$', channel, static_cast<unsigned char>(length >> 8),
                        static_cast<unsigned char>(length & 0xff)};
    frameBuffers_.emplace_back(frameHeaders_[i].data(), 4);
    frameBuffers_.push_back(payloads[i]);
    end += 4 + length;
    frameEnds_.push_back(end);
  }
  const auto start = std::chrono::steady_clock::now();
  std::size_t written = connection->writeFrames(frameBuffers_, frameEnds_, timeoutMs);
  if (written == 0 && timeoutMs > 40) {
    // As a single frame: one pause for a socket that had no room.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const long long remaining = timeoutMs - elapsed;
    if (remaining > 0)
      written = connection->writeFrames(frameBuffers_, frameEnds_, static_cast<int>(remaining));
  }
  return written;
}

std::string Session::makeMediaUri(const std::string& mediaPath) const {
  std::ostringstream uri;
  uri << "rtsp://";
  if (localAddress.is_v6()) {
    uri << '[' << localAddress.to_string() << ']';
  } else {
    uri << localAddress.to_string();
  }
  const auto port = server->getServerPort();
  if (port != 554)
    uri << ':' << port;
  if (!mediaPath.empty() && mediaPath[0] != '/')
    uri << '/';
  uri << mediaPath;
  return uri.str();
}

void Session::initInterleavedMsg(std::vector<boost::asio::const_buffer>& buffers,
                                 unsigned char* header) {
  header[0] = '$';
  buffers.reserve(4);
  buffers.emplace_back(header, 4);
}

}  // namespace vmark::rtsp
