#include "HadrelApp.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/cmdline.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/LogManager.h"

namespace tavik::hadrel {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGALRM};

// The program defines no options.
const cmdline_option_t kOptions[] = {{0, nullptr, nullptr, 0}};

std::atomic<HadrelApp*> g_instance{nullptr};

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void HandleSignal(int signal) {
  const int saved = errno;
  if (HadrelApp* app = g_instance.load()) {
    app->OnSignal(signal);
  }
  errno = saved;
}

}  // namespace

HadrelApp::HadrelApp(int argc, char** argv)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      settings_client_(tavik::settings::TavikSettingsClient::kMultiThreaded),
      monitor_(&HandlerRegistry::Instance()) {
  try {
    log_manager_ =
        std::make_unique<tavik::settings::LogManager>(&settings_client_, "Applications/hadrel");
  } catch (const std::exception& e) {
    // Without the settings server yet: the next reload tries again.
    logger_->Warning("Logging not configured from settings: %s", e.what());
  }
  int option;
  while ((option = cmdline_getopt(argc, argv, kOptions)) >= 0) {
    if (option == '?') {
      cmdline_usage(kOptions, "cmdline", nullptr);
      throw tavik::osa::Exception("unknown option");
    }
  }
  settings_groups_.insert("Applications/hadrel*");
  settings_groups_.insert("Events/*");
  Reload();

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw tavik::osa::Exception("pipe failed");
  }
  control_read_ = fds[0];
  control_write_ = fds[1];
  fcntl(control_write_, F_SETFL, fcntl(control_write_, F_GETFL) | O_NONBLOCK);
  g_instance.store(this);

  struct sigaction action {};
  action.sa_handler = &HandleSignal;
  // One handler at a time: a control signal that arrives during another's
  // handler would otherwise run first and overtake its byte.
  action.sa_mask = ControlSignals();
  for (int signal : kSignals) {
    sigaction(signal, &action, nullptr);
  }
  sigset_t control = ControlSignals();
  pthread_sigmask(SIG_UNBLOCK, &control, nullptr);
}

HadrelApp::~HadrelApp() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) {
    // SIGALRM stays caught: the sources, stopped with the monitor below,
    // still send it to their threads.
    if (signal != SIGALRM) {
      sigaction(signal, &action, nullptr);
    }
  }
  g_instance.store(nullptr);
  if (control_read_ >= 0) {
    close(control_read_);
  }
  if (control_write_ >= 0) {
    close(control_write_);
  }
  log_manager_.reset();
}

void HadrelApp::OnSignal(int signal) {
  char byte = 0;
  if (signal == SIGHUP) {
    byte = 'R';
  } else if (signal == SIGINT || signal == SIGTERM) {
    byte = 'S';
  } else {
    return;
  }
  const ssize_t ignored = write(control_write_, &byte, 1);
  (void)ignored;
}

void HadrelApp::Reload() {
  try {
    if (log_manager_ == nullptr) {
      log_manager_ =
          std::make_unique<tavik::settings::LogManager>(&settings_client_, "Applications/hadrel");
    }
  } catch (const std::exception& e) {
    logger_->Warning("Logging not configured from settings: %s", e.what());
  }
  // The threads that the sources start must not take the control signals:
  // they are blocked here until the reload is done and then wait for the
  // main thread.
  sigset_t control = ControlSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &control, &previous);
  try {
    tavik::core::IniFile ini;
    settings_client_.GetSettings(settings_groups_, ini);
    monitor_.Configure(ini);
  } catch (const std::exception& e) {
    logger_->Error("Error reloading, invalid configuration: %s", e.what());
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw tavik::osa::Exception("invalid configuration");
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HadrelApp::Run() {
  try {
    logger_->Information("Dropping to run state");
    for (;;) {
      pollfd p{control_read_, POLLIN, 0};
      const int ready = poll(&p, 1, -1);
      if (ready == 0) {
        continue;
      }
      if (ready < 0) {
        if (errno == EINTR) {
          continue;
        }
        throw tavik::osa::Exception("select failed");
      }
      char byte = 0;
      if (read(control_read_, &byte, 1) != 1) {
        continue;
      }
      logger_->Information("got: '%c' (%d)", byte, byte);
      if (byte == 'R') {
        Reload();
        continue;
      }
      logger_->Information("shutting down event monitor");
      break;
    }
    logger_->Information("run complete");
  } catch (const std::exception& e) {
    logger_->Error("%s", e.what());
    throw;
  }
}

}  // namespace tavik::hadrel
