#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "tavik/osa/Thread.h"

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class TcpSocket;
class TcpSocketStreamBuf;
class PipeStreamPair;
}  // namespace tavik::osa

namespace tavik::settings::server {
class SettingsManager;
class SerializationManager;
struct ServerEnv;
class ClientHandler;
}  // namespace tavik::settings::server

namespace tavik::settings::client {

// The two streams of a connection to a settings server. Ready when both are
// present and neither has failed. Used by one client, whose own locking
// decides which thread reads and which writes. The input and the output are
// separate stream objects with their own states, so that the reading thread
// seeing the end of the connection never turns a write that went through
// into a failed one.
class TavikSettingsConnection {
 public:
  TavikSettingsConnection();
  virtual ~TavikSettingsConnection();
  TavikSettingsConnection(const TavikSettingsConnection&) = delete;
  TavikSettingsConnection& operator=(const TavikSettingsConnection&) = delete;

  // Connects unless ready, trying up to `attempts` times; throws
  // tavik::osa::Exception when it cannot.
  virtual void EnsureConnection(int attempts) = 0;
  virtual void CloseConnection() = 0;
  // Makes a reader waiting on the connection give up; any thread, while the
  // caller keeps the connection from being closed meanwhile.
  virtual void Interrupt() {}

  bool IsReady() const;
  std::istream* GetInput() const { return _pIn; }
  std::ostream* GetOutput() const { return _pOut; }
  void ClearStreams() {
    _pIn = nullptr;
    _pOut = nullptr;
  }

 protected:
  core::Logger* _pLogger;
  std::istream* _pIn = nullptr;
  std::ostream* _pOut = nullptr;
};

// A connection over the settings server's local socket.
class TavikSettingsTcpConnection : public TavikSettingsConnection {
 public:
  static constexpr const char* kSocketName = "tavik-settings-server";

  // `socket_name`: the server's local socket (placed under /tmp/sockets/
  // unless it already starts there).
  explicit TavikSettingsTcpConnection(std::string socket_name = kSocketName);
  ~TavikSettingsTcpConnection() override;

  // Attempts 1000 ms apart, each with a 10 s connect time-out; throws
  // "Failed to connect to tavik-settings-server".
  void EnsureConnection(int attempts) override;
  void CloseConnection() override;
  void Interrupt() override;

 private:
  std::string _socketName;
  std::unique_ptr<osa::TcpSocket> _pSocket;
  std::unique_ptr<osa::TcpSocketStreamBuf> _pBuffer;
  std::unique_ptr<std::istream> _pInStream;
  std::unique_ptr<std::ostream> _pOutStream;
};

// A whole settings server inside the process, behind two pipes, served by a
// client handler on the thread "LocalConnection". Starts empty; stores
// nothing. Once its handler has ended (on "quit" or the end of its input)
// every EnsureConnection fails.
class TavikSettingsLocalConnection : public TavikSettingsConnection, public osa::Runnable {
 public:
  TavikSettingsLocalConnection();
  // Sends "quit", waits for the handler thread, then tears the server down.
  ~TavikSettingsLocalConnection() override;

  // Throws "TavikSettingsLocalConnection: Connection is in invalid state".
  void EnsureConnection(int attempts) override;
  void CloseConnection() override {}
  void Run() override;
  void Stop() override {}

 private:
  std::unique_ptr<server::SettingsManager> _pSettingsManager;
  std::unique_ptr<server::SerializationManager> _pSerializationManager;
  std::unique_ptr<server::ServerEnv> _pEnv;
  std::unique_ptr<osa::PipeStreamPair> _pipeA;  // client to server
  std::unique_ptr<osa::PipeStreamPair> _pipeB;  // server to client
  std::unique_ptr<server::ClientHandler> _pHandler;
  std::unique_ptr<osa::Thread> _pThread;
};

}  // namespace tavik::settings::client
