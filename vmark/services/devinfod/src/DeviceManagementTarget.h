#pragma once

#include <functional>
#include <string>

#include "vmark/interfaces/device_management_target.h"

namespace devinfod {

// What the management side does outside the process; the defaults are the
// real ones.
struct SystemHooks {
  // Runs a command through the shell and gives its wait status, as system(3).
  std::function<int(const char* command)> run_shell;
  // Sleeps whole seconds.
  std::function<void(unsigned int seconds)> sleep;
  // Announces a restart; by default the target's device_restart event.
  std::function<void(unsigned int seconds)> announce_restart;
};

}  // namespace devinfod

// Serves device_management: restart after a delay, factory default, the
// system log archive, and the firmware and backup calls (mostly stubs).
//
// Methods run on the target's poll thread. Each reboot starts a detached
// restarter thread that outlives this object; the restart delay is one
// process-wide value shared with those threads.
class VmarkApiDeviceManagementTargetImpl : public VmarkApiDeviceManagementTargetImplBase {
 public:
  static constexpr unsigned int kMinimumRestartDelay = 3;
  static constexpr unsigned int kFallbackDelay = 300;
  static constexpr const char* kRestartCommand = "systemctl --no-block start restart.service";
  static constexpr const char* kFallbackRestartCommand = "/sbin/restart.sh -s -k";
  static constexpr const char* kFactoryDefaultCommand = "/usr/sbin/fctrydflt";
  static constexpr const char* kBugReportCommand = "/sbin/bugreport.sh";
  static constexpr const char* kBugReportPath = "/tmp/bugreport.tgz";

  explicit VmarkApiDeviceManagementTargetImpl(void* log_cookie);
  VmarkApiDeviceManagementTargetImpl(void* log_cookie, devinfod::SystemHooks hooks);
  ~VmarkApiDeviceManagementTargetImpl() override;

  vmark_core_status validateFirmware(const char* package_version, const char* model_name,
                                     const char* hardware_family, const char* os,
                                     unsigned char* valid) override;
  vmark_core_status upgradeFirmware(const char* location_URI) override;
  vmark_core_status reboot(unsigned int seconds_to_wait) override;
  vmark_core_status restoreFactoryDefaults(unsigned char perform_full_restore) override;
  vmark_core_status getSystemLogs(char** filename) override;
  vmark_core_status backup(char** filename) override;
  vmark_core_status restoreFromBackup(const char* filename) override;

  // The restart delay last stored by reboot.
  static unsigned int restartDelay();

 private:
  static void restarter(const devinfod::SystemHooks& hooks);
  vmark_core_status answerText(char** output, const char* text);

  devinfod::SystemHooks hooks_;
};
