#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Metadata.h"
#include "analytics/Mutex.h"
#include "analytics/PluginFactory.h"
#include "analytics/ReferenceCounting.h"

namespace rulestandin {

// A rule plug-in that this system names but does not build: it answers as a
// rule does (plug-in, metadata sink, event source), keeps the configuration
// the profile gives it, connects event sinks and takes its engines'
// metadata, but raises no event. Enough for behaviours to be stored, listed
// and run with their engines; judging the engines' output is the real
// rule's work. Results are those of the region rules: configurations are
// always accepted (kept only when they parse as a profile document), Stop,
// Control and OnMetadata refuse before Start.
//
// Thread-safe: m_lock serialises every operation.
class StandInRule : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                    public analytics::IPlugin,
                    public analytics::IMetadataSink,
                    public analytics::IEventSource {
  SCENA_BEGIN_INTERFACE_MAP(StandInRule)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSource)
  SCENA_END_INTERFACE_MAP()

 public:
  // `manifest` outlives the plug-in; `name` is the one its traces give.
  StandInRule(const analytics::Manifest& manifest, const char* name);

  analytics::RESULT GetId(std::string& id) override;
  analytics::RESULT SetConfiguration(const std::string& configuration) override;
  analytics::RESULT GetConfiguration(std::string& configuration) override;
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  analytics::RESULT Control(int request, void* data, size_t size) override;
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override;
  analytics::RESULT GeneratedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT Connect(analytics::IEventSink* sink) override;
  analytics::RESULT Disconnect(analytics::IEventSink* sink) override;

  // For tests: the metadata taken while started, and the sinks connected.
  size_t MetadataTaken();
  size_t SinkCount();

 protected:
  ~StandInRule() override;

 private:
  const analytics::Manifest& m_manifest;
  const char* m_name;
  analytics::Mutex m_lock{true};
  std::string m_configuration;                  // Guarded by m_lock.
  bool m_started = false;                       // Guarded by m_lock.
  size_t m_metadataTaken = 0;                   // Guarded by m_lock.
  std::vector<analytics::IEventSink*> m_sinks;  // Guarded by m_lock; one reference each.
};

// A stand-in of one rule: Traits give
//   static const analytics::Manifest& TheManifest();
//   static constexpr const char* kName;   (the name in the traces)
template <typename Traits>
class StandInPlugin : public StandInRule {
 public:
  StandInPlugin() : StandInRule(Traits::TheManifest(), Traits::kName) {}
};

template <typename Traits>
struct StandInModule {
  using Object = StandInPlugin<Traits>;
  static const analytics::Manifest& TheManifest() { return Traits::TheManifest(); }
  static bool Supports(const std::string& id) { return id == Traits::TheManifest().Id(); }
  static constexpr const char* kName = Traits::kName;
};

// The factory a stand-in's library exports (SCENA_EXPORT_FACTORY).
template <typename Traits>
using StandInFactory = analytics::ModuleFactory<StandInModule<Traits>>;

}  // namespace rulestandin
