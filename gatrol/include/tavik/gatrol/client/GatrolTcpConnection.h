#pragma once

#include <memory>

#include "tavik/gatrol/client/IGatrolConnection.h"

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class TcpSocket;
class TcpSocketStream;
}  // namespace tavik::osa

namespace tavik::gatrol::client {

// A stream connection to the local socket /tmp/sockets/gatrol-server. The
// library defines no protocol over it and the service does not listen there;
// it connects and closes only.
//
// One owner thread. Closed when built; OutStream and InStream need a
// connection (IsReady).
class GatrolTcpConnection : public IGatrolConnection {
 public:
  static constexpr const char* kServerName = "gatrol-server";
  static constexpr unsigned kConnectTimeoutSecs = 10;

  GatrolTcpConnection();
  ~GatrolTcpConnection() override;
  GatrolTcpConnection(const GatrolTcpConnection&) = delete;
  GatrolTcpConnection& operator=(const GatrolTcpConnection&) = delete;

  // True when connected (already, or now). A failure logs "could not
  // connect to gatrol-server" and leaves the connection closed. Call Close
  // before connecting again.
  bool Connect() override;
  void Close() override;
  bool IsReady() const override;
  bool IsConnected() const override;
  std::ostream& OutStream() override;
  std::istream& InStream() override;

 private:
  tavik::core::Logger* logger_;
  std::unique_ptr<tavik::osa::TcpSocket> socket_;
  std::unique_ptr<tavik::osa::TcpSocketStream> stream_;
};

}  // namespace tavik::gatrol::client
