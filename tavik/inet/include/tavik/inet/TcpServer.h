#pragma once

#include <cstdint>
#include <memory>

#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {

class TcpSocket;
namespace detail {
class PacketCapture;
}

// Accepts stream connections on one listening socket (TCP, or a local socket
// under /tmp/sockets) on its own thread "TcpSocketThread" and hands each one
// to an ITcpSocketAccept. Connections are numbered 1024..65535, wrapping.
//
// A local-socket server also understands a connection whose first bytes are
// "dump start\n" or "dump stop\n", sent within 2 seconds of connecting: they
// switch a packet capture of all the server's traffic into
// "/tmp/<socket name>.pcap". Only a peer running as root may switch it; other
// such connections are closed without effect. A local connection reaches the
// callback once its first bytes are there (they stay queued), once it closes,
// or after those 2 seconds; while it waits, other connections are accepted
// and handed on, so they may reach the callback before it.
//
// Start and Stop are called from one controlling thread; DumpPacket from any
// thread. AcceptSocket runs on the accept thread. Stop wakes the accept loop
// through a pipe of its own, whatever address the server is bound to, and
// closes the local connections still waiting for their first bytes. The
// destructor stops the server.
class TcpServer : public Runnable {
 public:
  // Binds the listening socket (TcpSocket's listening constructor; its
  // SocketException propagates).
  TcpServer(const char* host, uint16_t port);
  ~TcpServer() override;

  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Listens (a failure throws SocketException "listen failed: ...") and
  // starts the accept thread, by default with a 32 KB stack and priority 0.
  void Start(ITcpSocketAccept* callback, uint16_t backlog);
  void Start(ITcpSocketAccept* callback, uint16_t backlog, unsigned stack_size,
             signed char priority);
  // The accept loop, run on the server's thread. Logs and returns on failure;
  // a failing connection is closed and the loop goes on.
  void Run() override;
  // Ends the loop and joins the thread. Nothing when not started.
  void Stop() override;

  void SetBufferSize(unsigned bytes) const;
  // The listening socket's port (the bound port when constructed with 0).
  uint16_t GetLocalPort() const;

  // Appends one record to a running capture; thread-safe.
  void DumpPacket(uint16_t source_port, uint16_t destination_port, const void* data, int length);

  // Whether the errno value of a failed accept ends the loop.
  static bool IsFatalError(int err);

 private:
  friend class TcpSocket;
  // The capture that the server's connections write to.
  std::shared_ptr<detail::PacketCapture> GetCapture() const;

  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::osa
