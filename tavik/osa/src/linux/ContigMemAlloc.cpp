#include "tavik/osa/ContigMemAlloc.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::osa {

namespace {

constexpr const char* kNotSupported = "ContigMemAlloc not supported on this platform";

std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by InstanceMutex().
ContigMemAlloc* instance = nullptr;
std::shared_ptr<ContigMemAlloc::Driver>& InstalledDriver() {
  static std::shared_ptr<ContigMemAlloc::Driver> driver;
  return driver;
}
bool exit_handler_registered = false;

void DestroyAtExit() {
  ContigMemAlloc::DestroyContigMemAlloc();
}

}  // namespace

ContigMemAlloc* ContigMemAlloc::Instance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (instance == nullptr) {
    instance = new ContigMemAlloc(InstalledDriver());
    if (!exit_handler_registered) {
      exit_handler_registered = std::atexit(DestroyAtExit) == 0;
    }
  }
  return instance;
}

bool ContigMemAlloc::IsSupported() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  return InstalledDriver() != nullptr;
}

void ContigMemAlloc::DestroyContigMemAlloc() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  delete instance;
  instance = nullptr;
}

void ContigMemAlloc::SetDriver(std::shared_ptr<Driver> driver) {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  delete instance;
  instance = nullptr;
  InstalledDriver() = std::move(driver);
}

ContigMemAlloc::ContigMemAlloc(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {
  if (driver_ == nullptr) {
    throw Exception(std::string(kNotSupported));
  }
}

ContigMemAlloc::~ContigMemAlloc() = default;

unsigned ContigMemAlloc::Allocate(unsigned size, bool flag) {
  return driver_->Allocate(size, flag);
}

void ContigMemAlloc::Free(unsigned phys_addr) {
  driver_->Free(phys_addr);
}

void* ContigMemAlloc::MapAddress(unsigned phys_addr, unsigned size) {
  return driver_->MapAddress(phys_addr, size);
}

void ContigMemAlloc::UnmapAddress(void* address, unsigned size) {
  driver_->UnmapAddress(address, size);
}

void ContigMemAlloc::CleanCpuCache() {
  driver_->CleanCpuCache();
}

}  // namespace tavik::osa
