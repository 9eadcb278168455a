#include "vmark/core/ZmqTransport.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vmark::lib {

namespace {

// One second: an idle transport wakes once a second.
constexpr long kPollTimeoutMs = 1000;

}  // namespace

// Wakes the poll thread for posted tasks; an eventfd sits in the poll set
// beside the sockets, so any thread may signal it.
class zmqTransport::WakeFd {
 public:
  WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
      throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
  }
  ~WakeFd() { ::close(fd_); }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int fd() const { return fd_; }
  void Signal() {
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void Drain() {
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

 private:
  int fd_;
};

std::shared_ptr<zmq::socket_t> createIpcSocket(zmq::context_t& context, zmq::socket_type type) {
  auto socket = std::make_shared<zmq::socket_t>(context, type);
  socket->set(zmq::sockopt::linger, 0);
  socket->set(zmq::sockopt::sndhwm, kIpcHighWaterMark);
  socket->set(zmq::sockopt::rcvhwm, kIpcHighWaterMark);
  return socket;
}

void zmqTransport::forwardPollHandler::run() {
  // Raw parts, so that the message goes on exactly as it came.
  while (true) {
    zmq::message_t part;
    if (!socket_->recv(part, zmq::recv_flags::none))
      return;
    const bool more = part.more();
    forward_->send(part, more ? zmq::send_flags::sndmore : zmq::send_flags::none);
    if (!more)
      return;
  }
}

zmqTransport::zmqTransport(void* log_cookie, zmq::context_t* context)
    : log_cookie_(log_cookie), context_(context), poll_timeout_ms_(kPollTimeoutMs) {
  try {
    wake_ = std::make_unique<WakeFd>();
  } catch (const std::exception& e) {
    vmark_core_logging_log(log_cookie_, VMARK_CORE_LOG_PRIORITY_ERR,
                           "%s: socket created failed: %s", "zmqTransport", e.what());
    throw;
  }
}

zmqTransport::~zmqTransport() {
  // Owners stop the thread first; joining here keeps a forgotten stop from
  // terminating the process.
  if (poll_thread_.joinable())
    stop();
}

void zmqTransport::addPollHandler(std::shared_ptr<pollHandler> handler) {
  poll_handlers_.push_back(std::move(handler));
  handlers_changed_ = true;
}

void zmqTransport::start() {
  std::lock_guard<std::recursive_mutex> lock(task_mutex_);
  if (poll_thread_.joinable() || stopping_.load())
    return;
  polling_ = true;
  poll_thread_ = std::thread(&zmqTransport::pollThread, this);
  poll_thread_id_ = poll_thread_.get_id();
}

void zmqTransport::stop() {
  if (!poll_thread_.joinable())
    return;
  stopping_.store(true);
  wake_->Signal();
  poll_thread_.join();
}

bool zmqTransport::onPollThread() const {
  return poll_thread_id_ == std::this_thread::get_id();
}

std::string zmqTransport::uuidAddress(const std::string& prefix) {
  return prefix + uuid_.getUuid();
}

void zmqTransport::invoke(const std::function<void()>& task) {
  std::packaged_task<void()> packaged(task);
  std::future<void> result = packaged.get_future();
  {
    std::unique_lock<std::recursive_mutex> lock(task_mutex_);
    if (polling_ && std::this_thread::get_id() != poll_thread_id_) {
      tasks_.push_back(std::move(packaged));
      lock.unlock();
      wake_->Signal();
      result.get();
      return;
    }
    // No poll thread uses the sockets now; holding the lock keeps it so
    // until the task is done.
    packaged();
  }
  result.get();
}

void zmqTransport::runTasks() {
  std::deque<std::packaged_task<void()>> tasks;
  {
    std::lock_guard<std::recursive_mutex> lock(task_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks)
    task();  // a task's exception goes to its caller
}

void zmqTransport::pollThread() {
  // start holds the lock until it has recorded this thread's id: no handler
  // asks onPollThread before the id is there.
  { std::lock_guard<std::recursive_mutex> started(task_mutex_); }
  std::vector<zmq::pollitem_t> items;
  std::vector<pollHandler*> handlers;
  const auto build = [&] {
    items.clear();
    handlers.clear();
    try {
      for (const auto& handler : poll_handlers_) {
        if (handler->pollFd() >= 0)
          items.push_back({nullptr, handler->pollFd(), ZMQ_POLLIN, 0});
        else
          items.push_back({handler->pollSocket().handle(), 0, ZMQ_POLLIN, 0});
        handlers.push_back(handler.get());
      }
      items.push_back({nullptr, wake_->fd(), ZMQ_POLLIN, 0});
    } catch (const std::exception& e) {
      vmark_core_logging_log(log_cookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: new array failed: %s",
                             "pollThread", e.what());
      items.clear();
    }
    handlers_changed_ = false;
  };
  build();

  while (!items.empty() && !stopping_.load()) {
    try {
      const int ready =
          zmq::poll(items.data(), items.size(), std::chrono::milliseconds(poll_timeout_ms_));
      if (ready <= 0)
        continue;
      if (items.back().revents & ZMQ_POLLIN) {
        wake_->Drain();
        runTasks();
        if (handlers_changed_)
          build();
        // A task may have taken messages off the handlers' sockets: what the
        // poll reported is stale now, and a handler called on an emptied
        // socket would block in its receive.
        continue;
      }
      for (std::size_t i = 0; i < handlers.size(); ++i) {
        if (items[i].revents & ZMQ_POLLIN)
          handlers[i]->run();
      }
    } catch (const zmq::error_t& e) {
      vmark_core_logging_log(log_cookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: poll failed: %s",
                             "pollThread", e.what());
    } catch (const std::exception& e) {
      // Handlers catch their own failures; this keeps a stray one from
      // ending the thread.
      vmark_core_logging_log(log_cookie_, VMARK_CORE_LOG_PRIORITY_ERR, "%s: poll failed: %s",
                             "pollThread", e.what());
    }
  }

  // Tasks posted while the loop ended run here, still on the sockets' thread
  // and under the lock, so that no caller runs one of its own meanwhile.
  std::lock_guard<std::recursive_mutex> lock(task_mutex_);
  runTasks();
  polling_ = false;
}

}  // namespace vmark::lib
