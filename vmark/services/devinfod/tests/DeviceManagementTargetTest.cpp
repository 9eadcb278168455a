#include "DeviceManagementTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fake clock advanced by the sleeps, and the commands run with the time
// each ran at.
class FakeSystem {
 public:
  explicit FakeSystem(int systemctl_status = 0) : systemctl_status_(systemctl_status) {}

  devinfod::SystemHooks Hooks() {
    devinfod::SystemHooks hooks;
    hooks.run_shell = [this](const char* command) {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::to_string(clock_) + " " + command);
      cv_.notify_all();
      return std::string(command).rfind("systemctl", 0) == 0 ? systemctl_status_ : 0;
    };
    hooks.sleep = [this](unsigned int seconds) {
      std::lock_guard lock(mutex_);
      clock_ += seconds;
    };
    hooks.announce_restart = [this](unsigned int seconds) {
      std::lock_guard lock(mutex_);
      announced_.push_back(seconds);
    };
    return hooks;
  }
  std::vector<std::string> WaitForCommands(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return commands_.size() >= n; });
    return commands_;
  }
  std::vector<unsigned int> Announced() {
    std::lock_guard lock(mutex_);
    return announced_;
  }

 private:
  int systemctl_status_;
  std::mutex mutex_;
  std::condition_variable cv_;
  unsigned int clock_ = 0;               // Guarded by mutex_.
  std::vector<std::string> commands_;    // Guarded by mutex_.
  std::vector<unsigned int> announced_;  // Guarded by mutex_.
};

TEST(DeviceManagementTargetTest, RebootAnnouncesAndRestartsAfterAtLeastThreeSeconds) {
  const struct {
    unsigned int asked;
    unsigned int delay;
  } kCases[] = {{0, 3}, {2, 3}, {3, 3}, {10, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.asked);
    FakeSystem system;
    VmarkApiDeviceManagementTargetImpl target(nullptr, system.Hooks());
    EXPECT_EQ(target.reboot(c.asked), VMARK_CORE_STATUS_NO_ERROR);
    EXPECT_EQ(system.Announced(), std::vector<unsigned int>{c.delay});
    EXPECT_EQ(VmarkApiDeviceManagementTargetImpl::restartDelay(), c.delay);
    EXPECT_EQ(system.WaitForCommands(1),
              std::vector<std::string>{std::to_string(c.delay) +
                                       " systemctl --no-block start restart.service"});
  }
}

TEST(DeviceManagementTargetTest, AFailedSystemctlFallsBackToTheRestartScript) {
  for (const int status : {256, -1}) {
    SCOPED_TRACE(status);
    FakeSystem system(status);
    {
      VmarkApiDeviceManagementTargetImpl target(nullptr, system.Hooks());
      target.reboot(0);
    }
    // The restarter goes on after the target is gone.
    EXPECT_EQ(system.WaitForCommands(2),
              (std::vector<std::string>{"3 systemctl --no-block start restart.service",
                                        "303 /sbin/restart.sh -s -k"}));
  }
}

TEST(DeviceManagementTargetTest, AnswersTheFileAndBackupCalls) {
  FakeSystem system;
  VmarkApiDeviceManagementTargetImpl target(nullptr, system.Hooks());
  char* name = nullptr;
  EXPECT_EQ(target.getSystemLogs(&name), VMARK_CORE_STATUS_NO_ERROR);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/tmp/bugreport.tgz");
  std::free(name);
  EXPECT_EQ(system.WaitForCommands(1), std::vector<std::string>{"0 /sbin/bugreport.sh"});
  name = nullptr;
  EXPECT_EQ(target.backup(&name), VMARK_CORE_STATUS_NO_ERROR);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "backup");
  std::free(name);
  char taken[] = "x";
  name = taken;
  EXPECT_EQ(target.getSystemLogs(&name), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.backup(&name), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.getSystemLogs(nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.backup(nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
}

TEST(DeviceManagementTargetTest, TheSystemLogScriptsFailureStillAnswersThePath) {
  devinfod::SystemHooks hooks;
  hooks.run_shell = [](const char*) { return 127 << 8; };
  VmarkApiDeviceManagementTargetImpl target(nullptr, hooks);
  char* name = nullptr;
  EXPECT_EQ(target.getSystemLogs(&name), VMARK_CORE_STATUS_NO_ERROR);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/tmp/bugreport.tgz");
  std::free(name);
}

TEST(DeviceManagementTargetTest, StubsAcceptTheirInputs) {
  FakeSystem system;
  VmarkApiDeviceManagementTargetImpl target(nullptr, system.Hooks());
  unsigned char valid = 0;
  EXPECT_EQ(target.validateFirmware("1.0", "m", "f", "Linux", &valid), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(target.validateFirmware(nullptr, "m", "f", "Linux", &valid),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.validateFirmware("1.0", "m", "f", "Linux", nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.upgradeFirmware("http://x/fw"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(target.upgradeFirmware(nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.restoreFromBackup("backup"), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(target.restoreFromBackup(nullptr), VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(target.restoreFactoryDefaults(1), VMARK_CORE_STATUS_NO_ERROR);
  EXPECT_EQ(system.WaitForCommands(1), std::vector<std::string>{"0 /usr/sbin/fctrydflt"});
}

}  // namespace
