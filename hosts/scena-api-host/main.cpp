// scena-api-host: the VideoAnalytics service's host. Runs the service of
// libscena-api on the main thread; a thread of its own waits for SIGTERM or
// SIGINT and asks the service to stop. Reports "READY=1" over the systemd
// notify protocol once the service's socket accepts connections, and
// "ERRNO=5" when the service ends without being asked (its socket could not
// be bound) or cannot start; exits 0 after a signal, 1 otherwise.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "VantrelAnalyticsApi.h"

namespace {

constexpr const char* kSocketPath = "/tmp/sockets/sorvik-server";

// Whether a connection to the service's socket is accepted; the connection
// is closed at once (the service reads end of input and answers nothing).
bool Accepts() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kSocketPath, sizeof address.sun_path - 1);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Announces readiness once the socket accepts; gives up when the service
// has ended.
class ReadinessProbe {
 public:
  ReadinessProbe() : thread_([this] { Run(); }) {}
  ~ReadinessProbe() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (Accepts()) {
        sd_notify(0, "READY=1");
        return;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;  // Guarded by mutex_.
  std::thread thread_;
};

}  // namespace

int main() {
  // Before any thread starts, so that only the waiter below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::atomic<bool> signalled{false};
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
    if (ended)
      return;
    signalled = true;
    ShutdownVantrelAnalyticsApi();
  });

  bool started = true;
  {
    ReadinessProbe probe;
    try {
      StartVantrelAnalyticsApi();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scena-api-host: %s\n", e.what());
      started = false;
    } catch (...) {
      std::fprintf(stderr, "scena-api-host: the service could not start\n");
      started = false;
    }
  }
  const bool asked = signalled;
  if (!asked) {
    // Wakes the waiter, which then leaves the service alone.
    ended = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();
  if (asked && started)
    return 0;
  sd_notifyf(0, "ERRNO=%d", EIO);
  return 1;
}
