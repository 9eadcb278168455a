#include "tavik/gatrol/client/GatrolTcpConnection.h"

#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/inet/TcpSocketStream.h"

namespace tavik::gatrol::client {

GatrolTcpConnection::GatrolTcpConnection()
    : logger_(tavik::core::Logger::GetLogger("GatrolTcpConnection")) {}

GatrolTcpConnection::~GatrolTcpConnection() {
  Close();
}

bool GatrolTcpConnection::Connect() {
  if (IsConnected()) {
    return true;
  }
  try {
    auto socket = std::make_unique<tavik::osa::TcpSocket>(1);
    socket->Connect(kServerName, 0, kConnectTimeoutSecs);
    stream_ = std::make_unique<tavik::osa::TcpSocketStream>(socket.get(),
                                                            tavik::osa::TcpSocket::kNoTimeout);
    socket_ = std::move(socket);
  } catch (const std::exception&) {
    stream_.reset();
    socket_.reset();
    logger_->Warning("could not connect to gatrol-server");
    return false;
  }
  if (IsConnected()) {
    return true;
  }
  logger_->Error("connection succeeded, but streaming failed to gatrol");
  return false;
}

void GatrolTcpConnection::Close() {
  // The stream reads through the socket: it goes first.
  stream_.reset();
  socket_.reset();
}

bool GatrolTcpConnection::IsReady() const {
  return stream_ != nullptr;
}

bool GatrolTcpConnection::IsConnected() const {
  return IsReady() && !stream_->fail();
}

std::ostream& GatrolTcpConnection::OutStream() {
  return *stream_;
}

std::istream& GatrolTcpConnection::InStream() {
  return *stream_;
}

}  // namespace tavik::gatrol::client
