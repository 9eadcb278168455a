#include "tavik/inet/TcpSocketStreamBuf.h"

#include <algorithm>
#include <cstring>

#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {

TcpSocketStreamBuf::TcpSocketStreamBuf()
    : in_(std::make_unique<char[]>(kBufferSize)), out_(std::make_unique<char[]>(kBufferSize)) {}

TcpSocketStreamBuf::TcpSocketStreamBuf(TcpSocket* socket) : TcpSocketStreamBuf() {
  Open(socket);
}

TcpSocketStreamBuf::TcpSocketStreamBuf(TcpSocket* socket, unsigned timeout) : TcpSocketStreamBuf() {
  timeout_ = timeout;
  Open(socket);
}

TcpSocketStreamBuf::~TcpSocketStreamBuf() = default;

void TcpSocketStreamBuf::Open(TcpSocket* socket) {
  if (socket_ != nullptr) {
    throw IOException("Socket already open");
  }
  socket_ = socket;
  setp(out_.get(), out_.get() + kBufferSize);
  setg(in_.get(), in_.get() + kBufferSize, in_.get() + kBufferSize);
}

TcpSocketStreamBuf::int_type TcpSocketStreamBuf::underflow() {
  if (socket_ == nullptr) {
    throw IOException("Socket has not been created");
  }
  if (eback() == nullptr) {
    return traits_type::eof();
  }
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  const int n = socket_->Recv(in_.get(), kBufferSize, timeout_);
  if (n <= 0) {
    return traits_type::eof();
  }
  setg(in_.get(), in_.get(), in_.get() + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize TcpSocketStreamBuf::showmanyc() {
  return gptr() != nullptr && gptr() < egptr() ? egptr() - gptr() : 0;
}

std::streamsize TcpSocketStreamBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize copied = 0;
  while (copied < n) {
    if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) {
      break;
    }
    const std::streamsize chunk = std::min<std::streamsize>(n - copied, egptr() - gptr());
    std::memcpy(s + copied, gptr(), static_cast<std::size_t>(chunk));
    gbump(static_cast<int>(chunk));
    copied += chunk;
  }
  return copied;
}

TcpSocketStreamBuf::int_type TcpSocketStreamBuf::overflow(int_type c) {
  if (pbase() == nullptr) {
    return traits_type::eof();
  }
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return sync();
  }
  if (pptr() >= epptr()) {
    sync();
  }
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize TcpSocketStreamBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize stored = 0;
  while (stored < n) {
    if (pptr() >= epptr()) {
      overflow(traits_type::eof());
    }
    const std::streamsize chunk = std::min<std::streamsize>(n - stored, epptr() - pptr());
    std::memcpy(pptr(), s + stored, static_cast<std::size_t>(chunk));
    pbump(static_cast<int>(chunk));
    stored += chunk;
  }
  return stored;
}

int TcpSocketStreamBuf::sync() {
  if (socket_ == nullptr) {
    throw IOException("Socket has not been created");
  }
  if (pptr() > epptr()) {
    throw IOException("Invalid Buffer Pointer");
  }
  const std::ptrdiff_t pending = pptr() - pbase();
  if (pending > 0) {
    try {
      socket_->SendAll(pbase(), static_cast<unsigned>(pending));
    } catch (const SocketException& e) {
      throw IOException(e.what());
    }
  }
  setp(out_.get(), out_.get() + kBufferSize);
  return 0;
}

}  // namespace tavik::osa
