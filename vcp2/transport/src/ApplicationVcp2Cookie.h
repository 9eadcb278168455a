#pragma once

// The application handle behind the flat vcp2_transport_* functions.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <zmq.hpp>

#include "vcp2/message/vcp2_frame.h"
#include "vcp2/transport/vcp2_transport.h"
#include "vmark/core/ZmqTransport.h"

// Orders routings by peripheral address, type and uuid; the application
// address takes no part, since the router rewrites it.
struct _vcp2CompareRouting {
  bool operator()(const vcp2_message_routing& a, const vcp2_message_routing& b) const;
};

struct _vcp2Delegate {
  void* handle;
  vcp2_transport_callback callback;
  bool one_shot;
};

// One blocking call, on the caller's stack.
struct _vcp2Blocked {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;  // Guarded by mutex.
  vcp2_message* response = nullptr;
};

class applicationVcp2Cookie;

// Moves frames queued by callers from the PULL socket to the DEALER.
class applicationCommandPollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  applicationCommandPollHandler(std::shared_ptr<zmq::socket_t> pull,
                                std::shared_ptr<zmq::socket_t> dealer, void* log_cookie);
  void run() override;

 private:
  std::shared_ptr<zmq::socket_t> dealer_;
  void* log_cookie_;
};

// Hands responses and events from the DEALER to the handle's delegates.
class applicationResponsePollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  applicationResponsePollHandler(std::shared_ptr<zmq::socket_t> dealer,
                                 applicationVcp2Cookie* owner, void* log_cookie);
  void run() override;

 private:
  applicationVcp2Cookie* owner_;
  void* log_cookie_;
};

// Sockets and poll thread of an application handle. Callers share the PUSH
// socket under the container lock; everything else belongs to the poll thread.
class applicationZmqContainer {
 public:
  // Throws after logging "applicationZmqContainer: socket create failed: ...".
  applicationZmqContainer(const std::string& endpoint, void* log_cookie,
                          applicationVcp2Cookie* owner);
  ~applicationZmqContainer();
  applicationZmqContainer(const applicationZmqContainer&) = delete;
  applicationZmqContainer& operator=(const applicationZmqContainer&) = delete;

  void start();
  void stop();
  // Queues a copy of the frame for the poll thread; false for NULL or a
  // ZeroMQ failure (logged).
  bool commandSend(vcp2_message* frame);

 private:
  void* log_cookie_;
  zmq::context_t context_;
  std::unique_ptr<vmark::lib::zmqTransport> transport_;
  std::mutex push_mutex_;
  std::shared_ptr<zmq::socket_t> push_;  // Guarded by push_mutex_.
};

// Thread-safe; callbacks run on the container's poll thread with the delegate
// lock held.
class applicationVcp2Cookie {
 public:
  // Throws when the sockets cannot be made.
  applicationVcp2Cookie(const char* url, void* log_cookie);
  // Stops the poll thread, then clears the tables. A caller still blocked is
  // never woken.
  ~applicationVcp2Cookie();
  applicationVcp2Cookie(const applicationVcp2Cookie&) = delete;
  applicationVcp2Cookie& operator=(const applicationVcp2Cookie&) = delete;

  int sendCommand(vcp2_message* command, vcp2_message* response);
  int sendCommandAsync(vcp2_message* command, vcp2_transport_callback callback);
  int registerEventCallback(vcp2_address peripheral_address, vcp2_transport_callback callback);
  int unregisterEventCallback(vcp2_address peripheral_address, vcp2_transport_callback callback);
  vcp2_uuid getUuid() { return uuid_.fetch_add(1); }
  void* getLogCookie() const { return log_cookie_; }

  // Poll thread: calls every delegate of the frame's key in insertion order
  // and drops the one-shot ones after their call.
  void callAllDelegates(vcp2_message* frame);
  void blockedCallback(vcp2_message* frame);

  int _registerCallback(vcp2_message_routing* key, vcp2_transport_callback callback, bool one_shot);
  int _unregisterCallback(vcp2_message_routing* key, vcp2_transport_callback callback);

 private:
  static void blockedCallbackWrap(void* handle, vcp2_message* frame);
  // Sends a router command for the address and reads its answer: 1 when the
  // send failed, 2 for an error response, 0 for success.
  int routerEventCommand(vcp2_address peripheral_address, bool subscribe);
  void eraseWaiter(const vcp2_message_routing& key);

  void* log_cookie_;
  std::mutex delegate_mutex_;
  std::multimap<vcp2_message_routing, _vcp2Delegate, _vcp2CompareRouting>
      delegates_;  // Guarded by delegate_mutex_.
  std::mutex waiter_mutex_;
  std::map<vcp2_message_routing, _vcp2Blocked*, _vcp2CompareRouting>
      waiters_;  // Guarded by waiter_mutex_.
  std::atomic<std::uint32_t> uuid_{0};
  std::unique_ptr<applicationZmqContainer> container_;
};

// Calls callAllDelegates when the handle is not NULL.
void callAllDelegates_wrap(void* handle, vcp2_message* frame);
