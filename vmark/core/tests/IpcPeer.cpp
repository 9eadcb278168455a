// A peer process for the cross-process IPC tests.
//
//   vmark-ipc-peer broker                  runs the broker on its ipc endpoints
//   vmark-ipc-peer target <cat> <id>       serves cat/id: answers every command
//                                          with its own payload and publishes
//                                          the payload as an event
//
// Prints "ready" once serving and runs until its standard input closes.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "vmark/core/Ipc.h"
#include "vmark/core/IpcBroker.h"

namespace {

void Echo(char** address, char** uuid, char** payload, void* context) {
  vmark_core_ipc_target_response_send(context, *address, *uuid, *payload);
  vmark_core_ipc_target_event_send(context, *payload);
  std::free(*address);
  std::free(*uuid);
  std::free(*payload);
}

void WaitForEndOfInput() {
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "broker") {
    ::mkdir("/tmp/sockets", 0755);
    try {
      vmark::core::IpcBroker::Instance()->Run(false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "broker: %s\n", e.what());
      return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    WaitForEndOfInput();
    vmark::core::IpcBroker::Destroy();
    return 0;
  }
  if (mode == "target" && argc == 4) {
    void* target = nullptr;
    if (vmark_core_ipc_target_init(nullptr, nullptr, argv[2], argv[3], &target) != 0 ||
        vmark_core_ipc_target_command_receive_callback(target, Echo, target) != 0) {
      std::fprintf(stderr, "target: cannot serve %s/%s\n", argv[2], argv[3]);
      return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    WaitForEndOfInput();
    vmark_core_ipc_deinit(target);
    return 0;
  }
  std::fprintf(stderr, "usage: %s broker | target <category> <identifier>\n", argv[0]);
  return 2;
}
