#include "tavik/gatrol/server/GatrolServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "tavik/core/Logger.h"
#include "tavik/gatrol/server/GatrolDbusServer.h"
#include "tavik/gatrol/server/ServerEnv.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::server {

namespace {

// Write end of the stop pipe, for the signal handler.
volatile sig_atomic_t g_stop_fd = -1;

void OnStopSignal(int) {
  const int fd = g_stop_fd;
  if (fd >= 0) {
    // A full pipe drops the write; one "exit" already waits there.
    const int saved = errno;
    [[maybe_unused]] ssize_t ignored = ::write(fd, "exit", 4);
    errno = saved;
  }
}

// Sets SIGINT and SIGTERM back to their default action and closes the pipe
// on every way out of Run.
class StopPipe {
 public:
  StopPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      throw tavik::osa::Exception("pipe failed");
    }
    ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    g_stop_fd = fds_[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
  ~StopPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    g_stop_fd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;
  int read_fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace

GatrolServer::GatrolServer(ServerEnv& env)
    : env_(env), logger_(tavik::core::Logger::GetLogger("GatrolServer")) {}

void GatrolServer::Run() {
  StopPipe stop;
  auto bus_server =
      std::make_unique<GatrolDbusServer>(env_.GetMsgBus(), env_.GetSecurityProvider());
  logger_->Information("Releasing daemon parent");
  env_.ReleaseParent();
  try {
    // Ends when a stop signal made the pipe readable or select failed
    // (an interruption included); the pipe is never read.
    int ready = 0;
    do {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(stop.read_fd(), &readable);
      ready = ::select(stop.read_fd() + 1, &readable, nullptr, nullptr, nullptr);
    } while (ready == 0);
  } catch (...) {
    logger_->Error("Caught exception in main loop");
    bus_server.reset();
    throw;
  }
  logger_->Information("Main loop exiting normally");
  logger_->Information("Server Stopped");
  bus_server.reset();
}

}  // namespace tavik::gatrol::server
