#include "tavik/settings/client/TavikSettingsConnection.h"

#include "tavik/core/Logger.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/inet/TcpSocketStreamBuf.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/PipeStreamPair.h"
#include "tavik/settings/common/ClientHandler.h"
#include "tavik/settings/common/ServerEnv.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::client {
namespace {

constexpr const char* kConnectFailed = "Failed to connect to tavik-settings-server";
constexpr unsigned kConnectTimeoutSeconds = 10;
constexpr unsigned kRetryPauseMs = 1000;

}  // namespace

TavikSettingsConnection::TavikSettingsConnection()
    : _pLogger(core::Logger::GetLogger("TavikSettingsConnection")) {}

TavikSettingsConnection::~TavikSettingsConnection() = default;

bool TavikSettingsConnection::IsReady() const {
  return _pIn != nullptr && _pOut != nullptr && !_pIn->fail() && !_pOut->fail();
}

TavikSettingsTcpConnection::TavikSettingsTcpConnection(std::string socket_name)
    : _socketName(std::move(socket_name)) {}

TavikSettingsTcpConnection::~TavikSettingsTcpConnection() {
  CloseConnection();
}

void TavikSettingsTcpConnection::EnsureConnection(int attempts) {
  if (IsReady()) {
    return;
  }
  for (int attempt = 0; attempt < attempts; ++attempt) {
    CloseConnection();
    ClearStreams();
    if (attempt > 0) {
      osa::Thread::CurrentThread::Sleep(kRetryPauseMs);
    }
    try {
      auto socket = std::make_unique<osa::TcpSocket>(1);
      socket->Connect(_socketName.c_str(), 0, kConnectTimeoutSeconds);
      // One buffer, whose input and output halves are apart, under two
      // streams: the connection thread reads while callers write.
      _pBuffer =
          std::make_unique<osa::TcpSocketStreamBuf>(socket.get(), osa::TcpSocket::kNoTimeout);
      _pInStream = std::make_unique<std::istream>(_pBuffer.get());
      _pOutStream = std::make_unique<std::ostream>(_pBuffer.get());
      _pSocket = std::move(socket);
      _pIn = _pInStream.get();
      _pOut = _pOutStream.get();
    } catch (const std::exception&) {
      CloseConnection();
      _pLogger->Warning("%s", kConnectFailed);
      _pLogger->Information("Retrying connection");
      continue;
    }
    if (IsReady()) {
      return;
    }
  }
  _pLogger->Warning("%s", kConnectFailed);
  throw osa::Exception(std::string(kConnectFailed));
}

void TavikSettingsTcpConnection::CloseConnection() {
  _pInStream.reset();
  _pOutStream.reset();
  _pBuffer.reset();
  _pSocket.reset();
  ClearStreams();
}

void TavikSettingsTcpConnection::Interrupt() {
  if (_pSocket) {
    _pSocket->CancelRecv();
  }
}

TavikSettingsLocalConnection::TavikSettingsLocalConnection()
    : _pSettingsManager(std::make_unique<server::SettingsManager>()),
      _pSerializationManager(std::make_unique<server::SerializationManager>()),
      _pEnv(std::make_unique<server::ServerEnv>()),
      _pipeA(std::make_unique<osa::PipeStreamPair>()),
      _pipeB(std::make_unique<osa::PipeStreamPair>()) {
  _pEnv->pSettingsManager = _pSettingsManager.get();
  _pEnv->pSerializationManager = _pSerializationManager.get();
  _pHandler = std::make_unique<server::ClientHandler>(_pEnv.get(), &_pipeA->GetIstream(),
                                                      &_pipeB->GetOstream());
  _pThread = std::make_unique<osa::Thread>("LocalConnection", this, 32768, 0);
  _pThread->Run();
}

TavikSettingsLocalConnection::~TavikSettingsLocalConnection() {
  try {
    _pipeA->GetOstream() << "quit\n";
    _pipeA->GetOstream().flush();
  } catch (...) {
  }
  _pThread->Join();
  _pThread.reset();
  _pHandler.reset();
  _pipeA.reset();
  _pipeB.reset();
  _pSerializationManager.reset();
  _pSettingsManager.reset();
}

void TavikSettingsLocalConnection::EnsureConnection(int) {
  if (_pipeB->GetIstream().good() && _pipeA->GetOstream().good()) {
    _pIn = &_pipeB->GetIstream();
    _pOut = &_pipeA->GetOstream();
    return;
  }
  throw osa::Exception(std::string("TavikSettingsLocalConnection: Connection is in invalid state"));
}

void TavikSettingsLocalConnection::Run() {
  try {
    _pHandler->Run();
  } catch (const std::exception& e) {
    _pLogger->Error("Caught exception: %s", e.what());
  } catch (...) {
    _pLogger->Error("Caught exception");
  }
  _pipeA->ClosePipe();
  _pipeB->ClosePipe();
}

}  // namespace tavik::settings::client
