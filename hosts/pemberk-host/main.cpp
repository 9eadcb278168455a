// pemberk-host: runs the pipelines of one pipeline description until they
// end or SIGINT/SIGTERM arrives, reporting readiness and start failures over
// the systemd notify protocol.
//
//   pemberk-host [--recording-root <dir>] <description.ini>
//
// The recording catalogue starts before the pipelines, on the storage root
// given (default "/media/sd/"); when it cannot start, the host logs why and
// runs with recording disabled.
//
// Exit status 0 after a signal or when every pipeline ran out of data; 1
// when the start failed (the error on standard error, "ERRNO=<n>" to the
// service manager) or a pipeline failed (its text on standard error).

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "tavik/core/IniFile.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/RecordingManager.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/core/Settings.h"

namespace {

constexpr const char* kStoreName = "pemberk";
constexpr const char* kLoggingGroup = "Applications/pemberk";

int FailStart(const std::string& what, int error_number) {
  std::fprintf(stderr, "pemberk-host: %s\n", what.c_str());
  sd_notifyf(0, "ERRNO=%d", error_number);
  return 1;
}

// The process's typed settings store, open for the object's lifetime.
class SettingsStore {
 public:
  SettingsStore() : status_(vmark_core_settings_init(kStoreName)) {}
  ~SettingsStore() {
    if (status_ == 0) {
      vmark_core_settings_deinit();
    }
  }
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string description_path;
  std::string recording_root;
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--recording-root" && i + 1 < argc) {
      recording_root = argv[++i];
    } else if (description_path.empty() && !argument.empty() && argument[0] != '-') {
      description_path = argument;
    } else {
      usage_error = true;
    }
  }
  if (usage_error || description_path.empty()) {
    std::fprintf(stderr, "usage: pemberk-host [--recording-root <dir>] <description.ini>\n");
    return 1;
  }

  // Block the stop signals before any thread exists, so that every thread
  // inherits the mask and only sigwait below sees them. SIGUSR1 is the
  // waiting thread's word that every pipeline has ended.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  SettingsStore store;
  if (store.status() != 0) {
    return FailStart("cannot open the settings store " + std::string(kStoreName) + " (status " +
                         std::to_string(store.status()) + ")",
                     EIO);
  }

  if (!recording_root.empty()) {
    tavik::pemberk::RecordingManager::setRecordingRootPath(recording_root);
  }
  // The catalogue, stopped when main returns, after the pipelines are gone.
  struct Recording {
    Recording() = default;
    void Start() {
      started = true;
      try {
        tavik::pemberk::RecordingManager::init();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "pemberk-host: recording disabled: %s\n", e.what());
      }
    }
    ~Recording() {
      if (started) {
        tavik::pemberk::RecordingManager::deinit();
      }
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    bool started = false;
  } recording;

  tavik::core::IniFile description;
  std::unique_ptr<tavik::settings::TavikSettingsClient> settings;
  std::unique_ptr<tavik::settings::LogManager> logging;
  std::unique_ptr<tavik::pemberk::PipelineManager> manager;
  try {
    description.Load(description_path.c_str());
  } catch (const std::exception& e) {
    return FailStart(e.what(), ENOENT);
  }
  recording.Start();
  try {
    settings = std::make_unique<tavik::settings::TavikSettingsClient>(
        tavik::settings::TavikSettingsClient::kMultiThreaded);
    logging = std::make_unique<tavik::settings::LogManager>(settings.get(), kLoggingGroup);
    manager = std::make_unique<tavik::pemberk::PipelineManager>();
    manager->LoadFromIniFile(description);
    manager->PipelinesConstructed();
    manager->Start();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    manager.reset();
    return FailStart(text, EINVAL);
  }
  sd_notify(0, "READY=1");

  std::string failure;
  const pthread_t main_thread = pthread_self();
  std::thread waiter([&] {
    try {
      manager->WaitForFinish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    pthread_kill(main_thread, SIGUSR1);
  });
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  if (signal_number != SIGUSR1) {
    sd_notify(0, "STOPPING=1");
    manager->SignalShutdown();
  }
  waiter.join();
  // The waiter's own word may still be pending after a stop signal; it is
  // blocked and dies with the process.
  manager.reset();
  logging.reset();
  settings.reset();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}
