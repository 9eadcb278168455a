// Package manifests as the firmware update service reads them from the
// location a client names: each input is the document, written to a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/UpdateService.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace {

tavik::vorlan::UpdateService* MakeService() {
  tavik::core::IniFile settings;
  settings.SetValue("Device/ReadOnly", "FirmwareVersion", "2.1.5.F");
  settings.SetValue("Device/ReadOnly", "HardwareFamily", "F");
  auto* env = new tavik::vorlan::VorlanEnv(settings, nullptr);
  return new tavik::vorlan::UpdateService(env);
}

std::string MakeFile() {
  char path[] = "/tmp/vorlan-manifest-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
    std::abort();
  close(fd);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavik::vorlan::UpdateService* service = MakeService();
  static const std::string path = MakeFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    service->CheckManifest("TV-1", path);
  } catch (const std::exception&) {
  }
  return 0;
}
