#include "RtcpReactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vmark::rtp {

std::shared_ptr<RtcpReactor> RtcpReactor::Get() {
  static std::mutex mutex;
  static std::weak_ptr<RtcpReactor> current;
  std::lock_guard<std::mutex> lock(mutex);
  auto reactor = current.lock();
  if (!reactor) {
    reactor = std::make_shared<RtcpReactor>();
    current = reactor;
  }
  return reactor;
}

RtcpReactor::RtcpReactor() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "epoll_create1");
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    const int error = errno;
    close(epoll_fd_);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event);
  thread_ = std::thread([this] { Run(); });
}

RtcpReactor::~RtcpReactor() {
  const std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) < 0) {
    // The counter cannot overflow with one write; nothing else can fail here.
  }
  if (thread_.joinable())
    thread_.join();
  close(wake_fd_);
  close(epoll_fd_);
}

std::uint64_t RtcpReactor::Add(int fd, Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = next_id_++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
  callbacks_.emplace(id, std::make_pair(fd, std::move(callback)));
  return id;
}

void RtcpReactor::Remove(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = callbacks_.find(id);
    if (it == callbacks_.end())
      return;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.first, nullptr);
    callbacks_.erase(it);
  }
  if (std::this_thread::get_id() != thread_.get_id()) {
    // Wait for a callback that may be running for this registration.
    std::lock_guard<std::mutex> wait(dispatch_mutex_);
  }
}

void RtcpReactor::Run() {
  epoll_event events[16];
  for (;;) {
    const int n = epoll_wait(epoll_fd_, events, 16, -1);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == 0)
        return;
      std::lock_guard<std::mutex> dispatch(dispatch_mutex_);
      Callback callback;
      int fd = -1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = callbacks_.find(events[i].data.u64);
        if (it == callbacks_.end())
          continue;
        fd = it->second.first;
        callback = it->second.second;
      }
      try {
        callback(fd);
      } catch (...) {
        // A failing reader must not end the thread every sender shares.
      }
    }
  }
}

}  // namespace vmark::rtp
