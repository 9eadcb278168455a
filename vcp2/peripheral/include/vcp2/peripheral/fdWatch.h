#pragma once

// A thread that waits on one descriptor and calls a callback whenever it is
// ready (input, or priority data when asked), until stopped through a
// self-pipe. Level-triggered: a callback that does not consume the readiness
// is called again at once.
//
// The callback runs on the watch thread. stop() and the destructor may be
// called from any other thread (never from the callback); the watched
// descriptor stays the caller's.

#include <sys/epoll.h>

#include <thread>

namespace vmark::lib {

class fdWatch {
 public:
  // Throws std::runtime_error with "pipe failed", "epoll_create failed",
  // "epoll_ctl _fd failed" or "epoll_ctl _selfPipe[0] failed".
  fdWatch(int fd, bool priority, void (*callback)(void*), void* context);
  // Stops the watch, then releases the epoll set and the self-pipe.
  ~fdWatch();
  fdWatch(const fdWatch&) = delete;
  fdWatch& operator=(const fdWatch&) = delete;

  // Wakes the thread through the self-pipe and joins it; later calls only
  // write another byte.
  void stop();

 private:
  void pollThread();

  int _fd;
  int _epollFd;
  struct epoll_event _events[2];
  bool _priority;
  void (*_callback)(void*);
  void* _context;
  int _selfPipe[2];
  std::thread _thread;
};

}  // namespace vmark::lib
