// recsearchd: serves recording_search (searches of the recorded history run
// as concurrent jobs) through the IPC broker until SIGHUP, SIGINT or SIGTERM;
// reports readiness over the systemd notify protocol.

#include <errno.h>
#include <semaphore.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "RecordingSearchTargetImpl.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Settings.h"
#include "vmark/core/Status.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace {

std::shared_ptr<RecordingSearchTargetImpl> gTarget;
sem_t gStop;

// Only wakes the stopper thread: sem_post is safe in a signal handler, while
// stopping the event loop takes the queue's mutex.
void OnStopSignal(int) {
  sem_post(&gStop);
}

class SignalActions {
 public:
  SignalActions() {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &stop, &saved_[0]);
    sigaction(SIGINT, &stop, &saved_[1]);
    sigaction(SIGTERM, &stop, &saved_[2]);
    sigaction(SIGPIPE, &ignore, &saved_[3]);
  }
  ~SignalActions() {
    sigaction(SIGHUP, &saved_[0], nullptr);
    sigaction(SIGINT, &saved_[1], nullptr);
    sigaction(SIGTERM, &saved_[2], nullptr);
    sigaction(SIGPIPE, &saved_[3], nullptr);
  }
  SignalActions(const SignalActions&) = delete;
  SignalActions& operator=(const SignalActions&) = delete;

 private:
  struct sigaction saved_[4]{};
};

}  // namespace

int main() {
  sem_init(&gStop, 0, 0);
  void* logCookie = nullptr;
  int exit_code = 0;
  try {
    VMARK_API_CHECKED_CALL(vmark_core_init());
    VMARK_API_CHECKED_CALL(vmark_core_logging_init("RECORDING_SEARCH", &logCookie));
    VMARK_API_CHECKED_CALL(vmark_core_settings_init("recording_search"));
    gTarget = std::make_shared<RecordingSearchTargetImpl>(logCookie);
    auto runner = std::make_unique<VmarkApiRecordingSearchTargetRun>("recording_search",
                                                                     logCookie, gTarget);
    {
      SignalActions actions;
      std::thread stopper([] {
        while (sem_wait(&gStop) != 0 && errno == EINTR) {
        }
        gTarget->stopProcessEvents();
      });
      sd_notify(0, "READY=1");
      gTarget->processEventLoop();
      // The loop only returns once stopped, so the stopper has finished.
      stopper.join();
      gTarget->endAllSearchJobs();
    }
    runner.reset();
  } catch (const std::exception& e) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR, "%s", e.what());
    std::fprintf(stderr, "ERROR: recording_search caught exception: %s\n", e.what());
    sd_notify(0, "ERRNO=5");
    exit_code = 1;
  } catch (...) {
    vmark_core_logging_log(logCookie, VMARK_CORE_LOG_PRIORITY_ERR,
                           "Unknown exception caught in main!");
    std::fprintf(stderr, "ERROR: recording_search caught unknown exception: \n");
    sd_notify(0, "ERRNO=5");
    exit_code = 1;
  }
  gTarget.reset();
  vmark_core_settings_deinit();
  vmark_core_logging_deinit(logCookie);
  vmark_core_deinit();
  sem_destroy(&gStop);
  return exit_code;
}
