#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavik/core/IMemoryAllocator.h"
#include "tavik/pemberk/IPipelineReporter.h"

namespace tavik::settings {
class TavikSettingsClient;
}
namespace tavik::msgbus {
class MsgBus;
}

namespace tavik::pemberk {

// What every plug-in of one pipeline process shares: the failure reporter,
// default and private memory allocators, one settings client, one message
// bus connection made on first request, named communication objects, and
// the watchdog thread "MonitorThread".
//
// Thread-safe: the allocators, the bus and the communication objects under
// one lock, the watchdog entries under their own; the reporter and the
// settings client never change after construction.
class PemberkEnv {
 public:
  // The framework's own version; modules built against 1.x with x <= 3 load.
  static constexpr std::uint16_t kMajor = 1;
  static constexpr std::uint16_t kMinor = 3;
  static constexpr std::uint16_t kPatch = 0;

  // A value plug-ins share under a name. Plug-ins make their own; the
  // environment never deletes a registered one.
  class PluginComm {
   public:
    virtual ~PluginComm() = default;
    virtual void Set(unsigned int value) { value_ = value; }
    virtual unsigned int Get() { return value_; }

   private:
    unsigned int value_ = 0;
  };

  class PemberkEnvImpl;

  // `owns_reporter`: delete the reporter with the environment.
  PemberkEnv(IPipelineReporter* reporter, bool owns_reporter);
  // A DefaultPipelineReporter, owned.
  PemberkEnv();
  PemberkEnv(const PemberkEnv&) = delete;
  PemberkEnv& operator=(const PemberkEnv&) = delete;
  virtual ~PemberkEnv();

  // Returns when a module built against that version may be used; throws
  // tavik::osa::Exception "<module> expects version <v> of pemberk, which is
  // incompatible with the current version of 1.3.0" otherwise.
  static void AssertVersionCompatible(const std::string& module, std::uint16_t major,
                                      std::uint16_t minor, std::uint16_t patch);

  // The first default allocator whose properties include every bit asked
  // for; throws "No default allocator supports properties 0x%08X".
  core::IMemoryAllocator* GetDefaultAllocator(int properties);
  // Takes ownership; returns `allocator`.
  core::IMemoryAllocator* AddPrivateAllocator(core::IMemoryAllocator* allocator);

  IPipelineReporter* GetPipelineReporter();
  settings::TavikSettingsClient* GetTavikSettingsClient();
  // The process's bus connection with its server side started, made on
  // first request; null when that fails (the next call tries again).
  msgbus::MsgBus* GetMsgBusPtr();

  // The object registered under `name`; a later offer under the same name
  // deletes the offered object and returns the first. Null for a null offer
  // under a free name.
  PluginComm* AddCommObject(const std::string& name, PluginComm* object);
  PluginComm* GetCommObject(const std::string& name);

  // Watchdog registration (MonitorThread::AddEntry, DeleteEntry).
  bool* AddMonitorEntry(const char* name);
  void DeleteMonitorEntry(bool* flag);

 private:
  std::unique_ptr<PemberkEnvImpl> impl_;
};

}  // namespace tavik::pemberk
