#include "tavik/pemberk/PemberkEnv.h"

#include <map>
#include <vector>

#include "tavik/core/ContigMemAllocator.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StandardHeapAllocator.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/ContigMemAlloc.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Thread.h"
#include "tavik/pemberk/MonitorThread.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {

void DefaultPipelineReporter::ReportFailure(const std::string& /*name*/,
                                            const std::string& /*message*/) {}

class PemberkEnv::PemberkEnvImpl {
 public:
  PemberkEnvImpl(IPipelineReporter* pipeline_reporter, bool owns)
      : owns_reporter(owns),
        reporter(pipeline_reporter),
        settings_client(settings::TavikSettingsClient::kMultiThreaded) {
    monitor_thread = std::make_unique<osa::Thread>("MonitorThread", &monitor, 32768, 0);
    monitor_thread->Run();
    osa::MutexAutoLock guard(&lock);
    default_allocators.push_back(std::make_unique<core::StandardHeapAllocator>(0));
    if (osa::ContigMemAlloc::IsSupported()) {
      default_allocators.push_back(std::make_unique<core::ContigMemAllocator>());
    }
  }

  ~PemberkEnvImpl() {
    bus.reset();
    private_allocators.clear();
    default_allocators.clear();
    if (owns_reporter) {
      delete reporter;
    }
    comm_objects.clear();
    monitor.Stop();
    try {
      monitor_thread->Join();
    } catch (...) {
      // The monitor is gone either way.
    }
    monitor_thread.reset();
  }

  // Guarded by lock.
  std::vector<std::unique_ptr<core::IMemoryAllocator>> private_allocators;
  // Guarded by lock.
  std::vector<std::unique_ptr<core::IMemoryAllocator>> default_allocators;
  bool owns_reporter;
  MonitorThread monitor;
  std::unique_ptr<osa::Thread> monitor_thread;
  IPipelineReporter* reporter;
  settings::TavikSettingsClient settings_client;
  osa::Mutex lock{"PemberkEnvLock"};
  // Guarded by lock.
  std::unique_ptr<msgbus::MsgBus> bus;
  // Guarded by lock.
  std::map<std::string, PluginComm*> comm_objects;
};

PemberkEnv::PemberkEnv(IPipelineReporter* reporter, bool owns_reporter)
    : impl_(std::make_unique<PemberkEnvImpl>(reporter, owns_reporter)) {}

PemberkEnv::PemberkEnv()
    : impl_(std::make_unique<PemberkEnvImpl>(new DefaultPipelineReporter(), true)) {}

PemberkEnv::~PemberkEnv() = default;

void PemberkEnv::AssertVersionCompatible(const std::string& module, std::uint16_t major,
                                         std::uint16_t minor, std::uint16_t patch) {
  const std::string version =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (major != kMajor || minor > kMinor) {
    throw osa::Exception(module + " expects version " + version +
                         " of pemberk, which is incompatible with the current version of " +
                         "1.3.0");
  }
  if (minor == kMinor && patch != kPatch) {
    core::Logger::GetLogger("pemberk")->Information(
        "%s was built against version %s of pemberk, which is newer than the current version of "
        "%s",
        module.c_str(), version.c_str(), "1.3.0");
  }
}

core::IMemoryAllocator* PemberkEnv::GetDefaultAllocator(int properties) {
  osa::MutexAutoLock guard(&impl_->lock);
  for (const auto& allocator : impl_->default_allocators) {
    if (allocator->GetProps().Supports(properties)) {
      return allocator.get();
    }
  }
  throw osa::Exception("No default allocator supports properties 0x%08X",
                       static_cast<unsigned>(properties));
}

core::IMemoryAllocator* PemberkEnv::AddPrivateAllocator(core::IMemoryAllocator* allocator) {
  std::unique_ptr<core::IMemoryAllocator> owned(allocator);
  osa::MutexAutoLock guard(&impl_->lock);
  impl_->private_allocators.push_back(std::move(owned));
  return allocator;
}

IPipelineReporter* PemberkEnv::GetPipelineReporter() {
  return impl_->reporter;
}

settings::TavikSettingsClient* PemberkEnv::GetTavikSettingsClient() {
  return &impl_->settings_client;
}

msgbus::MsgBus* PemberkEnv::GetMsgBusPtr() {
  osa::MutexAutoLock guard(&impl_->lock);
  if (!impl_->bus) {
    try {
      auto bus = std::make_unique<msgbus::MsgBus>();
      bus->StartServer();
      impl_->bus = std::move(bus);
    } catch (...) {
      // No bus now; the next request tries again.
    }
  }
  return impl_->bus.get();
}

PemberkEnv::PluginComm* PemberkEnv::AddCommObject(const std::string& name, PluginComm* object) {
  osa::MutexAutoLock guard(&impl_->lock);
  const auto it = impl_->comm_objects.find(name);
  if (it != impl_->comm_objects.end()) {
    if (it->second != object) {
      delete object;
    }
    return it->second;
  }
  if (object == nullptr) {
    return nullptr;
  }
  impl_->comm_objects.emplace(name, object);
  return object;
}

PemberkEnv::PluginComm* PemberkEnv::GetCommObject(const std::string& name) {
  osa::MutexAutoLock guard(&impl_->lock);
  const auto it = impl_->comm_objects.find(name);
  return it == impl_->comm_objects.end() ? nullptr : it->second;
}

bool* PemberkEnv::AddMonitorEntry(const char* name) {
  return impl_->monitor.AddEntry(name);
}

void PemberkEnv::DeleteMonitorEntry(bool* flag) {
  impl_->monitor.DeleteEntry(flag);
}

}  // namespace tavik::pemberk
