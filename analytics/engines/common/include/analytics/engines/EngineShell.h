#pragma once

// The shell every engine plug-in repeats around its algorithm core: the
// factory, the list of connected metadata sinks and the handling of camera
// events that interrupt the picture.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Metadata.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Types.h"

namespace analytics::engines {

// The factory of an engine library. Traits gives:
//   static const Manifest& TheManifest();
//   static bool Supports(const std::string& id);
//   static std::string DefaultConfigPath();
//   static const char* Name();      // for the construction traces
//   static RESULT ReadDefaultConfiguration(const std::string& path, std::string& text);
//   using Plugin = ...;              // the engine's plug-in class
// Thread-safe (the factory has no state).
template <typename Traits>
class EngineFactory : public ReferenceCountingImpl<MultiThreadModel>, public IFactory {
  SCENA_BEGIN_INTERFACE_MAP(EngineFactory)
  SCENA_INTERFACE_ENTRY(IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  EngineFactory() {
    std::printf("Factory::Factory() - IFactory implementation by %s\n", Traits::Name());
    std::fflush(stdout);
  }
  ~EngineFactory() override {
    std::printf("Factory::~Factory() - IFactory implementation by %s\n", Traits::Name());
    std::fflush(stdout);
  }

  RESULT SupportedModules(ManifestArray& modules) override {
    modules.push_back(Traits::TheManifest());
    return A_OK;
  }
  RESULT GetDefaultConfiguration(std::string& config, const std::string& moduleId) override {
    if (!Traits::Supports(moduleId)) return F_INVALID_ARGS;
    return Traits::ReadDefaultConfiguration(Traits::DefaultConfigPath(), config);
  }
  RESULT CreateObject(Interface** object, const std::string& moduleId) override {
    if (object == nullptr || (!moduleId.empty() && !Traits::Supports(moduleId))) {
      return F_INVALID_ARGS;
    }
    AutoRef<typename Traits::Plugin> plugin(new typename Traits::Plugin());
    void* result = nullptr;
    const RESULT code = plugin->QueryInterface(Interface::Guid(), &result);
    if (code == A_OK) *object = static_cast<Interface*>(result);
    return code;
  }
};

// The connected metadata sinks of an engine, in connection order, each
// holding one reference. Not locked: the owner guards it with its lock.
class MetadataSinkList {
 public:
  MetadataSinkList() = default;
  MetadataSinkList(const MetadataSinkList&) = delete;
  MetadataSinkList& operator=(const MetadataSinkList&) = delete;
  ~MetadataSinkList() { Clear(); }

  // A null sink is refused; connecting a sink twice changes nothing.
  RESULT Connect(IMetadataSink* sink) {
    if (sink == nullptr) return F_INVALID_ARGS;
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
      sink->AddRef();
      sinks_.push_back(sink);
    }
    return A_OK;
  }
  RESULT Disconnect(IMetadataSink* sink) {
    if (sink == nullptr) return F_INVALID_ARGS;
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end()) {
      sinks_.erase(it);
      sink->Release();
    }
    return A_OK;
  }
  // Calls every sink in connection order on the calling thread.
  void Notify(Metadata& metadata) const {
    for (IMetadataSink* sink : sinks_) sink->OnMetadata(metadata);
  }
  void Clear() {
    for (IMetadataSink* sink : sinks_) sink->Release();
    sinks_.clear();
  }

 private:
  std::vector<IMetadataSink*> sinks_;
};

// Camera events that interrupt the picture (a day/night switch, a focus
// run): their frames are dropped and the first frame after them starts the
// background again. One owner.
class CameraEventGate {
 public:
  enum class Action { kProcess, kDrop, kResetThenProcess };

  Action OnFrame(CameraEventType event) {
    if (event == DAY_NIGHT_CHANGE_START || event == AUTOFOCUS_CHANGE_START) {
      last_ = event;
      return Action::kDrop;
    }
    const bool ended = last_ == DAY_NIGHT_CHANGE_START || last_ == AUTOFOCUS_CHANGE_START;
    last_ = event;
    return ended ? Action::kResetThenProcess : Action::kProcess;
  }

 private:
  CameraEventType last_ = CAMERA_EVENT_UNKNOWN;
};

}  // namespace analytics::engines
