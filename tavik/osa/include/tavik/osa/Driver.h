#pragma once

#include <memory>
#include <string>

namespace tavik::osa {

// A device opened either as a driver library exporting the C entry points
// DriverOpen, DriverClose, DriverRead, DriverWrite, DriverIoctl, DriverMmap
// and DriverMunmap, or as a device file. Driver libraries are loaded only
// from kLibraryDirectory (never from the working directory or the loader's
// search path); a name containing "/" is always a device file.
//
// One owner. After close every operation returns 0. Failures throw
// tavik::osa::Exception.
class Driver {
 public:
  enum DrvAccessMode : unsigned {
    kRead = 0x44414552,       // "READ"
    kWrite = 0x54495257,      // "WRIT"
    kReadWrite = 0x52574552,  // "REWR"
  };

  static constexpr const char* kLibraryDirectory = "/usr/lib/tavik/drivers";

  // Opens `name` as the library kLibraryDirectory/lib<name>.so, else as a
  // device file. The caller owns the result. Throws "Driver::open(<name>):
  // open failed: <reason>".
  static Driver* open(const char* name, DrvAccessMode mode, bool blocking);
  static Driver* open(const char* name);
  // As above with the driver libraries taken from `library_directory`.
  static Driver* open(const char* name, DrvAccessMode mode, bool blocking,
                      const std::string& library_directory);

  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  int close();
  int read(void* buffer, unsigned size);
  int write(void* data, unsigned length);
  int ioctl(int request, void* argument);
  // As ioctl, with the calling framework thread's priority set for the call.
  int ioctl(int request, void* argument, signed char priority);
  void* mmap(unsigned offset, unsigned length);
  int munmap(void* address, unsigned length);
  // Waits up to `timeout_ms` for the device to be ready as `mode` asks;
  // returns what is ready. Throws "Select Timmed Out ret = <n>".
  DrvAccessMode select(DrvAccessMode mode, unsigned timeout_ms);

  struct Context;

 private:
  Driver(std::unique_ptr<Context> context, const std::string& name);

  std::unique_ptr<Context> context_;
  std::string name_;
};

}  // namespace tavik::osa
