#pragma once

#include <iostream>

#include "tavik/inet/TcpSocketStreamBuf.h"

namespace tavik::osa {

// Standard input/output stream over a connected TcpSocket (not owned); see
// TcpSocketStreamBuf. Flush before destroying it: pending output is dropped.
class TcpSocketStream : public std::iostream {
 public:
  explicit TcpSocketStream(TcpSocket* socket);
  // `timeout`: receive time-out in whole seconds.
  TcpSocketStream(TcpSocket* socket, unsigned timeout);
  ~TcpSocketStream() override;

 private:
  TcpSocketStreamBuf buf_;
};

}  // namespace tavik::osa
