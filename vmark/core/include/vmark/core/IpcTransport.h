#pragma once

// What the initiator and target transports share: the cookie base, the
// transport base (the process's ZeroMQ context and one poll thread) and the
// reader that hands every message of one kind to a registered callback or
// keeps it in a queue for polling receives.

#include <memory>
#include <mutex>
#include <string>
#include <zmq.hpp>

#include "vmark/core/Ipc.h"
#include "vmark/core/Message.h"
#include "vmark/core/ZmqTransport.h"

namespace vmark::core {

// The object behind an IPC cookie of either kind, destroyed through this base.
class _vmarkCoreIpcCookie {
 public:
  _vmarkCoreIpcCookie(void* logCookie, const std::string& brokerHost)
      : logCookie_(logCookie), brokerHost_(brokerHost) {}
  virtual ~_vmarkCoreIpcCookie() = default;
  _vmarkCoreIpcCookie(const _vmarkCoreIpcCookie&) = delete;
  _vmarkCoreIpcCookie& operator=(const _vmarkCoreIpcCookie&) = delete;

  void* logCookie() const { return logCookie_; }
  const std::string& brokerHost() const { return brokerHost_; }

 protected:
  void* logCookie_;
  std::string brokerHost_;
};

// The logging cookie, a reference on the process's ZeroMQ context and the
// poll thread. The destructor does not stop the poll thread: whoever releases
// a started transport stops it first. Derived classes close their sockets in
// their own destructors, before the context reference is given back here.
class _vmarkCoreIpcTransport {
 public:
  // Throws (after logging "_vmarkCoreIpcTransport: transport create failed")
  // when the poll thread's control queue cannot be made.
  explicit _vmarkCoreIpcTransport(void* logCookie);
  virtual ~_vmarkCoreIpcTransport();
  _vmarkCoreIpcTransport(const _vmarkCoreIpcTransport&) = delete;
  _vmarkCoreIpcTransport& operator=(const _vmarkCoreIpcTransport&) = delete;

  void start();
  // Ends and joins the poll thread; not from the poll thread itself.
  void stop();

  // Reads every message of one kind off the polled socket (poll thread) and
  // hands it to the callback registered for that kind; without one it goes
  // into the reader's queue (forward socket -> read socket), where polling
  // receives take it on the thread that owns the read socket.
  //
  // The slot lock is held through every callback call, so deliveries never
  // overlap and a registration waits for a running callback; after setCallback
  // returns, the old callback is not called again.
  class asyncReadPollHandler : public vmark::lib::zmqTransport::pollHandler {
   public:
    asyncReadPollHandler(std::shared_ptr<zmq::socket_t> socket,
                         std::shared_ptr<zmq::socket_t> forwardSocket,
                         std::shared_ptr<zmq::socket_t> readSocket,
                         vmark::lib::_vmarkIpcMessageType type, void* logCookie);

    // False (and logged) when the kind does not match the reader's type.
    bool setCallback(initiator_response_receive_callback callback, void* context);
    bool setCallback(initiator_event_receive_callback callback, void* context);
    bool setCallback(target_command_receive_callback callback, void* context);
    bool callbackRegistered();
    bool callbackRegisteredUnlocked() const;

    // Delivers one message to the registered callback: true when it was
    // called; false when none is registered (message untouched) or the
    // message does not parse (dumped at error priority; an event has lost
    // its topic frame by then).
    bool runCallback(vmark::lib::zmsg& msg);

    // Polling read of the queue. timeout in ms: negative waits without limit,
    // 0 only looks. False at once while a callback is registered.
    bool read(vmark::lib::zmsg& msg, int timeout);

    // Registration: stores the callback, then (for a non-null one) delivers
    // every message already queued, oldest first, on the calling thread. The
    // result is that of the last delivery, else that of storing.
    bool registerCallback(initiator_response_receive_callback callback, void* context);
    bool registerCallback(initiator_event_receive_callback callback, void* context);
    bool registerCallback(target_command_receive_callback callback, void* context);

    void run() override;
    // What run does with a message taken off another socket of the same
    // kind: to the callback, else into the queue. Poll thread only.
    void deliver(vmark::lib::zmsg& msg);

   private:
    bool runCallbackLocked(vmark::lib::zmsg& msg);
    bool deliverQueued();
    // One message of the queue without waiting; false when there is none.
    bool readNow(vmark::lib::zmsg& msg);

    void* logCookie_;
    std::shared_ptr<zmq::socket_t> forwardSocket_;
    std::shared_ptr<zmq::socket_t> readSocket_;
    vmark::lib::_vmarkIpcMessageType type_;
    std::mutex mutex_;
    initiator_response_receive_callback responseCallback_ = nullptr;  // Guarded by mutex_.
    void* responseContext_ = nullptr;                                 // Guarded by mutex_.
    initiator_event_receive_callback eventCallback_ = nullptr;        // Guarded by mutex_.
    void* eventContext_ = nullptr;                                    // Guarded by mutex_.
    target_command_receive_callback commandCallback_ = nullptr;       // Guarded by mutex_.
    void* commandContext_ = nullptr;                                  // Guarded by mutex_.
  };

  void* logCookie() const { return logCookie_; }

 protected:
  vmark::lib::zmqTransport& transport() { return *transport_; }
  zmq::context_t& context() { return *context_; }

  void* logCookie_;
  zmq::context_t* context_;  // one reference, given back by the destructor
  std::unique_ptr<vmark::lib::zmqTransport> transport_;
};

}  // namespace vmark::core
