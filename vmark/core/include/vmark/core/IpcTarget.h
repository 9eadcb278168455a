#pragma once

// The target side of the IPC: the cookie behind vmark_core_ipc_target_* and
// its transport, the one connection of a served address to the broker's
// target router.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <zmq.hpp>

#include "vmark/core/IpcTransport.h"

namespace vmark::core {

// Announces category "/" identifier to the broker once, at construction, then
// hands commands to a polling receiver (the owner thread) or to a callback,
// and carries responses and events from any thread: each sending thread has a
// pair of PUSH sockets of its own into in-process pipes that the poll thread
// forwards onto the broker socket. A thread's pair is closed when the thread
// ends (or with the transport). The poll thread itself (a command callback
// answering) sends on the broker socket directly.
class _vmarkCoreIpcTargetTransport : public _vmarkCoreIpcTransport {
 public:
  // One sending thread's sockets. Used by that thread only.
  class _sockets {
   public:
    // Throws (logged) when the sockets cannot be made or connected.
    _sockets(void* logCookie, const std::string& responseAddress, const std::string& eventAddress);
    ~_sockets();
    _sockets(const _sockets&) = delete;
    _sockets& operator=(const _sockets&) = delete;

    void send(vmark::lib::zmsg& msg, bool isEvent);
    void deinit();

   private:
    zmq::context_t* context_ = nullptr;  // one reference while set
    std::unique_ptr<zmq::socket_t> responseSocket_;
    std::unique_ptr<zmq::socket_t> eventSocket_;
  };

  // The per-thread table, shared with the exit hooks of the sending threads.
  struct SocketTable {
    std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<_sockets>> _perThreadsSocket;  // Guarded by mutex.
  };

  // Builds and connects everything and sends the announcement from the
  // calling thread; the poll thread is started by the owner. Throws (logged).
  _vmarkCoreIpcTargetTransport(void* logCookie, const std::string& brokerHost,
                               const std::string& category, const std::string& identifier);
  ~_vmarkCoreIpcTargetTransport() override;

  static std::string routerEndpoint(const std::string& brokerHost);

  // Owner thread only.
  bool getCommand(std::string& address, std::string& uuid, std::string& payload, bool wait);
  bool commandCallback(target_command_receive_callback callback, void* context);
  // Any thread.
  bool responseSend(const std::string& address, const std::string& uuid,
                    const std::string& payload);
  bool eventSend(const std::string& payload);
  bool send(vmark::lib::zmsg& msg, bool isEvent);
  std::shared_ptr<_sockets> getSockets();
  std::size_t socketsCount() const;

 private:
  std::string category_;
  std::string identifier_;
  std::shared_ptr<zmq::socket_t> brokerSocket_;
  std::shared_ptr<zmq::socket_t> commandPushSocket_;
  std::shared_ptr<zmq::socket_t> commandPullSocket_;
  std::shared_ptr<zmq::socket_t> responsePullSocket_;
  std::shared_ptr<zmq::socket_t> eventPullSocket_;
  std::shared_ptr<asyncReadPollHandler> commandReader_;
  std::shared_ptr<vmark::lib::zmqTransport::forwardPollHandler> responseForwarder_;
  std::shared_ptr<vmark::lib::zmqTransport::forwardPollHandler> eventForwarder_;
  std::string responseForwardAddress_;
  std::string eventForwardAddress_;
  std::shared_ptr<SocketTable> sockets_;
};

// The object behind a target cookie. Commands are taken only on the thread
// that created it (3 elsewhere); responses and events go from any thread.
class _vmarkCoreIpcTargetCookie : public _vmarkCoreIpcCookie {
 public:
  // Creates the transport (which announces the address) and starts its poll
  // thread; throws (logged) on failure.
  _vmarkCoreIpcTargetCookie(void* logCookie, const std::string& brokerHost,
                            const std::string& category, const std::string& identifier);
  ~_vmarkCoreIpcTargetCookie() override;

  vmark_core_status commandReceive(bool wait, std::string& address, std::string& uuid,
                                   std::string& payload);
  vmark_core_status commandReceive(target_command_receive_callback callback, void* context);
  vmark_core_status responseSend(const std::string& address, const std::string& uuid,
                                 const std::string& payload);
  vmark_core_status eventSend(const std::string& payload);

  _vmarkCoreIpcTargetTransport& transport() { return *transport_; }

 private:
  std::thread::id ownerThread_;
  std::unique_ptr<_vmarkCoreIpcTargetTransport> transport_;
};

}  // namespace vmark::core
