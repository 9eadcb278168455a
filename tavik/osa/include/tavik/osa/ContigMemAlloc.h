#pragma once

#include <memory>

namespace tavik::osa {

// Access to physically contiguous memory that hardware blocks reach by
// physical address: one object per process, reached through Instance().
//
// This platform has no contiguous-memory driver: IsSupported() is false and
// Instance() throws "ContigMemAlloc not supported on this platform", so
// callers fall back to heap memory. A platform layer (or a test) that has a
// driver installs it with SetDriver; the object then forwards to it.
//
// Thread-safe: the process-wide object is created and destroyed under a lock;
// the driver must allow calls from any thread.
class ContigMemAlloc {
 public:
  // What a contiguous-memory driver supplies.
  class Driver {
   public:
    virtual ~Driver() = default;
    // The physical address of a new block of at least `size` bytes, or throws.
    virtual unsigned Allocate(unsigned size, bool flag) = 0;
    virtual void Free(unsigned phys_addr) = 0;
    // A CPU address for the whole block, or throws.
    virtual void* MapAddress(unsigned phys_addr, unsigned size) = 0;
    virtual void UnmapAddress(void* address, unsigned size) = 0;
    // Writes the CPU's cached data of contiguous blocks back to memory.
    virtual void CleanCpuCache() = 0;
  };

  // The process-wide object, created on the first call (DestroyContigMemAlloc
  // is then registered to run at exit). Without a driver it throws
  // tavik::osa::Exception "ContigMemAlloc not supported on this platform" and
  // every later call tries again.
  static ContigMemAlloc* Instance();
  static bool IsSupported();
  // Deletes the process-wide object, if any, and forgets it.
  static void DestroyContigMemAlloc();
  // Installs the driver (null removes it) and destroys the current object,
  // so that the next Instance() uses the new driver.
  static void SetDriver(std::shared_ptr<Driver> driver);

  virtual ~ContigMemAlloc();
  ContigMemAlloc(const ContigMemAlloc&) = delete;
  ContigMemAlloc& operator=(const ContigMemAlloc&) = delete;

  unsigned Allocate(unsigned size, bool flag);
  void Free(unsigned phys_addr);
  void* MapAddress(unsigned phys_addr, unsigned size);
  void UnmapAddress(void* address, unsigned size);
  void CleanCpuCache();

 private:
  explicit ContigMemAlloc(std::shared_ptr<Driver> driver);

  std::shared_ptr<Driver> driver_;
};

}  // namespace tavik::osa
