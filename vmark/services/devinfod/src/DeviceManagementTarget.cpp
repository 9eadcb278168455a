#include "DeviceManagementTarget.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

std::atomic<unsigned int> gRestartDelay{0};

}  // namespace

VmarkApiDeviceManagementTargetImpl::VmarkApiDeviceManagementTargetImpl(void* log_cookie)
    : VmarkApiDeviceManagementTargetImpl(log_cookie, devinfod::SystemHooks{}) {}

VmarkApiDeviceManagementTargetImpl::VmarkApiDeviceManagementTargetImpl(void* log_cookie,
                                                                       devinfod::SystemHooks hooks)
    : VmarkApiDeviceManagementTargetImplBase(log_cookie), hooks_(std::move(hooks)) {
  if (!hooks_.run_shell)
    hooks_.run_shell = [](const char* command) { return std::system(command); };
  if (!hooks_.sleep) {
    hooks_.sleep = [](unsigned int seconds) {
      // sleep(3) returns early when a signal arrives; finish the delay.
      while (seconds > 0)
        seconds = ::sleep(seconds);
    };
  }
  if (!hooks_.announce_restart)
    hooks_.announce_restart = [this](unsigned int seconds) { sendEventDeviceRestart(seconds); };
}

VmarkApiDeviceManagementTargetImpl::~VmarkApiDeviceManagementTargetImpl() = default;

unsigned int VmarkApiDeviceManagementTargetImpl::restartDelay() {
  return gRestartDelay.load();
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::validateFirmware(const char* package_version,
                                                                       const char* model_name,
                                                                       const char* hardware_family,
                                                                       const char* os,
                                                                       unsigned char* valid) {
  if (package_version == nullptr || model_name == nullptr || hardware_family == nullptr ||
      os == nullptr || valid == nullptr) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  *valid = 1;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::upgradeFirmware(const char* location_URI) {
  return location_URI == nullptr ? VMARK_CORE_STATUS_INVALID_PARAMS : VMARK_CORE_STATUS_NO_ERROR;
}

void VmarkApiDeviceManagementTargetImpl::restarter(const devinfod::SystemHooks& hooks) {
  hooks.sleep(gRestartDelay.load());
  const int status = hooks.run_shell(kRestartCommand);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    hooks.sleep(kFallbackDelay);
    hooks.run_shell(kFallbackRestartCommand);
  }
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::reboot(unsigned int seconds_to_wait) {
  const unsigned int delay = std::max(seconds_to_wait, kMinimumRestartDelay);
  gRestartDelay.store(delay);
  hooks_.announce_restart(delay);
  // Detached: the restart must happen even when this object is gone, and a
  // joinable thread replaced or destroyed would end the process. The copy of
  // the hooks keeps them alive for the thread.
  devinfod::SystemHooks hooks = hooks_;
  hooks.announce_restart = nullptr;
  try {
    std::thread([hooks] { restarter(hooks); }).detach();
  } catch (const std::system_error&) {
    restarter(hooks);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::restoreFactoryDefaults(
    unsigned char /*perform_full_restore*/) {
  hooks_.run_shell(kFactoryDefaultCommand);
  log(VMARK_CORE_LOG_PRIORITY_DEBUG,
      "Started process of restoring factory defaults. A reboot will complete the process.");
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::answerText(char** output, const char* text) {
  if (output == nullptr || *output != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  *output = ::strdup(text);
  if (*output == nullptr)
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::getSystemLogs(char** filename) {
  if (filename == nullptr || *filename != nullptr)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  hooks_.run_shell(kBugReportCommand);
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Finished running bugreport.");
  const vmark_core_status status = answerText(filename, kBugReportPath);
  if (status == VMARK_CORE_STATUS_NO_ERROR)
    log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Duplicated path for return = \"%s\".", *filename);
  return status;
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::backup(char** filename) {
  return answerText(filename, "backup");
}

vmark_core_status VmarkApiDeviceManagementTargetImpl::restoreFromBackup(const char* filename) {
  return filename == nullptr ? VMARK_CORE_STATUS_INVALID_PARAMS : VMARK_CORE_STATUS_NO_ERROR;
}
