#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tavik/inet/IUdpBufferAccept.h"
#include "tavik/inet/UdpSocket.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {

// Receives datagrams on its own thread "UdpSocketThread" and passes each to
// an IUdpBufferAccept. Option bit 0 delivers only the newest of the queued
// datagrams.
//
// Start and Stop are called from one controlling thread. Stop wakes the
// receive through the socket's cancel pipe, whatever address the server is
// bound to, and joins the thread before the socket is freed. The destructor
// stops the server.
class UdpServer : public Runnable {
 public:
  static constexpr unsigned kNewestOnly = 1;

  UdpServer(const std::string& address, uint16_t port, unsigned buffer_size, unsigned options);
  ~UdpServer() override;

  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // Groups to join when the socket is made (at the next Start).
  void AddMembership(const std::string& group);
  void DropMembership(const std::string& group);

  // Stack 1024 (raised to the thread minimum) and priority 0.
  void Start(IUdpBufferAccept* callback);
  // Makes the socket, joins the groups and starts the thread. Throws
  // Exception "UdpServer::Start(): pCallback was NULL" for a null callback;
  // socket failures propagate and leave the server stopped.
  virtual void Start(IUdpBufferAccept* callback, unsigned stack_size, signed char priority);
  // The receive loop, on the server's thread. Throws Exception "UdpServer::
  // Run(): Server has not been started" without a socket; a receive failure
  // is logged and ends the loop.
  void Run() override;
  void Stop() override;
  bool IsRunning() const { return running_; }

  // Sends one datagram through the server's own socket, so that it leaves
  // from the server's port. Any thread; serialised with the socket's
  // replacement. Throws SocketException "Invalid Socket" while there is no
  // socket, and what UdpSocket::SendTo throws.
  int SendTo(const unsigned char* data, unsigned length, const char* address, uint16_t port);

 protected:
  // Receives until stopped; receive failures propagate.
  void ReceiveLoop();
  // Joins and forgets the thread unless called on it.
  void JoinThread();

  std::atomic<bool> running_{false};
  std::unique_ptr<UdpSocket> socket_;  // Guarded by state_mutex_ while it changes.
  IUdpBufferAccept* callback_ = nullptr;
  std::string address_;
  uint16_t port_;
  std::set<std::string> memberships_;
  unsigned options_;
  std::mutex state_mutex_;
  std::mutex run_mutex_;  // held by the receive loop
  std::vector<unsigned char> buffer_;
  std::unique_ptr<Thread> thread_;
};

}  // namespace tavik::osa
