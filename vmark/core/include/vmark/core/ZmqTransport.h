#pragma once

// A poll thread over a fixed set of ZeroMQ sockets.
//
// Each socket is watched by a poll handler; whenever the socket has a message
// waiting, the poll thread calls the handler's run, in the order the handlers
// were added. All handlers of one transport run on its poll thread, one after
// another. The sockets of the handlers belong to the poll thread once it runs:
// other threads reach them only through invoke (or through queues that a
// forwardPollHandler drains).
//
// The ZeroMQ context is given, not owned.

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <zmq.hpp>

#include "vmark/core/Message.h"

namespace vmark::lib {

// High-water mark of every IPC socket, in messages, both directions. Chosen
// far above any burst the camera produces, so that no router or publisher
// drops a message under load, while a peer that stops reading cannot make a
// queue grow without bound.
constexpr int kIpcHighWaterMark = 100000;

// Creates a socket of the type on the context with the IPC's options: linger 0
// (closing never waits for unsent messages) and the high-water marks above.
// Throws zmq::error_t.
std::shared_ptr<zmq::socket_t> createIpcSocket(zmq::context_t& context, zmq::socket_type type);

class zmqTransport {
 public:
  class pollHandler {
   public:
    explicit pollHandler(std::shared_ptr<zmq::socket_t> socket) : socket_(std::move(socket)) {}
    // Watches a descriptor instead of a socket (for example the ZMQ_FD of a
    // socket that other threads also use under a lock of their own); the
    // descriptor stays the caller's.
    explicit pollHandler(int fd) : fd_(fd) {}
    virtual ~pollHandler() = default;
    pollHandler(const pollHandler&) = delete;
    pollHandler& operator=(const pollHandler&) = delete;

    // Called on the poll thread when the socket (or descriptor) is readable;
    // must take the waiting message off the socket (or clear the readiness).
    // May throw zmq::error_t only.
    virtual void run() = 0;

    zmq::socket_t& pollSocket() { return *socket_; }
    // The watched descriptor; -1 for a socket handler.
    int pollFd() const { return fd_; }

   protected:
    std::shared_ptr<zmq::socket_t> socket_;

   private:
    int fd_ = -1;
  };

  // Passes every message of the watched socket unchanged to the forward socket.
  class forwardPollHandler : public pollHandler {
   public:
    forwardPollHandler(std::shared_ptr<zmq::socket_t> socket,
                       std::shared_ptr<zmq::socket_t> forward)
        : pollHandler(std::move(socket)), forward_(std::move(forward)) {}
    void run() override;

   private:
    std::shared_ptr<zmq::socket_t> forward_;
  };

  // Sits on a socket that needs no handling (a publisher).
  class nullPollHandler : public pollHandler {
   public:
    using pollHandler::pollHandler;
    void run() override {}
  };

  // Creates the wake descriptor of the poll thread. Throws (and logs through
  // the cookie "zmqTransport: socket created failed: ...") when it cannot.
  zmqTransport(void* log_cookie, zmq::context_t* context);
  // Owners call stop first.
  ~zmqTransport();
  zmqTransport(const zmqTransport&) = delete;
  zmqTransport& operator=(const zmqTransport&) = delete;

  // Before start, or on the poll thread (from a task given to invoke); the
  // poll loop watches the new socket from its next round.
  void addPollHandler(std::shared_ptr<pollHandler> handler);
  void start();
  // Ends the poll thread and waits for it; not from the poll thread. A second
  // call returns at once. A stopped transport is not started again.
  void stop();
  // prefix followed by a new random UUID, e.g. "inproc://" + UUID.
  std::string uuidAddress(const std::string& prefix);

  // Runs the task on the poll thread and waits for it, so that it may use the
  // handlers' sockets; its exception is rethrown here. When the poll thread is
  // not running, or the caller is the poll thread, the task runs at once on
  // the calling thread.
  void invoke(const std::function<void()>& task);

  zmq::context_t* context() const { return context_; }
  void* logCookie() const { return log_cookie_; }

  // True on the poll thread itself, where the handlers' sockets may be used
  // directly.
  bool onPollThread() const;

 private:
  void pollThread();
  void runTasks();

  void* log_cookie_;
  zmq::context_t* context_;
  uuid uuid_;
  std::thread poll_thread_;
  std::list<std::shared_ptr<pollHandler>> poll_handlers_;
  // Set by stop, then the wake descriptor is signalled: the poll loop ends
  // at its next look. No control socket sits in the poll set, so that a pass
  // of the loop asks ZeroMQ about the handlers' sockets alone.
  std::atomic<bool> stopping_{false};
  long poll_timeout_ms_;
  bool handlers_changed_ = false;  // Poll thread, or before start.

  class WakeFd;
  std::unique_ptr<WakeFd> wake_;
  std::recursive_mutex task_mutex_;
  std::deque<std::packaged_task<void()>> tasks_;  // Guarded by task_mutex_.
  bool polling_ = false;                          // Guarded by task_mutex_.
  // Guarded by task_mutex_ for writing; set in start, before any caller can
  // ask onPollThread.
  std::thread::id poll_thread_id_;
};

}  // namespace vmark::lib
