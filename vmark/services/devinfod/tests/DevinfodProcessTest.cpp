// The real broker and devinfod as processes on the fixed ipc endpoints, driven
// through the generated initiators. Runs inside scripts/isolate.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/device_information_initiator.h"
#include "vmark/interfaces/device_management_initiator.h"

extern char** environ;

namespace {

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A program started with its own notify socket; killed on destruction when
// still running.
class Daemon {
 public:
  explicit Daemon(std::string name) : name_(std::move(name)) {}
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (notify_fd_ >= 0)
      ::close(notify_fd_);
    std::filesystem::remove(notify_path_);
  }

  // Starts the program with extra environment entries; the first notify
  // message within the deadline, or "" when none came.
  std::string Start(const char* program, const std::vector<std::string>& environment = {}) {
    notify_path_ = "/tmp/" + name_ + "-notify-" + std::to_string(::getpid());
    notify_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notify_path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(notify_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return "";
    std::vector<std::string> env = environment;
    env.push_back("NOTIFY_SOCKET=" + notify_path_);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& mine : env)
        replaced = replaced || mine.rfind(key, 0) == 0;
      if (!replaced)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()) != 0)
      return "";
    pollfd item{notify_fd_, POLLIN, 0};
    if (::poll(&item, 1, 20000) <= 0)
      return "";
    char buffer[256];
    const ssize_t n = ::recv(notify_fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  // Sends a signal and returns the exit status (-1 when it did not exit).
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int notify_fd_ = -1;
  std::string notify_path_;
};

std::vector<std::string> Targets(const char* category) {
  std::vector<std::string> names;
  void* broker = nullptr;
  if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
    return names;
  char** categories = nullptr;
  char** identifiers = nullptr;
  unsigned char** enabled = nullptr;
  if (vmark_api_broker_get_targets_send(broker, "broker", category, &categories, &identifiers,
                                        &enabled) == 0) {
    for (char** slot = identifiers; slot != nullptr && *slot != nullptr; ++slot)
      names.emplace_back(*slot);
  }
  vmark_api_broker_initiator_deinit(broker);
  return names;
}

std::atomic<unsigned int> gRestartSeconds{0};

void OnRestart(unsigned int seconds, void*) {
  gRestartSeconds = seconds;
}

class DevinfodProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate (the broker's fixed ipc endpoints)";
    root_ = "/tmp/devinfod-root";
    std::filesystem::create_directories(root_ + "/etc/eeprom");
    std::ofstream(root_ + "/etc/eeprom/myname")
        << "product_number = 42\nboard_rev = B\ndate_code = 1234\nmodel_number = TV-77\n"
           "serial_number = SN0042\n";
    // systemctl stubbed first on PATH: it records its arguments.
    std::filesystem::create_directories("/tmp/devinfod-bin");
    std::ofstream("/tmp/devinfod-bin/systemctl")
        << "#!/bin/sh\necho \"$*\" >> /tmp/devinfod-systemctl.log\nexit 0\n";
    std::filesystem::permissions("/tmp/devinfod-bin/systemctl", std::filesystem::perms::owner_all);
    ASSERT_NE(broker_.Start(VMARK_BROKER_PROGRAM).find("READY=1"), std::string::npos);
  }

  std::string root_;
  Daemon broker_{"broker"};
};

TEST_F(DevinfodProcessTest, ServesIdentityAndRestartUntilStopped) {
  Daemon devinfod("devinfod");
  const std::string path = std::string("PATH=/tmp/devinfod-bin:") + std::getenv("PATH");
  ASSERT_EQ(devinfod.Start(DEVINFOD_PROGRAM, {"TAVIK_PLATFORM_ROOT=" + root_, path}), "READY=1");
  ASSERT_TRUE(WaitUntil([] {
    const auto info = Targets("device_information");
    const auto management = Targets("device_management");
    return info.size() == 1 && management.size() == 1;
  }));
  EXPECT_EQ(Targets("device_information")[0], "device_information");

  void* info = nullptr;
  ASSERT_EQ(vmark_api_device_information_initiator_init(nullptr, &info, 0, nullptr), 0);
  std::array<char*, 10> out{};
  ASSERT_EQ(vmark_api_device_information_get_all_send(info, "device_information", &out[0], &out[1],
                                                      &out[2], &out[3], &out[4], &out[5], &out[6],
                                                      &out[7], &out[8], &out[9]),
            0);
  std::vector<std::string> texts;
  for (char* text : out) {
    texts.emplace_back(text != nullptr ? text : "<null>");
    std::free(text);
  }
  EXPECT_EQ(texts[0], "TV-77");
  EXPECT_EQ(texts[1], "TV-77");
  EXPECT_EQ(texts[3], "0042-B-1234");
  EXPECT_EQ(texts[4], "SN0042");
  EXPECT_EQ(texts[5], "SN0042");
  EXPECT_EQ(texts[6], "0042-B");
  EXPECT_EQ(texts[7], "IP Camera - TV-77-SN0042");
  EXPECT_EQ(texts[8], "Linux");
  vmark_api_device_information_initiator_deinit(info);

  void* management = nullptr;
  ASSERT_EQ(vmark_api_device_management_initiator_init(nullptr, &management, 1, nullptr), 0);
  vmark_api_device_management_device_restart_register_event_handler(management, OnRestart, nullptr);
  unsigned char valid = 0;
  EXPECT_EQ(vmark_api_device_management_validate_firmware_send(
                management, "device_management", "1.0", "TV-77", "0042-B", "Linux", &valid),
            0);
  EXPECT_EQ(valid, 1);
  std::filesystem::remove("/tmp/devinfod-systemctl.log");
  EXPECT_EQ(vmark_api_device_management_reboot_send(management, "device_management", 0), 0);
  EXPECT_TRUE(WaitUntil([] { return gRestartSeconds.load() == 3; }));
  // The stub records the restart request about 3 s later.
  std::string requested;
  EXPECT_TRUE(WaitUntil([&] {
    std::ifstream log("/tmp/devinfod-systemctl.log");
    std::getline(log, requested);
    return !requested.empty();
  }));
  EXPECT_EQ(requested, "--no-block start restart.service");
  vmark_api_device_management_device_restart_unregister_event_handler(management, OnRestart);
  vmark_api_device_management_initiator_deinit(management);

  EXPECT_EQ(devinfod.Stop(SIGTERM), 0);
  // The broker keeps its table; that nothing answers any more shows the
  // targets are gone.
  void* late = nullptr;
  ASSERT_EQ(vmark_api_device_management_initiator_init(nullptr, &late, 0, nullptr), 0);
  valid = 0;
  EXPECT_NE(vmark_api_device_management_validate_firmware_send_with_timeout(
                late, "device_management", 1000, "1.0", "TV-77", "0042-B", "Linux", &valid),
            0);
  EXPECT_EQ(valid, 0);
  vmark_api_device_management_initiator_deinit(late);
}

TEST_F(DevinfodProcessTest, AMissingRecordLeavesEmptyTags) {
  Daemon devinfod("devinfod");
  ASSERT_EQ(devinfod.Start(DEVINFOD_PROGRAM, {"TAVIK_PLATFORM_ROOT=/tmp/devinfod-nothing"}),
            "READY=1");
  void* info = nullptr;
  ASSERT_EQ(vmark_api_device_information_initiator_init(nullptr, &info, 0, nullptr), 0);
  std::array<char*, 10> out{};
  ASSERT_TRUE(WaitUntil([&] {
    return vmark_api_device_information_get_all_send(info, "device_information", &out[0], &out[1],
                                                     &out[2], &out[3], &out[4], &out[5], &out[6],
                                                     &out[7], &out[8], &out[9]) == 0;
  }));
  EXPECT_STREQ(out[6], "0000-");
  EXPECT_STREQ(out[7], "IP Camera - -");
  for (char* text : out)
    std::free(text);
  vmark_api_device_information_initiator_deinit(info);
  EXPECT_EQ(devinfod.Stop(SIGINT), 0);
}

}  // namespace
