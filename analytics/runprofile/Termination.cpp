#include "Termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "analytics/Mutex.h"

namespace analytics_test {
namespace {

// Process-wide; made on first use, never destroyed (a handler may run while
// the process ends).
struct TerminationImpl {
  TerminationImpl() {
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipe[0] = pipe[1] = -1;
    }
  }
  struct sigaction prevSIGINTHandler {};
  struct sigaction prevSIGUSR2MHandler {};
  bool m_terminate = false;  // Guarded by m_mutex.
  analytics::Mutex m_mutex{true};
  int pipe[2];
};

TerminationImpl& Impl() {
  static TerminationImpl* impl = new TerminationImpl();
  return *impl;
}

// Whatever pipe the handler sees: set before the handlers are installed.
int g_wakeFd = -1;

void SignalHandler(int) {
  const int saved = errno;
  if (g_wakeFd >= 0) {
    const char byte = 1;
    // Non-blocking: a full pipe already holds a request.
    [[maybe_unused]] ssize_t n = ::write(g_wakeFd, &byte, 1);
  }
  errno = saved;
}

void Install(int signal, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = SignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, previous);
}

}  // namespace

Termination::Termination() {
  TerminationImpl& impl = Impl();
  static std::once_flag installed;
  std::call_once(installed, [&impl] {
    g_wakeFd = impl.pipe[1];
    Install(SIGINT, &impl.prevSIGINTHandler);
    Install(SIGUSR2, &impl.prevSIGUSR2MHandler);
  });
}

Termination::~Termination() = default;

void Termination::Wait() const {
  TerminationImpl& impl = Impl();
  for (;;) {
    {
      analytics::AutoLock<analytics::Mutex> lock(impl.m_mutex, true);
      if (impl.m_terminate) {
        return;
      }
    }
    pollfd fd{impl.pipe[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, -1);
    if (ready < 0 && errno != EINTR) {
      return;  // no way to wait: end rather than hang
    }
    char byte;
    if (ready > 0 && ::read(impl.pipe[0], &byte, 1) == 1) {
      analytics::AutoLock<analytics::Mutex> lock(impl.m_mutex, true);
      impl.m_terminate = true;
    }
  }
}

void Termination::SignalToTerminate() const {
  TerminationImpl& impl = Impl();
  {
    analytics::AutoLock<analytics::Mutex> lock(impl.m_mutex, true);
    impl.m_terminate = true;
  }
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(impl.pipe[1], &byte, 1);
}

}  // namespace analytics_test
