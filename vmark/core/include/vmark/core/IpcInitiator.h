#pragma once

// The initiator side of the IPC: the cookie behind vmark_core_ipc_initiator_*
// and the per-thread transport that connects one calling thread to the
// broker's initiator router and event publisher.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "vmark/core/IpcTransport.h"

namespace vmark::core {

// The sockets of one calling thread. The broker socket (DEALER) and the
// subscriber socket are used by the poll thread only (subscription changes
// run there too); the direct socket (a second DEALER to the broker), the
// command push socket and the two queue pull sockets by the owning thread
// only.
//
// A command goes out on the direct socket and its response comes back there,
// straight to the waiting owner, without handing either over to the poll
// thread. When a response callback is first registered, the direct socket is
// handed over to the poll thread for good (responses still on their way reach
// the callback); from then on commands go through the command pipe and the
// poll thread's forwarder onto the broker socket, and waiting receives read
// the poll thread's queue.
//
// A transport starts with its direct socket alone, taken from the process's
// idle sockets when one is connected to the same endpoint: commands and their
// waiting receives need nothing else. The other sockets and the poll thread
// are made when the thread first subscribes, receives events or registers a
// response callback. The direct socket is given back to the idle sockets when
// the transport goes, unless a command sent on it is still unanswered or it
// received a response to no command of this transport (an answer that a later
// transport on that socket could take for its own): then it is closed, as the
// broker drops what it routes to a closed connection.
class _vmarkCoreIpcInitiatorTransport : public _vmarkCoreIpcTransport {
 public:
  // Takes or connects the direct socket. Throws (logged) on failure.
  _vmarkCoreIpcInitiatorTransport(void* logCookie, const std::string& brokerHost);
  ~_vmarkCoreIpcInitiatorTransport() override;

  // Starts the poll thread once the transport has one to run (now or when
  // the other sockets are made). Owning thread.
  void start();

  // The endpoints the broker and subscriber sockets connect to.
  static std::string routerEndpoint(const std::string& brokerHost);
  static std::string publisherEndpoint(const std::string& brokerHost);

  bool commandSend(const std::string& category, const std::string& identifier,
                   const std::string& uuid, const std::string& payload);
  // timeout in ms: negative without limit, 0 only what is queued.
  bool getResponse(std::string& category, std::string& identifier, std::string& uuid,
                   std::string& payload, int timeout);
  bool responseCallback(initiator_response_receive_callback callback, void* context);
  bool getEvent(std::string& category, std::string& payload, bool wait);
  bool eventCallback(initiator_event_receive_callback callback, void* context);
  bool eventSubscribe(const std::string& filter, bool subscribe);

  // Before the transport of a thread that has ended is released: passes the
  // commands still in the command pipe on to the broker socket and lets that
  // socket and the direct socket deliver what they hold for up to
  // kReleaseLingerMs after they are closed, so that a thread that sends and
  // ends loses no command. Closing never waits for it. On the owning thread.
  static constexpr int kReleaseLingerMs = 1000;
  void flushForRelease();

  // True while the transport delivers without its thread: an event
  // subscription, an event callback or a response callback (through which
  // asynchronous calls get their answers) is in place. Owning thread only.
  bool carriesDeliveries();

  // True once the sockets beyond the direct one and the poll thread's
  // handlers are made. Owning thread only.
  bool isComplete() const { return complete_; }

 private:
  // Makes the sockets beyond the direct one and adds the poll handlers; the
  // poll thread starts at once when start was called. False (logged) when
  // they cannot be made. Owning thread only.
  bool makeComplete();
  // Notes the response taken off the direct socket for the socket's reuse.
  void noteDirectResponse(const std::string& uuid, bool parsed);

  std::string routerEndpoint_;
  std::string publisherEndpoint_;
  bool complete_ = false;  // Owning thread only.
  bool started_ = false;   // Owning thread only.
  // What decides whether the direct socket may serve another transport:
  // the UUIDs of its commands still unanswered, and whether a response came
  // that answered none of them. Owning thread only.
  std::multiset<std::string> unanswered_;
  bool strayResponse_ = false;
  unsigned idleGeneration_ = 0;
  std::multiset<std::string> subscriptions_;  // Owning thread only.
  std::shared_ptr<zmq::socket_t> brokerSocket_;
  std::shared_ptr<zmq::socket_t> directSocket_;
  std::shared_ptr<zmq::socket_t> subscriberSocket_;
  std::shared_ptr<zmq::socket_t> commandPushSocket_;
  std::shared_ptr<zmq::socket_t> commandPullSocket_;
  std::shared_ptr<zmq::socket_t> responsePushSocket_;
  std::shared_ptr<zmq::socket_t> responsePullSocket_;
  std::shared_ptr<zmq::socket_t> eventPushSocket_;
  std::shared_ptr<zmq::socket_t> eventPullSocket_;
  std::shared_ptr<vmark::lib::zmqTransport::forwardPollHandler> commandForwarder_;
  std::shared_ptr<asyncReadPollHandler> responseReader_;
  // Reads the direct socket on the poll thread once it is handed over.
  std::shared_ptr<vmark::lib::zmqTransport::pollHandler> directReader_;
  bool directHandedOver_ = false;  // Owning thread only.
  std::shared_ptr<asyncReadPollHandler> eventReader_;
};

// The object behind an initiator cookie. Any number of threads may use it at
// once; each gets a transport of its own on its first call, released again
// when the thread ends, unless it still carries deliveries (see
// carriesDeliveries), or with the cookie. Results are vmark_core_status:
// 2 when the calling thread has no transport, 4 when the transport's
// operation failed.
class _vmarkCoreIpcInitiatorCookie : public _vmarkCoreIpcCookie {
 public:
  // Makes the calling thread's transport at once (a failure there is only
  // logged; the thread's next call tries again).
  _vmarkCoreIpcInitiatorCookie(void* logCookie, const std::string& brokerHost);
  // Stops and releases every transport; no callback runs afterwards.
  ~_vmarkCoreIpcInitiatorCookie() override;

  vmark_core_status commandSend(const std::string& category, const std::string& identifier,
                                const std::string& uuid, const std::string& payload);
  vmark_core_status responseReceive(int timeout, std::string& category, std::string& identifier,
                                    std::string& uuid, std::string& payload);
  vmark_core_status responseReceive(initiator_response_receive_callback callback, void* context);
  vmark_core_status eventReceive(bool wait, std::string& category, std::string& payload);
  vmark_core_status eventReceive(initiator_event_receive_callback callback, void* context);
  vmark_core_status eventSubscribe(const std::string& filter);
  vmark_core_status eventUnsubscribe(const std::string& filter);

  // The calling thread's transport, made and started on first use; null when
  // it cannot be made.
  std::shared_ptr<_vmarkCoreIpcInitiatorTransport> getTransport();

  // How many transports the cookie holds now: those of live threads and
  // those kept for deliveries after their thread ended.
  std::size_t transportCount() const;

  // The per-thread table, shared with the exit hooks of the threads that use
  // the cookie, so that a thread ending after the cookie finds it gone.
  struct PerThread {
    mutable std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<_vmarkCoreIpcInitiatorTransport>>
        _perThreadTransports;  // Guarded by mutex.
    // Transports of ended threads that still carry deliveries; released with
    // the cookie.
    std::vector<std::shared_ptr<_vmarkCoreIpcInitiatorTransport>>
        keptTransports;  // Guarded by mutex.
    void* logCookie = nullptr;
  };

 private:
  std::shared_ptr<PerThread> perThread_;
};

}  // namespace vmark::core
