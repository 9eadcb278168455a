// hadrel: the event monitor daemon. Takes no options and does not fork;
// reports "READY=1" to the service manager after its first configuration
// (also when that failed) and "ERRNO=5" when it cannot start.

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "HadrelApp.h"
#include "tavik/core/Logger.h"

int main(int argc, char** argv) {
  // The control signals reach the main thread only, in the order sent: every
  // thread started from here on inherits them blocked, and the application
  // unblocks them on this thread once its handler is in place.
  sigset_t control;
  sigemptyset(&control);
  sigaddset(&control, SIGHUP);
  sigaddset(&control, SIGINT);
  sigaddset(&control, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &control, nullptr);
  try {
    auto app = std::make_unique<tavik::hadrel::HadrelApp>(argc, argv);
    sd_notify(0, "READY=1");
    app->Run();
    app.reset();
    tavik::core::Logger::Shutdown();
    return 0;
  } catch (const std::exception& e) {
    tavik::core::Logger::GetLogger("hadrel")->Warning("Error hadrel Main: %s", e.what());
    std::fprintf(stderr, "Error hadrel Main: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Error hadrel Main: unknown exception, doh!\n");
  }
  sd_notify(0, "ERRNO=5");
  return 1;
}
