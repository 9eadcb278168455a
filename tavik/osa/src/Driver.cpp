#include "tavik/osa/Driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Module.h"
#include "tavik/osa/Thread.h"

#if defined(TAVIK_OSA_WITH_DEVICE_LAYER)
#include "tavik/platform/DeviceLayer.h"
#endif

namespace tavik::osa {

struct Driver::Context {
  int fd = -1;
  std::unique_ptr<Module> module;
};

namespace {

using OpenFn = int (*)();
using CloseFn = int (*)();
using ReadFn = int (*)(void*, unsigned);
using WriteFn = int (*)(void*, unsigned);
using IoctlFn = int (*)(int, void*);
using MmapFn = void* (*)(unsigned, unsigned);
using MunmapFn = int (*)(void*, unsigned);

// Looks an entry point up; a missing one throws `missing`.
template <class Fn>
Fn EntryPoint(const Module& module, const char* symbol, const char* missing) {
  try {
    return reinterpret_cast<Fn>(module.FindSymPtr(symbol));
  } catch (const Exception&) {
    throw Exception(std::string(missing));
  }
}

// Device files go through the platform's device layer where the build has
// one: "/dev/" paths then resolve under TAVIK_PLATFORM_ROOT and simulated
// nodes answer; on the camera the layer passes every call through.
#if defined(TAVIK_OSA_WITH_DEVICE_LAYER)
int OpenDevice(const std::string& path, int flags) {
  return tavik::platform::DeviceOpen(path, flags);
}
int IoctlDevice(int fd, int request, void* argument) {
  return tavik::platform::DeviceIoctl(fd, static_cast<unsigned long>(request), argument);
}
void* MmapDevice(int fd, unsigned offset, unsigned length) {
  return tavik::platform::DeviceMmap(fd, offset, length, PROT_READ | PROT_WRITE, MAP_SHARED);
}
int CloseDevice(int fd) { return tavik::platform::DeviceClose(fd); }
#else
int OpenDevice(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC); }
int IoctlDevice(int fd, int request, void* argument) {
  return ::ioctl(fd, static_cast<unsigned long>(request), argument);
}
void* MmapDevice(int fd, unsigned offset, unsigned length) {
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}
int CloseDevice(int fd) { return ::close(fd); }
#endif

}  // namespace

Driver::Driver(std::unique_ptr<Context> context, const std::string& name)
    : context_(std::move(context)), name_(name) {}

Driver* Driver::open(const char* name) {
  return open(name, kReadWrite, true);
}

Driver* Driver::open(const char* name, DrvAccessMode mode, bool blocking) {
  return open(name, mode, blocking, kLibraryDirectory);
}

Driver* Driver::open(const char* name, DrvAccessMode mode, bool blocking,
                     const std::string& library_directory) {
  const std::string text = name != nullptr ? name : "";
  const std::string prefix = "Driver::open(" + text + "): open failed: ";
  try {
    int flags = 0;
    switch (mode) {
      case kRead:
        flags = O_RDONLY;
        break;
      case kWrite:
        flags = O_WRONLY;
        break;
      case kReadWrite:
        flags = O_RDWR;
        break;
      default:
        throw Exception(std::string("Invalid DrvAccessMode"));
    }
    if (!blocking) {
      flags |= O_NONBLOCK;
    }
    auto context = std::make_unique<Context>();
    if (!text.empty() && text.find('/') == std::string::npos) {
      try {
        context->module = std::make_unique<Module>(text, library_directory);
      } catch (const Exception&) {
        context->module.reset();
      }
    }
    if (context->module) {
      auto open_fn =
          EntryPoint<OpenFn>(*context->module, "DriverOpen", "no open function in library");
      if (open_fn() != 0) {
        throw Exception(std::string("open failed for driver"));
      }
    } else {
      context->fd = OpenDevice(text, flags);
      if (context->fd < 0) {
        throw Exception(std::string("could not open as DLL or dev file"));
      }
    }
    return new Driver(std::move(context), text);
  } catch (const std::exception& e) {
    throw Exception(prefix + e.what());
  } catch (...) {
    throw Exception(prefix + "Unknown error");
  }
}

Driver::~Driver() {
  try {
    close();
  } catch (...) {
    std::printf("Error: Driver::~Driver");
  }
}

int Driver::close() {
  if (!context_) {
    return 0;
  }
  int result = 0;
  if (context_->module) {
    auto close_fn =
        EntryPoint<CloseFn>(*context_->module, "DriverClose", "no close function in DLL");
    result = close_fn();
  } else if (context_->fd >= 0) {
    result = CloseDevice(context_->fd);
  }
  context_.reset();
  return result;
}

int Driver::read(void* buffer, unsigned size) {
  if (!context_) {
    return 0;
  }
  if (context_->module) {
    return EntryPoint<ReadFn>(*context_->module, "DriverRead", "no read function in DLL")(buffer,
                                                                                          size);
  }
  return static_cast<int>(::read(context_->fd, buffer, size));
}

int Driver::write(void* data, unsigned length) {
  if (!context_) {
    return 0;
  }
  if (context_->module) {
    return EntryPoint<WriteFn>(*context_->module, "DriverWrite", "no write function in DLL")(
        data, length);
  }
  return static_cast<int>(::write(context_->fd, data, length));
}

int Driver::ioctl(int request, void* argument) {
  if (!context_) {
    return 0;
  }
  if (context_->module) {
    return EntryPoint<IoctlFn>(*context_->module, "DriverIoctl", "no ioctl function in DLL")(
        request, argument);
  }
  return IoctlDevice(context_->fd, request, argument);
}

int Driver::ioctl(int request, void* argument, signed char priority) {
  if (Thread::CurrentThread::ThreadPtr() == nullptr) {
    return ioctl(request, argument);
  }
  const signed char previous = Thread::CurrentThread::GetPriority();
  Thread::CurrentThread::SetPriority(priority);
  try {
    const int result = ioctl(request, argument);
    Thread::CurrentThread::SetPriority(previous);
    return result;
  } catch (...) {
    Thread::CurrentThread::SetPriority(previous);
    throw;
  }
}

void* Driver::mmap(unsigned offset, unsigned length) {
  if (!context_) {
    return nullptr;
  }
  if (context_->module) {
    return EntryPoint<MmapFn>(*context_->module, "DriverMmap", "no mmap function in DLL")(offset,
                                                                                          length);
  }
  return MmapDevice(context_->fd, offset, length);
}

int Driver::munmap(void* address, unsigned length) {
  if (!context_) {
    return 0;
  }
  if (context_->module) {
    return EntryPoint<MunmapFn>(*context_->module, "DriverMunmap", "no munmap function in DLL")(
        address, length);
  }
  return ::munmap(address, length);
}

Driver::DrvAccessMode Driver::select(DrvAccessMode mode, unsigned timeout_ms) {
  short events = 0;
  switch (mode) {
    case kRead:
      events = POLLIN;
      break;
    case kWrite:
      events = POLLOUT;
      break;
    case kReadWrite:
      events = POLLIN | POLLOUT;
      break;
    default:
      throw Exception(std::string("Invalid DrvAccessMode"));
  }
  if (!context_ || context_->fd < 0) {
    throw Exception(std::string("Select returned invalid results"));
  }
  struct pollfd pfd = {context_->fd, events, 0};
  const int timeout = timeout_ms == ~0u ? -1 : static_cast<int>(std::min(timeout_ms, 0x7FFFFFFFu));
  const int ret = poll(&pfd, 1, timeout);
  if (ret <= 0) {
    throw Exception("Select Timmed Out ret = %d", ret);
  }
  const bool readable = (pfd.revents & POLLIN) != 0;
  const bool writable = (pfd.revents & POLLOUT) != 0;
  if (readable && writable) {
    return kReadWrite;
  }
  if (readable) {
    return kRead;
  }
  if (writable) {
    return kWrite;
  }
  throw Exception(std::string("Select returned invalid results"));
}

}  // namespace tavik::osa
