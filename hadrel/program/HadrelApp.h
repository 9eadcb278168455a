#pragma once

#include <memory>

#include "tavik/hadrel/EventMonitor.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::core {
class Logger;
}
namespace tavik::settings {
class LogManager;
}

namespace tavik::hadrel {

// The event monitor program: reads its settings ("Applications/hadrel*",
// "Events/*") from the settings server, configures and starts the monitor,
// and then waits on the main thread for control bytes that its signal
// handler writes into a private pipe: "R" (SIGHUP) reloads, "S" (SIGINT,
// SIGTERM) stops. SIGALRM is caught without action: sources send it to their
// own threads to interrupt a wait.
//
// One instance per process, confined to the main thread; the signal handler
// only writes its byte.
class HadrelApp {
 public:
  // Throws "unknown option" (after printing the usage) for any option, and
  // what the bus connection throws when the bus cannot be reached. A
  // configuration that fails to load is logged; the program runs on.
  HadrelApp(int argc, char** argv);
  ~HadrelApp();
  HadrelApp(const HadrelApp&) = delete;
  HadrelApp& operator=(const HadrelApp&) = delete;

  // The control loop; returns after a stop request. Throws "select failed"
  // when the wait fails.
  void Run();
  // Re-reads the settings and reconfigures the monitor; a failure derived
  // from std::exception is logged as "Error reloading, invalid
  // configuration: ..." and the monitor keeps what it holds.
  void Reload();
  // The body of the signal handler: safe in signal context.
  void OnSignal(int signal);

 private:
  tavik::core::Logger* logger_;
  tavik::settings::TavikSettingsClient settings_client_;
  tavik::settings::GroupNameCollection settings_groups_;
  // Declared after the client it uses, so that it also goes first when the
  // constructor throws.
  std::unique_ptr<tavik::settings::LogManager> log_manager_;
  EventMonitor monitor_;
  int control_read_ = -1;
  int control_write_ = -1;
};

}  // namespace tavik::hadrel
