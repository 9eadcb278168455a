#include "vmark/rtsp/TcpServer.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <utility>

#include "tavik/osa/Thread.h"

namespace vmark::rtsp {

using boost::asio::ip::tcp;

namespace {

class FunctionRunnable : public tavik::osa::Runnable {
 public:
  explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void Run() override { body_(); }
  void Stop() override {}

 private:
  std::function<void()> body_;
};

// Throws the error as a system error whose text begins with the step.
void Check(const boost::system::error_code& ec, const char* step) {
  if (ec)
    throw boost::system::system_error(ec, step);
}

}  // namespace

// Pending reads and timers hold a share of this; the pointer is cleared on
// disconnect so that late completions do nothing.
struct TcpServer::Connection::Life {
  Connection* connection;
};

TcpServer::TcpServer(std::uint16_t port, std::shared_ptr<ConnectionFactory> factory,
                     std::shared_ptr<EventListener> listener, int maxConnections,
                     std::string threadName)
    : strand_(boost::asio::make_strand(ioService_)),
      factory_(std::move(factory)),
      listener_(std::move(listener)),
      maxConnections_(maxConnections),
      threadName_(std::move(threadName)) {
  acceptor_ = startNewAcceptor(port);
  port_ = acceptor_->local_endpoint().port();
}

TcpServer::~TcpServer() {
  stop();
  if (acceptor_) {
    boost::system::error_code ec;
    acceptor_->close(ec);
  }
  // Connections nobody holds any more are freed with the listener.
  std::lock_guard lock(connectionsMutex_);
  for (Connection* c : connections_) {
    if (c->getRefCount() == 0)
      delete c;
  }
  connections_.clear();
}

std::unique_ptr<tcp::acceptor> TcpServer::startNewAcceptor(std::uint16_t port) {
  auto acceptor = std::make_unique<tcp::acceptor>(ioService_);
  tcp::endpoint endpoint(tcp::v6(), port);
  boost::system::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (ec == boost::system::error_code(EAFNOSUPPORT, boost::system::system_category())) {
    endpoint = tcp::endpoint(tcp::v4(), port);
    ec.clear();
    acceptor->open(endpoint.protocol(), ec);
  }
  Check(ec, "open");
  acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  Check(ec, "set_option");
  acceptor->bind(endpoint, ec);
  Check(ec, "bind");
  acceptor->listen(128, ec);
  Check(ec, "listen");
  return acceptor;
}

std::uint16_t TcpServer::getPort() const {
  return port_;
}

std::size_t TcpServer::getConnectionCount() const {
  std::lock_guard lock(connectionsMutex_);
  return connections_.size();
}

void TcpServer::run() {
  {
    std::lock_guard lock(stateMutex_);
    if (stopRequested_)
      return;
    work_.emplace(boost::asio::make_work_guard(ioService_));
  }
  {
    std::lock_guard lock(connectionsMutex_);
    accepting_ = true;
  }
  listener_->startedAcceptingTcpConnections();
  boost::asio::post(strand_, [this] { startNextAccept(); });
  FunctionRunnable body([this] { ioService_.run(); });
  // Request handlers run on this thread: the framework's minimum stack.
  tavik::osa::Thread extra(threadName_.c_str(), &body, tavik::osa::Thread::kMinStackSize, 0);
  extra.Run();
  try {
    ioService_.run();
  } catch (...) {
    extra.Join();
    throw;
  }
  extra.Join();
  ioService_.restart();
}

void TcpServer::stop() {
  {
    std::lock_guard lock(stateMutex_);
    stopRequested_ = true;
    if (!work_)
      return;
  }
  endAllIO();
  bool was_accepting = false;
  {
    std::lock_guard lock(connectionsMutex_);
    was_accepting = accepting_;
    accepting_ = false;
  }
  if (was_accepting)
    listener_->stoppedAcceptingTcpConnections();
  std::lock_guard lock(stateMutex_);
  work_.reset();
}

void TcpServer::endAllIO() {
  boost::asio::post(strand_, [this] {
    if (acceptor_) {
      boost::system::error_code ec;
      acceptor_->cancel(ec);
    }
  });
  std::vector<Connection*> live;
  {
    std::lock_guard lock(connectionsMutex_);
    live.assign(connections_.begin(), connections_.end());
    for (Connection* c : live)
      c->disconnect();
  }
}

void TcpServer::reconfigureServerPort(std::uint16_t port) {
  if (port == port_)
    return;
  auto fresh = startNewAcceptor(port);
  bool running = false;
  {
    std::lock_guard lock(stateMutex_);
    running = work_.has_value();
  }
  if (running)
    endAllIO();
  auto swap = [this, &fresh] {
    auto old = std::move(acceptor_);
    acceptor_ = std::move(fresh);
    port_ = acceptor_->local_endpoint().port();
    if (old) {
      boost::system::error_code ec;
      old->cancel(ec);
      old->close(ec);
    }
  };
  if (running) {
    // The acceptor belongs to the strand while the listener runs.
    std::promise<void> done;
    boost::asio::post(strand_, [&] {
      swap();
      startNextAccept();
      done.set_value();
    });
    done.get_future().wait();
  } else {
    swap();
  }
  listener_->tcpServerPortReconfigured(port_);
}

void TcpServer::startNextAccept() {
  bool room = false;
  bool report_stop = false;
  {
    std::lock_guard lock(connectionsMutex_);
    room = maxConnections_ < 0 || connections_.size() < static_cast<std::size_t>(maxConnections_);
    if (!room && accepting_) {
      accepting_ = false;
      report_stop = true;
    }
  }
  if (!room) {
    if (report_stop)
      listener_->stoppedAcceptingTcpConnections();
    return;
  }
  std::shared_ptr<std::unique_ptr<tcp::socket>> socket;
  try {
    socket =
        std::make_shared<std::unique_ptr<tcp::socket>>(std::make_unique<tcp::socket>(ioService_));
  } catch (const std::exception&) {
    listener_->memoryAllocationError("Failed to create new TCP Socket");
    return;
  }
  if (!acceptor_)
    return;
  acceptor_->async_accept(
      **socket,
      boost::asio::bind_executor(strand_, [this, socket](const boost::system::error_code& ec) {
        handleAccept(ec, socket);
      }));
}

void TcpServer::handleAccept(const boost::system::error_code& error,
                             std::shared_ptr<std::unique_ptr<tcp::socket>> socket) {
  if (error) {
    boost::system::error_code ec;
    if (*socket)
      (*socket)->close(ec);
    return;
  }
  {
    std::lock_guard lock(stateMutex_);
    if (!work_) {
      boost::system::error_code ec;
      (*socket)->close(ec);
      return;
    }
  }
  if (tooManyFrom(**socket)) {
    boost::system::error_code ec;
    (*socket)->close(ec);
    startNextAccept();
    return;
  }
  try {
    Connection* connection = factory_->makeConnection(std::move(*socket), *this);
    {
      std::lock_guard lock(connectionsMutex_);
      connections_.insert(connection);
    }
    connection->start();
    listener_->tcpConnectionAccepted(*connection);
  } catch (const std::exception& e) {
    listener_->tcpConnectionFactoryFailure(e);
    if (*socket) {
      boost::system::error_code ec;
      (*socket)->close(ec);
    }
  }
  startNextAccept();
}

bool TcpServer::tooManyFrom(const tcp::socket& socket) const {
  if (maxPerAddress_ <= 0)
    return false;
  boost::system::error_code ec;
  const auto remote = Connection::resolveEndpoint(socket.remote_endpoint(ec));
  if (ec)
    return false;  // the connection fails on its own
  std::lock_guard lock(connectionsMutex_);
  int count = 0;
  for (const Connection* c : connections_) {
    if (c->remoteEndpoint().address() == remote.address() && ++count >= maxPerAddress_)
      return true;
  }
  return false;
}

void TcpServer::notifyConnectionDropped(Connection* connection, bool wasOpen) {
  bool resume = false;
  {
    std::lock_guard lock(connectionsMutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end())
      return;
    const bool at_limit =
        maxConnections_ >= 0 && connections_.size() == static_cast<std::size_t>(maxConnections_);
    connections_.erase(it);
    boost::asio::post(strand_, [this, connection, wasOpen] {
      listener_->tcpConnectionDropped(*connection, wasOpen);
      cleanDeadConnection(connection);
    });
    std::lock_guard state(stateMutex_);
    if (at_limit && !accepting_ && work_) {
      accepting_ = true;
      resume = true;
    }
  }
  if (resume) {
    listener_->startedAcceptingTcpConnections();
    boost::asio::post(strand_, [this] { startNextAccept(); });
  }
}

void TcpServer::cleanDeadConnection(Connection* connection) {
  if (connection->getRefCount() > 0) {
    boost::asio::post(strand_, [this, connection] { cleanDeadConnection(connection); });
    return;
  }
  delete connection;
}

TcpServer::Connection::Connection(std::unique_ptr<tcp::socket> socket, TcpServer& server,
                                  std::shared_ptr<IncomingDataHandler> handler)
    : life_(std::make_shared<Life>(Life{this})),
      socket_(std::move(socket)),
      server_(server),
      handler_(std::move(handler)),
      readBuffer_(kReadBufferSize, 0),
      idleTimer_(server.getIOService()),
      requestTimer_(server.getIOService()) {
  boost::system::error_code ec;
  remoteEndpoint_ = resolveEndpoint(socket_->remote_endpoint(ec));
  Check(ec, "remote_endpoint");
  localEndpoint_ = resolveEndpoint(socket_->local_endpoint(ec));
  Check(ec, "local_endpoint");
}

TcpServer::Connection::~Connection() {
  boost::system::error_code ec;
  idleTimer_.cancel();
  requestTimer_.cancel();
  if (socket_->is_open()) {
    socket_->cancel(ec);
    socket_->close(ec);
  }
}

tcp::endpoint TcpServer::Connection::resolveEndpoint(const tcp::endpoint& endpoint) {
  if (!endpoint.address().is_v6())
    return endpoint;
  const auto v6 = endpoint.address().to_v6();
  if (v6.is_v4_mapped()) {
    return tcp::endpoint(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6),
                         endpoint.port());
  }
  const auto bytes = v6.to_bytes();
  const bool compatible =
      std::all_of(bytes.begin(), bytes.begin() + 12, [](auto b) { return b == 0; });
  if (compatible && !v6.is_unspecified() && !v6.is_loopback()) {
    return tcp::endpoint(boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}),
                         endpoint.port());
  }
  return endpoint;
}

void TcpServer::Connection::start() {
  armIdleTimer();
  startNextRead();
}

void TcpServer::Connection::addRef() {
  std::lock_guard lock(refCountMutex_);
  ++refCount_;
}

void TcpServer::Connection::remRef() {
  std::lock_guard lock(refCountMutex_);
  --refCount_;
}

int TcpServer::Connection::getRefCount() const {
  std::lock_guard lock(refCountMutex_);
  return refCount_;
}

void TcpServer::Connection::startNextRead() {
  if (disconnected_ || !socket_->is_open())
    return;
  socket_->async_read_some(
      boost::asio::buffer(readBuffer_),
      boost::asio::bind_executor(
          server_.strand_, [life = life_](const boost::system::error_code& ec, std::size_t n) {
            if (life->connection)
              life->connection->handleRead(ec, n);
          }));
}

void TcpServer::Connection::handleRead(const boost::system::error_code& error, std::size_t count) {
  if (!error) {
    try {
      handler_->handleReceivedData(*this, readBuffer_.data(), count);
    } catch (...) {
      disconnect();
      return;
    }
    if (disconnected_ || !socket_->is_open()) {
      disconnect();
      return;
    }
    armIdleTimer();
    followPartialMessage();
    startNextRead();
  } else if (error == boost::asio::error::operation_aborted) {
    if (!disconnected_ && socket_->is_open())
      startNextRead();
  } else {
    disconnect();
  }
}

void TcpServer::Connection::armIdleTimer() {
  const auto timeout = server_.getIdleTimeout();
  if (timeout.count() <= 0 || disconnected_)
    return;
  idleTimer_.expires_after(timeout);
  idleTimer_.async_wait(boost::asio::bind_executor(
      server_.strand_, [life = life_](const boost::system::error_code& ec) {
        if (!ec && life->connection)
          life->connection->onIdle();
      }));
}

void TcpServer::Connection::onIdle() {
  if (handler_->keepsConnectionAlive()) {
    armIdleTimer();
    return;
  }
  disconnect();
}

void TcpServer::Connection::followPartialMessage() {
  const auto timeout = server_.getRequestTimeout();
  if (timeout.count() <= 0 || disconnected_)
    return;
  if (!handler_->holdsPartialMessage()) {
    if (requestTimerArmed_) {
      requestTimerArmed_ = false;
      requestTimer_.cancel();
    }
    return;
  }
  if (requestTimerArmed_)
    return;  // bytes arriving do not move the deadline
  requestTimerArmed_ = true;
  requestTimer_.expires_after(timeout);
  requestTimer_.async_wait(boost::asio::bind_executor(
      server_.strand_, [life = life_](const boost::system::error_code& ec) {
        if (!ec && life->connection)
          life->connection->onRequestDeadline();
      }));
}

void TcpServer::Connection::onRequestDeadline() {
  requestTimerArmed_ = false;
  if (handler_->holdsPartialMessage())
    disconnect();
}

void TcpServer::Connection::disconnect() {
  if (disconnected_.exchange(true))
    return;
  const bool was_open = socket_->is_open();
  // Wakes a writer waiting for room; it sees the flag and leaves.
  boost::system::error_code ec;
  socket_->shutdown(tcp::socket::shutdown_both, ec);
  boost::asio::dispatch(server_.strand_, [this] { intlDisconnect(); });
  boost::asio::post(server_.strand_,
                    [this, was_open] { server_.notifyConnectionDropped(this, was_open); });
}

void TcpServer::Connection::intlDisconnect() {
  life_->connection = nullptr;
  idleTimer_.cancel();
  requestTimer_.cancel();
  if (!socket_->is_open())
    return;
  boost::system::error_code ec;
  socket_->cancel(ec);
  // No writer may still use the descriptor when it is closed.
  std::lock_guard lock(writeMutex_);
  socket_->close(ec);
}

std::size_t TcpServer::Connection::sendLocked(const std::vector<boost::asio::const_buffer>& buffers,
                                              std::chrono::steady_clock::time_point deadline,
                                              bool unlimited, int& error) {
  error = 0;
  if (!pendingTail_.empty()) {
    // The rest of a frame begun earlier goes first.
    std::vector<unsigned char> tail;
    tail.swap(pendingTail_);
    const std::size_t done = sendLocked({boost::asio::buffer(tail)}, deadline, unlimited, error);
    if (done < tail.size()) {
      pendingTail_.assign(tail.begin() + static_cast<std::ptrdiff_t>(done), tail.end());
      return 0;
    }
  }
  std::vector<iovec> iov;
  std::size_t total = 0;
  for (const auto& b : buffers) {
    if (b.size() == 0)
      continue;
    iov.push_back({const_cast<void*>(b.data()), b.size()});
    total += b.size();
  }
  std::size_t sent = 0;
  std::size_t first = 0;
  const int fd = socket_->native_handle();
  while (sent < total) {
    if (disconnected_ || cancelWrite_)
      break;
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    msg.msg_iovlen = iov.size() - first;
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      std::size_t left = static_cast<std::size_t>(n);
      while (left > 0 && first < iov.size()) {
        if (left >= iov[first].iov_len) {
          left -= iov[first].iov_len;
          ++first;
        } else {
          iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!unlimited && now >= deadline)
      break;
    // Short slices, so that a disconnect or cancel is seen soon.
    int wait_ms = 50;
    if (!unlimited) {
      wait_ms = static_cast<int>(std::min<long long>(
          50, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, wait_ms);
  }
  return sent;
}

int TcpServer::Connection::write(const std::vector<boost::asio::const_buffer>& buffers,
                                 bool checkWritable, int timeoutMs) {
  if (disconnected_ || !socket_->is_open())
    return 0;
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(writeMutex_, std::defer_lock);
  if (timeoutMs < 1 && !checkWritable) {
    lock.lock();
  } else if (!lock.try_lock_for(std::chrono::milliseconds(std::max(timeoutMs, 0)))) {
    return 0;
  }
  if (disconnected_ || !socket_->is_open())
    return 0;
  cancelWrite_ = false;
  if (checkWritable) {
    pollfd p{socket_->native_handle(), POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
      return 0;
  }
  std::size_t total = 0;
  for (const auto& b : buffers)
    total += b.size();
  int error = 0;
  const std::size_t sent =
      sendLocked(buffers, start + std::chrono::milliseconds(timeoutMs), timeoutMs < 1, error);
  lock.unlock();
  if (error != 0) {
    disconnect();
    throw std::runtime_error(std::string("Error writing to tcp connection: ") +
                             std::strerror(error));
  }
  if (sent == total)
    return static_cast<int>(sent);
  if (sent > 0)
    disconnect();
  return 0;
}

namespace {

bool Writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

}  // namespace

std::size_t TcpServer::Connection::writeFrames(
    const std::vector<boost::asio::const_buffer>& buffers,
    const std::vector<std::size_t>& frameEnds, int timeoutMs) {
  if (frameEnds.empty() || disconnected_ || !socket_->is_open())
    return 0;
  std::unique_lock lock(writeMutex_, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(std::max(timeoutMs, 1))))
    return 0;
  if (disconnected_ || !socket_->is_open())
    return 0;
  cancelWrite_ = false;
  const int fd = socket_->native_handle();
  if (!Writable(fd))
    return 0;
  int error = 0;
  if (!pendingTail_.empty()) {
    sendLocked({}, std::chrono::steady_clock::now(), false, error);
    if (error == 0 && !pendingTail_.empty())
      return 0;  // no room for a new frame yet
  }
  static thread_local std::vector<iovec> iov;
  iov.clear();
  for (const auto& b : buffers) {
    if (b.size() > 0)
      iov.push_back({const_cast<void*>(b.data()), b.size()});
  }
  const std::size_t total = frameEnds.back();
  std::size_t sent = 0;
  std::size_t frames = 0;  // written whole (or their rest kept)
  std::size_t first = 0;   // the first iovec with bytes left
  while (error == 0 && sent < total) {
    if (disconnected_ || cancelWrite_)
      break;
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
    std::size_t asked = 0;
    for (std::size_t i = 0; i < msg.msg_iovlen; ++i)
      asked += msg.msg_iov[i].iov_len;
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      std::size_t left = static_cast<std::size_t>(n);
      while (left > 0 && first < iov.size()) {
        if (left >= iov[first].iov_len) {
          left -= iov[first].iov_len;
          ++first;
        } else {
          iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
      while (frames < frameEnds.size() && sent >= frameEnds[frames])
        ++frames;
      // Cut short at a frame's start: the next frame begins only where
      // write() would begin it, on a socket with room.
      if (static_cast<std::size_t>(n) < asked && frames > 0 && sent == frameEnds[frames - 1] &&
          !Writable(fd))
        break;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    if (frames > 0 ? sent == frameEnds[frames - 1] : sent == 0)
      break;  // no room before the next frame's first byte
    // The socket filled up inside a frame: its rest goes first with the
    // next write, so the peer still finds the frames after it.
    std::size_t rest = frameEnds[frames] - sent;
    for (std::size_t i = first; rest > 0 && i < iov.size(); ++i) {
      const std::size_t take = std::min(rest, iov[i].iov_len);
      const auto* bytes = static_cast<const unsigned char*>(iov[i].iov_base);
      pendingTail_.insert(pendingTail_.end(), bytes, bytes + take);
      rest -= take;
    }
    sent = frameEnds[frames];
    ++frames;
    break;
  }
  lock.unlock();
  if (error != 0) {
    disconnect();
    throw std::runtime_error(std::string("Error writing to tcp connection: ") +
                             std::strerror(error));
  }
  const std::size_t at_boundary = frames > 0 ? frameEnds[frames - 1] : 0;
  if (sent != at_boundary)
    disconnect();  // a frame cut off by a disconnect or cancel
  return frames;
}

void TcpServer::Connection::writeAll(const std::string& text) {
  if (text.empty() || disconnected_ || !socket_->is_open())
    return;
  const auto timeout = server_.getIdleTimeout();
  const bool unlimited = timeout.count() <= 0;
  std::unique_lock lock(writeMutex_);
  if (disconnected_ || !socket_->is_open())
    return;
  int error = 0;
  const std::size_t sent = sendLocked({boost::asio::buffer(text)},
                                      std::chrono::steady_clock::now() + timeout, unlimited, error);
  lock.unlock();
  if (sent == text.size())
    return;
  disconnect();
  throw std::runtime_error(std::string("Error writing to tcp connection: ") +
                           (error != 0 ? std::strerror(error) : "time-out"));
}

void TcpServer::Connection::cancelWrite() {
  cancelWrite_ = true;
}

}  // namespace vmark::rtsp
