#include "vcp2/peripheral/fdWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace vmark::lib {

fdWatch::fdWatch(int fd, bool priority, void (*callback)(void*), void* context)
    : _fd(fd),
      _epollFd(-1),
      _events{},
      _priority(priority),
      _callback(callback),
      _context(context),
      _selfPipe{-1, -1} {
  if (::pipe2(_selfPipe, O_CLOEXEC) != 0) {
    _selfPipe[0] = _selfPipe[1] = -1;
    throw std::runtime_error("pipe failed");
  }
  _epollFd = ::epoll_create(2);
  if (_epollFd < 0) {
    ::close(_selfPipe[0]);
    ::close(_selfPipe[1]);
    throw std::runtime_error("epoll_create failed");
  }
  _events[0].events = _priority ? EPOLLPRI : EPOLLIN;
  _events[0].data.fd = _fd;
  if (::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _fd, &_events[0]) != 0) {
    ::close(_epollFd);
    ::close(_selfPipe[0]);
    ::close(_selfPipe[1]);
    throw std::runtime_error("epoll_ctl _fd failed");
  }
  _events[1].events = EPOLLIN;
  _events[1].data.fd = _selfPipe[0];
  if (::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _selfPipe[0], &_events[1]) != 0) {
    ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, _fd, &_events[0]);
    ::close(_epollFd);
    ::close(_selfPipe[0]);
    ::close(_selfPipe[1]);
    throw std::runtime_error("epoll_ctl _selfPipe[0] failed");
  }
  _thread = std::thread([this] { pollThread(); });
}

fdWatch::~fdWatch() {
  stop();
  ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, _fd, &_events[0]);
  ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, _selfPipe[0], &_events[1]);
  ::close(_epollFd);
  ::close(_selfPipe[0]);
  ::close(_selfPipe[1]);
}

void fdWatch::stop() {
  if (_selfPipe[1] < 0) {
    return;
  }
  const char byte = '0';
  (void)!::write(_selfPipe[1], &byte, 1);
  if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
    _thread.join();
  }
}

void fdWatch::pollThread() {
  for (;;) {
    struct epoll_event ready[2];
    const int count = ::epoll_wait(_epollFd, ready, 2, -1);
    if (count < 1) {
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == _selfPipe[0]) {
        return;
      }
      if (ready[i].data.fd == _fd && _callback != nullptr) {
        _callback(_context);
      }
    }
  }
}

}  // namespace vmark::lib
