// The camera's real recording catalogue over the fixture recording of
// FixtureRecording.h, as a program for the tests of the web service's host
// (hosts/vorlan-host/tests): it registers the catalogue and a
// device_information target with the broker of this machine, writes the
// recording under the storage root, prints "ready" and serves until its
// standard input ends. Run inside scripts/isolate.
//   recording-fixture-catalogue STORAGE_ROOT CLIP_DIR
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "FixtureRecording.h"
#include "RecordingTestSupport.h"
#include "vmark/core/Settings.h"

int main(int argc, char** argv) {
  using tavik::pemberk::RecordingManager;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STORAGE_ROOT CLIP_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::string root = std::string(argv[1]) + "/";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories("/etc/settings");
    ::mkdir("/tmp/sockets", 0755);
    vmark_core_settings_init("recording-fixture-catalogue");
    auto device = std::make_unique<VmarkApiDeviceInformationTargetRun>(
        "device_information", nullptr,
        std::make_shared<tavik::pemberk::test::DeviceInformation>("Vantage", "S1"));
    const tavik::vorlan::test::Clip clip = tavik::vorlan::test::Clip::Make(argv[2]);
    RecordingManager::setRecordingRootPath(root);
    RecordingManager::_recordingDisabledReason = 0;
    RecordingManager::init();
    tavik::vorlan::test::WriteFixtureRecording(*RecordingManager::instance(), clip);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    RecordingManager::deinit();
    device.reset();
    vmark_core_settings_deinit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recording-fixture-catalogue: %s\n", e.what());
    return 1;
  }
  return 0;
}
