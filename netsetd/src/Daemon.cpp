#include "netsetd/Daemon.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "netsetd/Command.h"
#include "netsetd/Dhcp.h"
#include "netsetd/Log.h"
#include "vmark/core/Logging.h"

namespace netsetd {
namespace {

int g_signal_pipe[2] = {-1, -1};

void OnPosixSignal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // Nothing else is safe here; a full pipe only loses a repeated signal.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

gboolean OnSignalPipe(gint fd, GIOCondition, gpointer data) {
  auto* loop = static_cast<GMainLoop*>(data);
  unsigned char bytes[16];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    if (bytes[i] == SIGCHLD) {
      // A DHCP client that ended by itself leaves no zombie behind.
      reap_children();
      continue;
    }
    std::printf("Netsetd (Networking Configuration) - Received signal %d\n", bytes[i]);
    std::fflush(stdout);
    if (bytes[i] == SIGUSR1) {
      write_settings_dump();
    } else {
      g_main_loop_quit(loop);
    }
  }
  return G_SOURCE_CONTINUE;
}

bool InstallSignals() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnPosixSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGABRT, SIGUSR1}) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return false;
    }
  }
  // Ended children are frequent: calls it interrupts are restarted.
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  return ::sigaction(SIGCHLD, &action, nullptr) == 0;
}

}  // namespace

int netsetd_main(const DaemonBus& bus) {
  void* cookie = nullptr;
  vmark_core_logging_init("NETSETD", &cookie);
  netsetd_set_log_cookie(cookie);

  if (!InstallSignals()) {
    netsetd_log(kLogCritical, "%s:%d: Could not install the signal handlers", __func__, __LINE__);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  guint pipe_source = 0;
  if (g_signal_pipe[0] >= 0) {
    pipe_source = g_unix_fd_add(g_signal_pipe[0], G_IO_IN, OnSignalPipe, loop);
  }

  if (bus.connect == nullptr || !bus.connect()) {
    netsetd_log(kLogCritical, "%s:%d: Could not connect to message bus.", __func__, __LINE__);
    sd_notify(0, "ERRNO=5");
    // Not 0: the service manager must see that the daemon did not start.
    if (pipe_source != 0) {
      g_source_remove(pipe_source);
    }
    g_main_loop_unref(loop);
    netsetd_set_log_cookie(nullptr);
    vmark_core_logging_deinit(cookie);
    return 1;
  }
  if (bus.register_provider == nullptr || !bus.register_provider()) {
    netsetd_log(kLogCritical, "%s:%d: Could not register messagebus provider functions", __func__,
                __LINE__);
  }

  reset_address_state();
  set_signal_emitter(bus.emitter);
  GSource* signals = signal_source_new(pending_signals());
  g_source_attach(signals, nullptr);

  if (!apply_settings(APPLY_ALL, false)) {
    netsetd_log(kLogCritical, "%s:%d: Failure in trying to apply all settings on startup",
                __func__, __LINE__);
    sd_notify(0, "ERRNO=5");
  }
  sd_notify(0, "READY=1");

  g_main_loop_run(loop);

  g_source_destroy(signals);
  g_source_unref(signals);
  if (bus.disconnect != nullptr) {
    bus.disconnect();
  }
  stop_any_dhcpv4();
  stop_any_dhcpv6();
  reset_address_state();
  set_signal_emitter({});
  if (pipe_source != 0) {
    g_source_remove(pipe_source);
  }
  g_main_loop_unref(loop);
  netsetd_set_log_cookie(nullptr);
  vmark_core_logging_deinit(cookie);
  return 0;
}

}  // namespace netsetd
