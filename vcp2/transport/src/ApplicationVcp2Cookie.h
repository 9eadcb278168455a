#pragma once

// The application handle behind the flat vcp2_transport_* functions.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  bool done = false;  // Guarded by mutex.
  vcp2_message* response = nullptr;
  // The caller's wake descriptor, signalled when another thread hands it the
  // response; the caller's own thread needs no signal.
  int wake_fd = -1;
  std::thread::id thread;
};

class applicationVcp2Cookie;

// Takes in what the DEALER has received when its descriptor says so, and
// hands frames queued for the delegates to them.
class applicationResponsePollHandler : public vmark::lib::zmqTransport::pollHandler {
 public:
  applicationResponsePollHandler(int fd, std::function<void()> run);
  void run() override;

 private:
  std::function<void()> run_;
};

// The sockets and poll thread of an application handle. The DEALER is shared
// under the socket lock by every thread: a caller sends its command on it
// itself and, while it waits, takes in what arrives (its own response among
// it) itself, so that a blocking call crosses no thread inside the handle.
// The poll thread watches the DEALER's descriptor (through an epoll set that
// holds it only while no caller waits, so that a response wakes its caller
// alone) and runs every delegate of a frame that is not a blocked caller's
// response (events, asynchronous responses), in arrival order.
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
  // Sends a copy of the frame on the DEALER and takes in what has arrived;
  // false for NULL or a ZeroMQ failure (logged). With waits, the caller is a
  // waiter from then on, until endWait.
  bool commandSend(vcp2_message* frame, bool waits = false);
  // A waiter: sleeps until its wake descriptor is signalled or the DEALER
  // has input, and takes that input in. false after a ZeroMQ failure
  // (logged): the caller then ends its wait and sleeps on its wake
  // descriptor alone.
  bool waitForInput(int wake_fd, bool dealer_too);
  void endWait();
  // Wakes the poll thread to run the queued delegates (not needed on it).
  void wakePollThread();
  bool onPollThread() const { return transport_->onPollThread(); }

 private:
  // Under socket_mutex_: receives every frame waiting on the DEALER and hands
  // each to the owner, in order.
  void takeIn();
  void pollDealer();
  void pollQueue();

  void* log_cookie_;
  applicationVcp2Cookie* owner_;
  zmq::context_t context_;
  std::unique_ptr<vmark::lib::zmqTransport> transport_;
  std::mutex socket_mutex_;
  std::shared_ptr<zmq::socket_t> dealer_;  // Guarded by socket_mutex_.
  int dealer_fd_ = -1;                     // The DEALER's ZMQ_FD.
  int epoll_fd_ = -1;                      // The poll thread's: dealer_fd_ or nothing.
  int waiting_ = 0;                        // Callers waiting. Guarded by socket_mutex_.
  int queue_fd_ = -1;                      // An eventfd: delegates to run.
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

  // With the container's socket lock held, on the thread that took the
  // frame in, in arrival order: wakes the blocked caller that it answers
  // straight away when nothing received before it still waits for the poll
  // thread; queues it for the poll thread's delegates otherwise.
  void frameReceived(const vcp2_message& frame);
  // Poll thread: runs the delegates of the queued frames, in order.
  void deliverQueued();

  int _registerCallback(vcp2_message_routing* key, vcp2_transport_callback callback, bool one_shot);
  int _unregisterCallback(vcp2_message_routing* key, vcp2_transport_callback callback);

 private:
  static void blockedCallbackWrap(void* handle, vcp2_message* frame);
  // Sends a router command for the address and reads its answer: 1 when the
  // send failed, 2 for an error response, 0 for success.
  int routerEventCommand(vcp2_address peripheral_address, bool subscribe);
  void eraseWaiter(const vcp2_message_routing& key);
  // Under queue_mutex_: true when the frame answered a blocked caller whose
  // one-shot delegate is the only one of its key, which it then took out.
  bool wakeBlockedCaller(vcp2_message* frame);

  void* log_cookie_;
  std::mutex delegate_mutex_;
  std::multimap<vcp2_message_routing, _vcp2Delegate, _vcp2CompareRouting>
      delegates_;  // Guarded by delegate_mutex_.
  std::mutex waiter_mutex_;
  std::map<vcp2_message_routing, _vcp2Blocked*, _vcp2CompareRouting>
      waiters_;  // Guarded by waiter_mutex_.
  std::mutex queue_mutex_;
  std::deque<vcp2_message> queue_;  // Guarded by queue_mutex_.
  // Frames received and not yet through their delegates. Guarded by
  // queue_mutex_.
  std::size_t backlog_ = 0;
  std::atomic<std::uint32_t> uuid_{0};
  std::unique_ptr<applicationZmqContainer> container_;
};

// Calls callAllDelegates when the handle is not NULL.
void callAllDelegates_wrap(void* handle, vcp2_message* frame);
