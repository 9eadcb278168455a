#include "tavik/settings/server/TavikSettingsServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/inet/TcpServer.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/common/ClientHandler.h"
#include "tavik/settings/common/SocketConnectionStream.h"
#include "tavik/settings/server/ProcessLauncher.h"
#include "tavik/settings/server/ProcessRunnerThread.h"
#include "tavik/settings/server/TemplateManager.h"

namespace tavik::settings::server {

namespace {

// The process's self-pipe, written by the stop signals' handler.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stop_requested = 0;

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  g_stop_requested = 1;
  static const char kText[] = "exit";
  std::size_t done = 0;
  while (done < 4) {
    const ssize_t n = ::write(g_pipe[1], kText + done, 4 - done);
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  errno = saved;
}

void SetStopHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void ClosePipe() {
  for (int& fd : g_pipe) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
}

// Waits until a stop signal wrote the pipe, calling `tick` every second.
void WaitForStop(const std::function<void()>& tick) {
  for (;;) {
    pollfd pfd{g_pipe[0], POLLIN, 0};
    const int rc = ::poll(&pfd, 1, 1000);
    if (rc > 0) {
      return;
    }
    if (rc == 0) {
      tick();
      continue;
    }
    if (rc < 0 && errno == EINTR) {
      if (g_stop_requested) {
        return;
      }
      continue;  // another signal: keep waiting
    }
    if (rc < 0) {
      throw osa::Exception("poll failed: %s", std::strerror(errno));
    }
  }
}

}  // namespace

TavikSettingsServer::TavikSettingsServer(const core::IniFile& configuration, bool daemonise,
                                         std::unique_ptr<IRestrictedSettingsLoader> loader)
    : osa::Daemon(daemonise),
      _pLogger(core::Logger::GetLogger("TavikSettingsServer")),
      _socketName("tavik-settings-server"),
      _persister(configuration),
      _pRestrictedLoader(loader ? std::move(loader) : IRestrictedSettingsLoader::Instantiate()),
      _settingsManager(&_persister, _pRestrictedLoader.get(), nullptr, true),
      _idleWorkers("IdleWorkers", kMaxIdleWorkers) {
  _env.pSettingsManager = &_settingsManager;
  _env.pSerializationManager = &_serializationManager;
}

TavikSettingsServer::~TavikSettingsServer() {
  std::lock_guard<std::mutex> lock(_workersMutex);
  for (SocketThread* worker : _workers) {
    delete worker;
  }
  _workers.clear();
  _pRestrictedLoader.reset();
}

void TavikSettingsServer::Run() {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    throw osa::Exception(std::string("pipe failed"));
  }
  ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  g_stop_requested = 0;
  SetStopHandler(&OnStopSignal);

  std::unique_ptr<osa::TcpServer> tcp_server;
  std::unique_ptr<ConnectionHandler> connection_handler;
  std::unique_ptr<ProcessRunnerThread> runner;
  std::unique_ptr<TemplateManager> templates;
  std::unique_ptr<ProcessLauncher> launcher;
  bool started = false;

  // Commands and templates go in three steps: no new notification may queue a
  // command once the runner is gone, and no queued command may be deleted
  // before the runner has let go of it.
  auto stop_components = [&] {
    if (launcher) {
      launcher->UnsubscribeAll();
    }
    if (templates) {
      templates->UnsubscribeAll();
    }
    runner.reset();
    launcher.reset();
    templates.reset();
  };
  auto tear_down = [&] {
    if (started) {
      tcp_server->Stop();
    }
    stop_components();
    connection_handler.reset();
    tcp_server.reset();
    SetStopHandler(SIG_DFL);
    ClosePipe();
  };

  try {
    tcp_server = std::make_unique<osa::TcpServer>(_socketName.c_str(), 0);
    connection_handler = std::make_unique<ConnectionHandler>(this);
    _pLogger->Information("Starting TcpServer");
    tcp_server->Start(connection_handler.get(), 10);
    started = true;
    _pLogger->Information("Releasing daemon parent");
    ReleaseParent();
    _settingsManager.LoadSettings();
    runner = std::make_unique<ProcessRunnerThread>();
    templates = std::make_unique<TemplateManager>(&_settingsManager, runner.get());
    launcher = std::make_unique<ProcessLauncher>(&_settingsManager, runner.get());
    if (ready_) {
      ready_();
    }
  } catch (...) {
    tear_down();
    throw;
  }

  try {
    WaitForStop([this] {
      if (_endedWorkers.load() > 0) {
        PruneConnections();
      }
    });
  } catch (const std::exception&) {
    _pLogger->Error("Caught exception in main loop");
    tear_down();
    throw;
  }

  _pLogger->Information("Main loop exiting normally");
  tcp_server->Stop();
  started = false;
  _pLogger->Information("Server Stopped");
  tear_down();
}

void TavikSettingsServer::AcceptSocket(osa::TcpSocket* socket) {
  _pLogger->Debug("New Connection");
  if (_idleWorkers.Size() == 0) {
    auto worker = std::make_unique<SocketThread>(this, socket);
    _pLogger->Debug("Starting thread for connection");
    std::lock_guard<std::mutex> lock(_workersMutex);
    _workers.reserve(_workers.size() + 1);
    worker->Start();
    _workers.push_back(worker.release());
    return;
  }
  SocketThread* worker = nullptr;
  _idleWorkers.GetMsg(worker, osa::Mutex::kInfinite);
  // An idle worker's queue is empty (it queues itself only then), so this
  // never finds it full.
  worker->_socketQueue.SendMsg(socket);
}

void TavikSettingsServer::QueueWorker(SocketThread* worker) {
  _idleWorkers.SendMsg(worker);
}

void TavikSettingsServer::PruneConnections() {
  std::vector<SocketThread*> ended;
  std::size_t remaining = 0;
  std::size_t capacity = 0;
  {
    std::lock_guard<std::mutex> lock(_workersMutex);
    std::vector<SocketThread*> kept;
    for (SocketThread* worker : _workers) {
      (worker->IsRunning() ? kept : ended).push_back(worker);
    }
    if (!ended.empty()) {
      kept.shrink_to_fit();
    }
    _workers.swap(kept);
    remaining = _workers.size();
    capacity = _workers.capacity();
  }
  // Joined outside the lock: their threads have left their loops.
  for (SocketThread* worker : ended) {
    delete worker;
  }
  _endedWorkers -= static_cast<int>(ended.size());
  if (!ended.empty()) {
    // The ended threads' arenas hold what they freed.
    ::malloc_trim(0);
  }
  _pLogger->Debug("Pruned %d connections, %d remaining, capacity: %u",
                  static_cast<int>(ended.size()), static_cast<int>(remaining),
                  static_cast<unsigned>(capacity));
}

void TavikSettingsServer::ConnectionHandler::AcceptSocket(osa::TcpSocket* socket) {
  try {
    _pServer->AcceptSocket(socket);
  } catch (...) {
    // Nobody serves this connection: close it rather than leave the peer
    // waiting for ever.
    delete socket;
  }
}

TavikSettingsServer::SocketThread::SocketThread(TavikSettingsServer* server, osa::TcpSocket* socket)
    : _pLogger(core::Logger::GetLogger("SocketThread")),
      _pSocket(socket),
      _pServer(server),
      _socketQueue("SocketThread", 1) {
  _pThread = std::make_unique<osa::Thread>("SocketThread", this, 32768, 0);
}

TavikSettingsServer::SocketThread::~SocketThread() {
  try {
    Stop();
  } catch (...) {
  }
  _pThread->Join();
  _pThread.reset();
}

void TavikSettingsServer::SocketThread::Start() {
  _pThread->Run();
}

void TavikSettingsServer::SocketThread::Serve() {
  osa::TcpSocket* socket = nullptr;
  {
    osa::MutexAutoLock guard(&_socketMutex);
    socket = _pSocket;
  }
  try {
    SocketConnectionStream stream(socket);
    {
      ClientHandler handler(&_pServer->_env, &stream.In(), &stream.Out());
      handler.Run();
      _pLogger->Debug("Closing socket");
    }
  } catch (const std::exception& e) {
    _pLogger->Error("Caught exception: %s", e.what());
  } catch (...) {
    _pLogger->Error("Caught exception");
  }
  osa::MutexAutoLock guard(&_socketMutex);
  delete _pSocket;
  _pSocket = nullptr;
}

void TavikSettingsServer::SocketThread::Run() {
  for (;;) {
    Serve();
    try {
      _pServer->QueueWorker(this);
    } catch (const std::exception& e) {
      // The idle queue is full: this worker ends, and PruneConnections or
      // the server's destructor removes it.
      _pLogger->Debug("Worker not kept: %s", e.what());
      _running = false;
      ++_pServer->_endedWorkers;
      return;
    }
    osa::TcpSocket* next = nullptr;
    _socketQueue.GetMsg(next, osa::Mutex::kInfinite);
    {
      osa::MutexAutoLock guard(&_socketMutex);
      _pSocket = next;
    }
    if (next == nullptr) {
      break;
    }
  }
  Stop();
  _running = false;
  ++_pServer->_endedWorkers;
}

void TavikSettingsServer::SocketThread::Stop() {
  {
    osa::MutexAutoLock guard(&_socketMutex);
    if (_pSocket != nullptr) {
      _pSocket->CancelRecv();
    }
  }
  // A connection handed over meanwhile is closed, not leaked.
  for (int i = 0; i < 10; ++i) {
    osa::TcpSocket* pending = nullptr;
    if (!_socketQueue.TryGetMsg(pending, 0)) {
      break;
    }
    delete pending;
  }
  try {
    _socketQueue.SendMsg(nullptr);
  } catch (const std::exception&) {
  }
}

}  // namespace tavik::settings::server
