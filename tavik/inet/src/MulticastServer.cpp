#include "tavik/inet/MulticastServer.h"

#include <algorithm>
#include <chrono>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {

MulticastServer::MulticastServer(const std::string& address, uint16_t port, unsigned buffer_size,
                                 unsigned options, unsigned attempts, const TimeSpan& first_delay,
                                 const TimeSpan& second_delay)
    : UdpServer(address, port, buffer_size, options),
      attempts_(attempts),
      first_delay_(first_delay),
      second_delay_(second_delay),
      logger_(core::Logger::GetLogger("MulticastServer")) {}

MulticastServer::~MulticastServer() {
  try {
    MulticastServer::Stop();
  } catch (...) {
  }
}

void MulticastServer::Start(IUdpBufferAccept* callback, unsigned stack_size, signed char priority) {
  if (callback == nullptr) {
    throw Exception(std::string("MulticastServer::Start(): pCallback was NULL"));
  }
  if (thread_) {
    throw Exception(std::string("MulticastServer::Start(): server is already running"));
  }
  callback_ = callback;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    keep_running_ = true;
  }
  try {
    thread_ = std::make_unique<Thread>("MulticastSocketThread", this, std::max(stack_size, 32768u),
                                       priority);
    thread_->Run();
  } catch (...) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    keep_running_ = false;
    thread_.reset();
    throw;
  }
}

bool MulticastServer::WaitUnlessStopped(int64_t milliseconds) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)),
                    [this] { return !keep_running_; });
  return keep_running_;
}

void MulticastServer::Run() {
  const unsigned attempts = attempts_ == 0 ? 1 : attempts_;
  const unsigned early = (attempts + 1) / 2;
  for (unsigned i = 0; i < attempts; ++i) {
    if (i > 0) {
      const TimeSpan& delay = i <= early ? first_delay_ : second_delay_;
      if (!WaitUnlessStopped(delay.WholeMilliseconds())) {
        return;
      }
    }
    try {
      auto socket = std::make_unique<UdpSocket>(address_.c_str(), port_, 1);
      for (const std::string& group : memberships_) {
        socket->AddMembership(group.c_str());
      }
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (!keep_running_) {
          return;
        }
        socket_ = std::move(socket);
        running_ = true;
      }
      FireOnStartEvents();
      ReceiveLoop();
      return;  // stopped
    } catch (const std::exception& e) {
      logger_->Error("Failed to start MulticastServer, reason: %s", e.what());
    } catch (...) {
      logger_->Error("Failed to start MulticastServer for unknown reason");
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    running_ = false;
    socket_.reset();
  }
  bool fire = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    fire = keep_running_;
  }
  if (fire) {
    FireOnErrorEvents();
  }
}

void MulticastServer::Stop() {
  bool was_receiving = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    keep_running_ = false;
    was_receiving = running_ && socket_;
    if (was_receiving) {
      running_ = false;
      socket_->CancelRecv();
    }
  }
  stop_cv_.notify_all();
  if (!thread_) {
    return;
  }
  const bool joinable = Thread::CurrentThread::ThreadPtr() != thread_.get();
  JoinThread();
  if (!was_receiving && joinable) {
    logger_->Error("Thread should have been stoped by now!");
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  socket_.reset();
}

void MulticastServer::AddOnStartDelegate(core::IVoidDelegate0* delegate) {
  on_start_.AddDelegate(delegate);
}

void MulticastServer::AddOnErrorDelegate(core::IVoidDelegate0* delegate) {
  on_error_.AddDelegate(delegate);
}

void MulticastServer::RemoveOnStartDelegate(void* target) {
  on_start_.RemoveDelegate(target);
}

void MulticastServer::RemoveOnErrorDelegate(void* target) {
  on_error_.RemoveDelegate(target);
}

void MulticastServer::FireOnStartEvents() const {
  on_start_.FireEvent();
}

void MulticastServer::FireOnErrorEvents() const {
  on_error_.FireEvent();
}

}  // namespace tavik::osa
