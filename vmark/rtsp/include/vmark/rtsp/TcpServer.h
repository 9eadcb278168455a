#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmark::rtsp {

// An asynchronous TCP listener: accepts connections up to a limit, makes a
// Connection for each through a factory and runs every connection's reads.
// One io_context per listener, run by the caller of run() and one extra
// thread; accepts, reads, disconnects and drops of all connections of the
// listener run through its strand, one at a time.
//
// Connections that send nothing for the idle time-out (30 s unless set) are
// closed unless their data handler keeps them alive. A message that has begun
// must be complete within the request time-out (10 s unless set), however
// its bytes trickle in. A client address holds at most the per-address
// number of connections (unbounded unless set): further ones are closed at
// once while other addresses are still served.
class TcpServer {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  class Connection;

  // Every operation has an empty default. Called on the listener's threads.
  class EventListener {
   public:
    virtual ~EventListener() = default;
    virtual void memoryAllocationError(const std::string& /*message*/) {}
    virtual void stoppedAcceptingTcpConnections() {}
    virtual void startedAcceptingTcpConnections() {}
    virtual void tcpConnectionAccepted(const Connection& /*connection*/) {}
    virtual void tcpConnectionDropped(const Connection& /*connection*/, bool /*wasOpen*/) {}
    virtual void tcpConnectionFactoryFailure(const std::exception& /*error*/) {}
    virtual void tcpServerPortReconfigured(std::uint16_t /*port*/) {}
  };

  class ConnectionFactory {
   public:
    virtual ~ConnectionFactory() = default;
    // Returns a new connection owning the socket; may throw to refuse it.
    virtual Connection* makeConnection(std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                                       TcpServer& server) = 0;
  };

  class IncomingDataHandler {
   public:
    virtual ~IncomingDataHandler() = default;
    // Called on the listener's strand; an exception disconnects.
    virtual void handleReceivedData(Connection& connection, const char* data,
                                    std::size_t length) = 0;
    // True while the connection may stay silent beyond the idle time-out
    // (it carries a session, whose own time-out governs).
    virtual bool keepsConnectionAlive() const { return false; }
    // True while a message (request or frame) has begun and not ended.
    virtual bool holdsPartialMessage() const { return false; }
  };

  // Binds and listens at once (IPv6 wildcard, IPv4 when the system has no
  // IPv6); throws boost::system::system_error whose text begins with the
  // failing step ("open", "set_option", "bind", "listen").
  TcpServer(std::uint16_t port, std::shared_ptr<ConnectionFactory> factory,
            std::shared_ptr<EventListener> listener, int maxConnections,
            std::string threadName = "RtspIO");
  virtual ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Blocks until stop() and the pending work have ended.
  void run();
  // From any thread but the listener's I/O threads. Before run() it makes
  // run() return at once.
  void stop();
  void endAllIO();
  // Opens the new port first: an error leaves the old one serving.
  void reconfigureServerPort(std::uint16_t port);

  std::uint16_t getPort() const;
  boost::asio::io_context& getIOService() { return ioService_; }
  Strand& getStrand() { return strand_; }
  std::size_t getConnectionCount() const;
  // 0 disables the idle time-out. Set before run().
  void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
  std::chrono::milliseconds getIdleTimeout() const { return idleTimeout_; }
  // 0 disables the request time-out. Set before run().
  void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
  std::chrono::milliseconds getRequestTimeout() const { return requestTimeout_; }
  // 0 lifts the per-address limit. Set before run().
  void setMaxConnectionsPerAddress(int count) { maxPerAddress_ = count; }

  virtual void notifyConnectionDropped(Connection* connection, bool wasOpen);

 private:
  std::unique_ptr<boost::asio::ip::tcp::acceptor> startNewAcceptor(std::uint16_t port);
  void startNextAccept();
  void handleAccept(const boost::system::error_code& error,
                    std::shared_ptr<std::unique_ptr<boost::asio::ip::tcp::socket>> socket);
  void cleanDeadConnection(Connection* connection);
  // True when the peer of `socket` already holds the per-address number of
  // connections.
  bool tooManyFrom(const boost::asio::ip::tcp::socket& socket) const;

  boost::asio::io_context ioService_;
  Strand strand_;
  std::shared_ptr<ConnectionFactory> factory_;
  std::shared_ptr<EventListener> listener_;
  const int maxConnections_;
  const std::string threadName_;
  std::chrono::milliseconds idleTimeout_{30000};
  std::chrono::milliseconds requestTimeout_{10000};
  int maxPerAddress_ = 0;

  mutable std::mutex stateMutex_;
  // Guarded by stateMutex_.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  // A stop before run() makes run() return at once. Guarded by stateMutex_.
  bool stopRequested_ = false;
  // The acceptor is used on the strand only, or by the owner before run().
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::atomic<std::uint16_t> port_{0};

  mutable std::mutex connectionsMutex_;
  // Guarded by connectionsMutex_.
  std::set<Connection*> connections_;
  bool accepting_ = false;
};

// One accepted connection. Reads run on the listener's strand; write() and
// writeAll() may be called from any thread and never interleave: one writer
// at a time sends a whole frame or answer. Deleted by its listener after
// disconnect, once every addRef has been matched by remRef.
class TcpServer::Connection {
 public:
  static constexpr std::size_t kReadBufferSize = 1024;

  // Throws boost::system::system_error "remote_endpoint" when the peer has
  // already gone.
  Connection(std::unique_ptr<boost::asio::ip::tcp::socket> socket, TcpServer& server,
             std::shared_ptr<IncomingDataHandler> handler);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // IPv4-mapped and IPv4-compatible IPv6 endpoints become IPv4.
  static boost::asio::ip::tcp::endpoint resolveEndpoint(
      const boost::asio::ip::tcp::endpoint& endpoint);

  void start();
  void addRef();
  void remRef();
  int getRefCount() const;
  // Any thread; only the first call acts.
  void disconnect();
  bool isDisconnected() const { return disconnected_; }

  // Writes all bytes of the buffers. checkWritable: 0 at once when the socket
  // cannot take data at this instant. timeoutMs < 1 waits without limit. 0
  // when nothing was written in time (the connection stays); a frame cut off
  // after some of its bytes went out closes the connection, since the peer
  // could no longer find the next frame. A send error disconnects and throws
  // std::runtime_error "Error writing to tcp connection: <message>".
  int write(const std::vector<boost::asio::const_buffer>& buffers, bool checkWritable,
            int timeoutMs);
  // Writes consecutive frames, frame i ending at byte frameEnds[i] of the
  // buffers, in as few system calls as the socket takes, without waiting for
  // room: a frame that finds the socket unable to take data before its first
  // byte is not written and the call returns there (as write() with
  // checkWritable would find it); a frame begun when the socket fills up
  // counts as written, its rest is kept and goes out first with the next
  // write of any kind (which writes nothing new until it has). timeoutMs
  // bounds the wait for another writer. Returns the frames written; errors
  // as write().
  std::size_t writeFrames(const std::vector<boost::asio::const_buffer>& buffers,
                          const std::vector<std::size_t>& frameEnds, int timeoutMs);
  // Writes a whole answer, waiting at most the listener's idle time-out;
  // failures disconnect and throw as write() does.
  void writeAll(const std::string& text);
  // Makes a waiting write return 0.
  void cancelWrite();

  const boost::asio::ip::tcp::endpoint& localEndpoint() const { return localEndpoint_; }
  const boost::asio::ip::tcp::endpoint& remoteEndpoint() const { return remoteEndpoint_; }
  TcpServer& server() const { return server_; }
  IncomingDataHandler& incomingDataHandler() const { return *handler_; }

 private:
  friend class TcpServer;
  struct Life;

  void startNextRead();
  void handleRead(const boost::system::error_code& error, std::size_t count);
  void armIdleTimer();
  void onIdle();
  // Starts the request deadline when a message has begun, ends it when none
  // is pending.
  void followPartialMessage();
  void onRequestDeadline();
  void intlDisconnect();
  // Sends under writeMutex_ (held by the caller) until done, the deadline or
  // a disconnect; returns bytes sent and the errno of a failure. The kept
  // rest of a frame goes first; 0 when it could not all go.
  std::size_t sendLocked(const std::vector<boost::asio::const_buffer>& buffers,
                         std::chrono::steady_clock::time_point deadline, bool unlimited,
                         int& error);

  std::shared_ptr<Life> life_;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket_;
  boost::asio::ip::tcp::endpoint localEndpoint_;
  boost::asio::ip::tcp::endpoint remoteEndpoint_;
  TcpServer& server_;
  std::shared_ptr<IncomingDataHandler> handler_;
  std::vector<char> readBuffer_;
  boost::asio::steady_timer idleTimer_;
  boost::asio::steady_timer requestTimer_;
  bool requestTimerArmed_ = false;  // used on the strand only
  mutable std::mutex refCountMutex_;
  int refCount_ = 0;  // Guarded by refCountMutex_.
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> cancelWrite_{false};
  std::timed_mutex writeMutex_;
  // The rest of a frame that writeFrames began; guarded by writeMutex_.
  std::vector<unsigned char> pendingTail_;
};

}  // namespace vmark::rtsp
