#pragma once

// The router daemon's ZeroMQ side: the application endpoint
// ("ipc:///tmp/sockets/vcp2_app.ipc", TCP 6500) and the peripheral endpoint
// ("ipc:///tmp/sockets/vcp2_periph.ipc", TCP 6501), both served by one poll
// thread, so that a command and its answer cross no thread inside the router:
// what that thread routes (a command from an application to a peripheral
// daemon, a peripheral daemon's answer, the router class's own answers) goes
// straight out on the endpoint socket. Any other thread (the SPI interrupt
// line, the POSIX queue watch) hands its frames to the poll thread through a
// queue that an eventfd announces: the poll loop watches three sockets (its
// stop socket and the two endpoints) and two descriptors, since every socket
// in a poll set costs each pass a look of its own.
//
// Each application connection gets an application address of its own (from
// 0x0020), stamped over bytes 0-1 of each of its commands. Messages whose
// parts differ from the protocol (part count, a frame part shorter than 32
// bytes) are dropped with an error line.
//
// applicationMessageSend and ipcPeripheralCommandSend may be called from any
// thread; start, stop and setRouteTable from the main thread.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <zmq.hpp>

#include "vcp2/message/vcp2_frame.h"
#include "vcp2RouterLinks.h"
#include "vmark/core/ZmqTransport.h"

class vcp2DaemonTransport : public IFrameSender {
 public:
  // Creates the context, sockets and handlers and binds the endpoints (and
  // the TCP ones when tcp, now or on enableTcp, on tcpAddress: "*" for every
  // address, or one numeric address). Throws on failure (logged).
  vcp2DaemonTransport(void* logCookie, bool tcp, const std::string& tcpAddress = "*");
  ~vcp2DaemonTransport() override;
  vcp2DaemonTransport(const vcp2DaemonTransport&) = delete;
  vcp2DaemonTransport& operator=(const vcp2DaemonTransport&) = delete;

  void start();
  void stop();
  // Gives the handlers the route table that takes the frames received; until
  // then they are dropped ("no route table").
  void setRouteTable(IFrameRouter* routeTable);
  void applicationMessageSend(const vcp2_message* frame) override;
  void ipcPeripheralCommandSend(const vcp2_message* frame) override;
  // Binds both TCP endpoints once, on the poll thread.
  bool enableTcp() override;

  class appCommandPollHandler;
  class handOverPollHandler;
  class periphResponsePollHandler;

 private:
  // The poll handler that sends what other threads hand over.
  std::shared_ptr<vmark::lib::zmqTransport::pollHandler> makeHandOverHandler();
  // Queues the frame for the poll thread (from any other thread).
  void handOver(bool toApplication, const vcp2_message& frame);
  // Poll thread: a command that no peripheral daemon took gets its router
  // error (sent from here, not through the route table), so that a blocking
  // transaction never waits for ever.
  void commandToPeripheral(const vcp2_message& frame);

  void* _log;
  bool _tcpEnabled;
  const std::string _tcpAddress;
  // Set once by setRouteTable, read by the poll thread.
  std::atomic<IFrameRouter*> _routeTable{nullptr};
  std::shared_ptr<zmq::context_t> _context;
  // The poll thread of both endpoints.
  std::unique_ptr<vmark::lib::zmqTransport> _transport;
  std::shared_ptr<zmq::socket_t> _appRouter;
  std::shared_ptr<zmq::socket_t> _periphRouter;
  // Frames handed over to the poll thread: for an application (true) or a
  // peripheral daemon (false).
  std::mutex _handOverLock;
  std::deque<std::pair<bool, vcp2_message>> _handOver;  // Guarded by _handOverLock.
  int _handOverFd = -1;                                 // eventfd: _handOver has frames.
  std::shared_ptr<appCommandPollHandler> _appCommandHandler;
  std::shared_ptr<vmark::lib::zmqTransport::pollHandler> _handOverHandler;
  std::shared_ptr<periphResponsePollHandler> _periphResponseHandler;
  std::mutex _tcpLock;
};
