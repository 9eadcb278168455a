#pragma once

#include "tavik/inet/UdpSocket.h"

namespace tavik::osa {

// Receiver of a UDP server's datagrams, called on the server's thread. The
// data belong to the server and are valid only during the call.
class IUdpBufferAccept {
 public:
  virtual ~IUdpBufferAccept() = default;
  virtual void AcceptBuffer(const unsigned char* data, int length, UdpSocket::Info& info) = 0;
};

}  // namespace tavik::osa
