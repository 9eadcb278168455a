#include "tavik/inet/TcpSocketStream.h"

namespace tavik::osa {

// The buffer is a member, built after the stream base: the base starts
// without a buffer and gets it once it exists.
TcpSocketStream::TcpSocketStream(TcpSocket* socket) : std::iostream(nullptr), buf_(socket) {
  rdbuf(&buf_);
}

TcpSocketStream::TcpSocketStream(TcpSocket* socket, unsigned timeout)
    : std::iostream(nullptr), buf_(socket, timeout) {
  rdbuf(&buf_);
}

TcpSocketStream::~TcpSocketStream() = default;

}  // namespace tavik::osa
