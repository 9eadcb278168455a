#pragma once

#include <memory>
#include <streambuf>

namespace tavik::osa {

class TcpSocket;

// Buffered standard stream buffer over a connected TcpSocket (not owned),
// with 256-byte input and output buffers. Output is sent when the buffer
// fills or on sync (flush), never by the destructor. A receive failure
// (time-out, cancel) propagates to the stream, which sets its bad state;
// failures are IOException (tavik/osa/Exception.h). One thread at a time.
class TcpSocketStreamBuf : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = 256;

  TcpSocketStreamBuf();
  explicit TcpSocketStreamBuf(TcpSocket* socket);
  // `timeout`: receive time-out in whole seconds (default 5).
  TcpSocketStreamBuf(TcpSocket* socket, unsigned timeout);
  ~TcpSocketStreamBuf() override;

  TcpSocketStreamBuf(const TcpSocketStreamBuf&) = delete;
  TcpSocketStreamBuf& operator=(const TcpSocketStreamBuf&) = delete;

  // Throws IOException "Socket already open" on a second call.
  void Open(TcpSocket* socket);

 protected:
  int sync() override;
  std::streamsize showmanyc() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  int_type underflow() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  TcpSocket* socket_ = nullptr;
  std::unique_ptr<char[]> in_;
  std::unique_ptr<char[]> out_;
  unsigned timeout_ = 5;
};

}  // namespace tavik::osa
