#pragma once

// The fixture of the catalogue's tests, which run inside scripts/isolate: an
// in-process broker on the fixed ipc endpoints, the process's settings store
// in /etc/settings, a device_information target made with the generated
// target API, and the storage root /media/sd (a tmpfs there).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/device_information_target.h"

extern char** environ;

namespace tavik::pemberk::test {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

inline const pt::ptime kBase(boost::gregorian::date(2015, 6, 1), pt::hours(10));

// kBase plus a number of seconds.
inline pt::ptime At(double seconds) {
  return kBase + pt::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// The IPC pair of a time, as the peer prints it ("s.uuuuuu").
inline std::string Ipc(const pt::ptime& time) {
  unsigned int s = 0;
  unsigned int us = 0;
  ToIpcTime(time, &s, &us);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%06u", s, us);
  return text;
}

// Arguments "<s> <us>" of a time for the peer.
inline std::vector<std::string> IpcArgs(const pt::ptime& time) {
  unsigned int s = 0;
  unsigned int us = 0;
  ToIpcTime(time, &s, &us);
  return {std::to_string(s), std::to_string(us)};
}

// Appends a two-part record as the recording sinks do.
inline void Append(RecordingTrack& track, const pt::ptime& time, bool sync,
                   const std::string& payload = "x") {
  RecordingManager::RecordHeader header;
  header.syncPoint = sync ? 1 : 0;
  header.setTimestamp(time);
  tv::BlobRecord record;
  record.emplace_back(&header, static_cast<std::uint32_t>(sizeof header));
  record.emplace_back(payload.data(), static_cast<std::uint32_t>(payload.size()));
  // The store's writer runs behind; a burst of appends waits for it.
  for (int attempt = 0;; ++attempt) {
    try {
      *track.track() << record;
      return;
    } catch (const std::exception& e) {
      if (std::string(e.what()) != "Too many buffered blocks." || attempt > 5000) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

template <typename F>
bool WaitUntil(F condition, std::chrono::seconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs a program to its end and returns its standard output.
inline std::string RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return "pipe failed";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string output;
  if (rc == 0) {
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
      output.append(chunk, static_cast<std::size_t>(n));
    }
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return output;
}

// A device_information target whose model and serial number the test sets.
class DeviceInformation : public VmarkApiDeviceInformationTargetImplBase {
 public:
  DeviceInformation(std::string model, std::string serial)
      : VmarkApiDeviceInformationTargetImplBase(nullptr),
        model_(std::move(model)),
        serial_(std::move(serial)) {}
  vmark_core_status getAll(char** model_name, char** model_number, char** firmware_version,
                           char** hardware_version, char** serial_number, char** hardware_id,
                           char** hardware_family, char** friendly_name, char** os,
                           char** architecture) override {
    *model_name = strdup(model_.c_str());
    *model_number = strdup("1");
    *firmware_version = strdup("1.0");
    *hardware_version = strdup("A");
    *serial_number = strdup(serial_.c_str());
    *hardware_id = strdup("id");
    *hardware_family = strdup("family");
    *friendly_name = strdup("camera");
    *os = strdup("linux");
    *architecture = strdup("x86_64");
    return VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  std::string model_;
  std::string serial_;
};

class RecordingFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      return;
    }
    ::mkdir("/tmp/sockets", 0755);
    std::filesystem::create_directories("/etc/settings");
    vmark::core::IpcBroker::Instance()->Run(false);
    vmark_core_settings_init("pemberk-recording-test");
  }
  static void TearDownTestSuite() {
    vmark_core_settings_deinit();
    vmark::core::IpcBroker::Destroy();
  }

  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (/media/sd and the fixed ipc endpoints)";
    }
    ClearRoot();
    RecordingManager::setRecordingRootPath("/media/sd/");
    RecordingManager::_recordingDisabledReason = 0;
    ServeDevice("Vantage", "S1");
  }
  void TearDown() override {
    RecordingManager::deinit();
    vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeSeconds, 0);
    vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeMicroseconds, 0);
    device_.reset();
  }

  static void ClearRoot() {
    std::filesystem::create_directories("/media/sd");
    for (const auto& entry : std::filesystem::directory_iterator("/media/sd")) {
      std::filesystem::remove_all(entry.path());
    }
  }

  void ServeDevice(const std::string& model, const std::string& serial) {
    device_.reset();
    device_ = std::make_unique<VmarkApiDeviceInformationTargetRun>(
        "device_information", nullptr, std::make_shared<DeviceInformation>(model, serial));
    // Registered once the broker knows the target's address.
    ASSERT_TRUE(WaitUntil([] {
      return !vmark::core::IpcBroker::Instance()
                  ->IpcToZmq("device_information/device_information")
                  .empty();
    }));
  }

  // init and deinit of the catalogue, as a restart of the pipeline host.
  static RecordingManager& Start() {
    RecordingManager::init();
    return *RecordingManager::instance();
  }
  static RecordingManager& Restart() {
    RecordingManager::deinit();
    return Start();
  }

  static std::string Peer(const std::vector<std::string>& args) {
    return RunProgram(RECORDING_QUERY_PEER, args);
  }

  std::unique_ptr<VmarkApiDeviceInformationTargetRun> device_;
};

}  // namespace tavik::pemberk::test
