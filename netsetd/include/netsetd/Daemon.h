#pragma once

// The daemon's process frame: logging, POSIX signals, the bus connection
// and provider, the start-up apply, the service manager's notifications, the
// main loop and the shutdown.
//
// POSIX signals reach the main loop through a pipe: the handler only writes
// the signal number, and the loop, between requests, prints the line, writes
// the settings dump (SIGUSR1) or quits (SIGINT, SIGTERM, SIGABRT). SIGCHLD
// reaps the DHCP clients that ended by themselves.

#include "netsetd/Apply.h"

namespace netsetd {

// The bus side the frame drives (the plain-function bindings of the
// networking interface in the program).
struct DaemonBus {
  // Connects to the system bus, hooked into the default main context; true
  // on success.
  bool (*connect)() = nullptr;
  void (*disconnect)() = nullptr;
  // Serves api_get and api_set as the interface's provider; true on success.
  bool (*register_provider)() = nullptr;
  // Where the change signals go.
  SignalEmitter emitter;
};

// Runs the daemon until a termination signal; the process's exit status
// (not 0 when the bus could not be reached: "ERRNO=5" has then been sent).
int netsetd_main(const DaemonBus& bus);

}  // namespace netsetd
