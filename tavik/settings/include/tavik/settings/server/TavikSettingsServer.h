#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/osa/Daemon.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Thread.h"
#include "tavik/osa/tMsgQueue.h"
#include "tavik/settings/common/ServerEnv.h"
#include "tavik/settings/server/FileSystemSettingsPersister.h"
#include "tavik/settings/server/IRestrictedSettingsLoader.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class TcpSocket;
}

namespace tavik::settings::server {

// The settings server: owns the settings store (file-system persister, the
// restricted loader, settings manager, serialisations), serves the line
// protocol on the local socket "/tmp/sockets/tavik-settings-server" with one
// client handler per connection on pooled worker threads, keeps templates and
// configured commands in step with the settings, and stops on SIGINT or
// SIGTERM.
//
// The constructor daemonises (unless told not to): only the child returns.
// Run listens first, then releases the waiting parent, then loads the
// settings; clients that connect early wait for the load. One server per
// process (the signal handler writes a process-wide pipe). Run and the
// destructor belong to the host's thread; connections are accepted on the
// socket layer's thread "TcpSocketThread" and served on "SocketThread"
// workers.
class TavikSettingsServer : public osa::Daemon {
 public:
  // Workers kept waiting for the next connection; the worker of any other
  // closed connection ends, and Run deletes it within a second.
  static constexpr unsigned short kMaxIdleWorkers = 4;

  // `daemonise` false keeps the process in the foreground (tests, scripts).
  // Without a restricted loader the server takes
  // IRestrictedSettingsLoader::Instantiate(), which loads nothing.
  explicit TavikSettingsServer(const core::IniFile& configuration, bool daemonise = true,
                               std::unique_ptr<IRestrictedSettingsLoader> loader = nullptr);
  ~TavikSettingsServer() override;

  // Serves until SIGINT or SIGTERM. Throws when it cannot start; what was
  // built is torn down first. Connections still open stay served until the
  // server is destroyed.
  void Run();
  // Called by Run once the settings are loaded and the templates and
  // commands are in place (for instance to tell a service manager).
  void SetReadyCallback(std::function<void()> ready) { ready_ = std::move(ready); }

  void AcceptSocket(osa::TcpSocket* socket);
  // Deletes the workers whose loops have ended (and gives the memory freed
  // back to the system). Any thread.
  void PruneConnections();

  class SocketThread;
  void QueueWorker(SocketThread* worker);

  class ConnectionHandler : public osa::ITcpSocketAccept {
   public:
    explicit ConnectionHandler(TavikSettingsServer* server) : _pServer(server) {}
    void AcceptSocket(osa::TcpSocket* socket) override;

   private:
    TavikSettingsServer* _pServer;
  };

  // One worker: serves one connection at a time, then waits in the idle
  // queue for the next one; a null connection ends it.
  class SocketThread : public osa::Runnable {
   public:
    SocketThread(TavikSettingsServer* server, osa::TcpSocket* socket);
    // Stops the loop and joins the thread.
    ~SocketThread() override;
    void Start();
    void Run() override;
    void Stop() override;
    bool IsRunning() const { return _running.load(); }

   private:
    friend class TavikSettingsServer;
    void Serve();

    core::Logger* _pLogger;
    osa::Mutex _socketMutex;
    osa::TcpSocket* _pSocket;  // Guarded by _socketMutex.
    TavikSettingsServer* _pServer;
    std::unique_ptr<osa::Thread> _pThread;
    std::atomic<bool> _running{true};
    osa::tMsgQueue<osa::TcpSocket*> _socketQueue;
  };

 private:
  core::Logger* _pLogger;
  std::string _socketName;
  std::mutex _workersMutex;
  std::vector<SocketThread*> _workers;  // Guarded by _workersMutex.
  // Workers whose loops ended since the last prune.
  std::atomic<int> _endedWorkers{0};
  FileSystemSettingsPersister _persister;
  std::unique_ptr<IRestrictedSettingsLoader> _pRestrictedLoader;
  SettingsManager _settingsManager;
  SerializationManager _serializationManager;
  ServerEnv _env;
  osa::tMsgQueue<SocketThread*> _idleWorkers;
  std::function<void()> ready_;
};

}  // namespace tavik::settings::server
