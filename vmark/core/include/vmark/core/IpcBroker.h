#pragma once

// The IPC broker: the switch between initiators and targets.
//
// It binds three ZeroMQ sockets: the initiator router (commands in, responses
// out), the event publisher, and the target router (ready messages,
// responses and events in, commands out). It learns each target's address
// from the target's ready message, forwards commands to the target that
// serves their address, routes responses back to the initiator that sent the
// command, republishes events under the target's address, and answers a
// command for an unknown or disabled address itself with status 4 or 10.
//
// Every process has the singleton (its transports ask InProc() where to
// connect); only the broker host program calls Run.

#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

namespace vmark::core {

// The one ZeroMQ context of a process, shared by every transport and the
// broker, created with one I/O thread on first use. Thread-safe.
//
// It also keeps the idle initiator sockets: DEALERs connected to a broker's
// initiator router that an initiator transport gave back with every command
// answered, so that the next transport of the process (a caller that opens an
// initiator per call) sends its first command on a connection that is up
// instead of connecting and greeting the broker again. They count as no
// holder: the last holder's release closes them with the context, so a
// process without initiators holds no ZeroMQ threads, as before.
class context {
 public:
  // Creates the context on first use, counts one more holder.
  static zmq::context_t* getContext();
  // Counts one holder less; the last one destroys the context.
  static void freeContext();

  // At most this many sockets wait idle; one given back beyond it is closed.
  static constexpr std::size_t kMaxIdleSockets = 16;

  // An idle socket connected to the endpoint, taken out of the keeping (the
  // caller's thread owns it now), or null. The caller holds a context
  // reference. *generation receives the generation it belongs to.
  static std::shared_ptr<zmq::socket_t> takeIdleSocket(const std::string& endpoint,
                                                       unsigned* generation);
  // The generation of the idle sockets: a socket connected now belongs to it.
  static unsigned idleGeneration();
  // Gives a socket connected to the endpoint back for the next transport. It
  // is closed instead when its generation has passed or the keeping is full.
  // The caller still holds its context reference.
  static void keepIdleSocket(const std::string& endpoint, std::shared_ptr<zmq::socket_t> socket,
                             unsigned generation);
  // Closes every idle socket and starts a new generation, so that sockets
  // handed out before are closed when given back: a broker of this process
  // stops or starts (its in-process endpoints do not reconnect).
  static void dropIdleSockets();
  // How many sockets wait idle now.
  static std::size_t idleSocketCount();

 private:
  struct IdleSocket {
    std::string endpoint;
    std::shared_ptr<zmq::socket_t> socket;
  };
  static void closeIdleSocketsLocked();

  static zmq::context_t* pInstance;      // Guarded by mutex_.
  static unsigned ref;                   // Guarded by mutex_.
  static std::vector<IdleSocket> idle_;  // Guarded by mutex_; newest last.
  static unsigned idleGeneration_;       // Guarded by mutex_.
  static std::mutex mutex_;
};

// Broker endpoints.
inline constexpr char kInitRouterInProc[] = "inproc://vmark_init_router";
inline constexpr char kInitPubInProc[] = "inproc://vmark_init_pub";
inline constexpr char kTargRouterInProc[] = "inproc://vmark_targ_router";
inline constexpr char kInitRouterIpc[] = "ipc:///tmp/sockets/vmark_init_router.ipc";
inline constexpr char kInitPubIpc[] = "ipc:///tmp/sockets/vmark_init_pub.ipc";
inline constexpr char kTargRouterIpc[] = "ipc:///tmp/sockets/vmark_targ_router.ipc";
inline constexpr char kTcpEndpointPrefix[] = "tcp://*:";
inline constexpr char kInitRouterTcpPort[] = "6001";
inline constexpr char kInitPubTcpPort[] = "6002";
inline constexpr char kTargRouterTcpPort[] = "6003";

// Which connection serves which IPC address. Thread-safe: every operation
// holds mutex.
class TargetMap {
 public:
  TargetMap() = default;
  TargetMap(const TargetMap&) = delete;
  TargetMap& operator=(const TargetMap&) = delete;

  // Replaces the entries of the address and of the identity; entries of an
  // older connection of the address, or an older address of the connection,
  // stay.
  void Insert(bool enabled, const std::string& ipc_address, const std::string& zmq_identity);
  // key is an address or an identity; removes the pair it belongs to.
  void Delete(const std::string& key);
  // The identity serving the address, or "".
  std::string IpcToZmq(const std::string& ipc_address) const;
  // The address a connection announced, or "".
  std::string ZmqToIpc(const std::string& zmq_identity) const;
  // False for an address without a flag.
  bool Enabled(const std::string& ipc_address) const;
  // Addresses in byte order: all that hold "/" for a NULL or empty filter,
  // else those beginning with the filter followed by "/".
  std::vector<std::string> Match(const char* category_filter) const;

 private:
  static std::string aToB(const std::string& key, const std::map<std::string, std::string>& map);

  std::map<std::string, std::string> ipcToZmqMap;  // Guarded by mutex.
  std::map<std::string, std::string> zmqToIpcMap;  // Guarded by mutex.
  std::map<std::string, bool> enabledMap;          // Guarded by mutex.
  mutable std::mutex mutex;
};

// The broker singleton. Run, Stop and Destroy are for the host program's
// thread, one at a time; the table operations are thread-safe.
class IpcBroker {
 public:
  // Creates the idle singleton on first call. Throws std::runtime_error
  // ("vmark_core_init failed") when the library cannot start.
  static IpcBroker* Instance();
  // Stops and destroys the singleton; a later Instance() makes a new one.
  static void Destroy();

  // Binds the in-process (inProc) or ipc endpoints, registers the own
  // targets (which open the settings store "log", the file
  // /etc/settings/log), starts the poll thread and returns. Throws
  // std::runtime_error ("new zmq failed", ...) on failure. Does nothing while
  // a broker runs or stays half-started.
  void Run(bool inProc);
  // Stops the poll thread and releases the sockets; the address table stays.
  void Stop();
  bool InProc() const;

  // Binds the TCP endpoints (ports 6001 to 6003) beside the local ones, all
  // three or none. A second call after success does nothing. Throws
  // std::runtime_error when the broker does not run, zmq::error_t when a port
  // cannot be bound (nothing stays bound then).
  void EnableTcp();

  void Insert(bool enabled, const std::string& ipcAddress, const std::string& zmqIdentity);
  void Delete(const std::string& key);
  std::string IpcToZmq(const std::string& ipcAddress) const;
  std::string ZmqToIpc(const std::string& zmqIdentity) const;
  std::vector<std::string> Match(const char* categoryFilter) const;
  bool Enabled(const std::string& ipcAddress) const;

  // Through the broker's logging cookie; without one (before Run, after
  // Stop) the text goes to the standard error stream, without a line end.
  int Log(vmark_core_log_priority priority, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));
  int Logv(vmark_core_log_priority priority, const char* format, va_list arguments) const
      __attribute__((format(printf, 3, 0)));
  void* LogCookie() const;

  // The broker's own targets: "broker/broker" (enable_tcp, get_targets) and
  // "log/log" (get_tags, get_settings, get_settings_core, set_settings), which
  // keep every program's log levels in the settings store "log". Run starts
  // them whichever endpoints the broker binds, so a process that runs a
  // broker has its settings store taken by them. The method functions run on
  // the poll thread of their target; the context is not used.
  static vmark_core_status brokerTargetEnableTcp(void* context);
  static vmark_core_status brokerTargetGetTargets(const char* category_filter, char*** tgt_category,
                                                  char*** tgt_identifier,
                                                  unsigned char*** tgt_enabled, void* context);
  static vmark_core_status logTargetGetTags(char*** app_tag, void* context);
  static vmark_core_status logTargetGetSettings(const char* app_tag, char** system, char** console,
                                                char** debug, void* context);
  static vmark_core_status logTargetGetSettingsCore(const char* app_tag, unsigned* system,
                                                    unsigned* console, unsigned* debug,
                                                    void* context);
  static vmark_core_status logTargetSetSettings(const char* app_tag, const char* system,
                                                const char* console, const char* debug,
                                                void* context);
  // Connects the broker's logging cookie to its own log target (run when that
  // target has announced itself); the status of the connection.
  int ConnectLoggingTarget();
  // Publishes new_target of the target "broker"; 0 without that target.
  int NewTargetSendEvent(const std::string& category, const std::string& identifier,
                         bool enabled) const;

  IpcBroker(const IpcBroker&) = delete;
  IpcBroker& operator=(const IpcBroker&) = delete;

 private:
  IpcBroker();
  ~IpcBroker();

  class Impl;
  std::unique_ptr<Impl> impl_;

  static IpcBroker* _instance;  // Guarded by _instanceMutex.
  static std::mutex _instanceMutex;
};

}  // namespace vmark::core
