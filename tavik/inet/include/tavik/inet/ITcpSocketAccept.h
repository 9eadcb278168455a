#pragma once

namespace tavik::osa {

class TcpSocket;

// Receiver of a server's accepted connections. Called on the server's accept
// thread; it owns the socket from the call on.
class ITcpSocketAccept {
 public:
  virtual ~ITcpSocketAccept() = default;
  virtual void AcceptSocket(TcpSocket* socket) = 0;
};

}  // namespace tavik::osa
