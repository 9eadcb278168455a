// vmark-broker: runs the IPC broker on its ipc endpoints under /tmp/sockets
// until SIGINT or SIGTERM, reporting readiness over the systemd notify
// protocol.

#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "vmark/core/IpcBroker.h"

int main() {
  // Block the stop signals before any thread exists, so that every thread
  // inherits the mask and only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The broker's ipc endpoints live here; on the camera the directory comes
  // with the system, on a PC the host makes it.
  if (::mkdir("/tmp/sockets", 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vmark-broker: cannot create /tmp/sockets: %s\n", std::strerror(errno));
    return 1;
  }

  try {
    vmark::core::IpcBroker::Instance()->Run(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nvmark-broker: start failed: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "vmark-broker: initiators on %s, events on %s, targets on %s\n",
               vmark::core::kInitRouterIpc, vmark::core::kInitPubIpc, vmark::core::kTargRouterIpc);
  sd_notify(0, "READY=1");

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  sd_notify(0, "STOPPING=1");
  vmark::core::IpcBroker::Destroy();
  return 0;
}
