// The ONVIF metadata rule: every scene analyzer record as an ONVIF
// MetadataStream document to the connected ONVIF metadata sinks.
#include <algorithm>
#include <string>
#include <vector>

#include "OnvifSerializer.h"
#include "analytics/Metadata.h"
#include "analytics/PluginEntry.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Trace.h"

namespace rule_metadata {

constexpr const char* kMetadataRuleId = "com.vantrel.rule.onvifmetadata";
constexpr const char* kSceneAnalyzerId = "com.vantrel.engine.sceneanalyzer";

const analytics::Manifest descr(kMetadataRuleId, "ONVIF Metadata formatter",
                                "Format binary metadata to ONVIF metadata format", "Metadata", true,
                                10000, "", false);

// Thread-safe: m_lock guards the started flag and the sinks, which are
// called with it held; formatting runs outside it.
class MetadataRule : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                     public analytics::IPlugin,
                     public analytics::IMetadataSink,
                     public analytics::IOnvifMetadataSource {
  SCENA_BEGIN_INTERFACE_MAP(MetadataRule)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_INTERFACE_ENTRY(analytics::IOnvifMetadataSource)
  SCENA_END_INTERFACE_MAP()

 public:
  MetadataRule() { analytics::Trace()("Plugin::Plugin() - IPlugin implementation by onvifmetadata\n"); }

  analytics::RESULT GetId(std::string& id) override {
    id = kMetadataRuleId;
    return analytics::A_OK;
  }
  analytics::RESULT SetConfiguration(const std::string&) override { return analytics::A_OK; }
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::A_OK; }
  analytics::RESULT Start() override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    m_started = true;
    return analytics::A_OK;
  }
  analytics::RESULT Stop() override { return LocalStop(); }
  analytics::RESULT Control(int, void*, size_t) override { return analytics::A_OK; }
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }

  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override {
    // A record shorter than the scene analyzer's counts as none.
    if (metadata.DataSize() == 0 || metadata.Data() == nullptr ||
        (metadata.Id() == kSceneAnalyzerId &&
         metadata.DataSize() < sizeof(sceneanalyzer::tagOutData))) {
      return analytics::F_INVALID_ARGS;
    }
    if (metadata.Id() != kSceneAnalyzerId) {
      return analytics::A_OK;
    }
    std::string xml;
    m_serializer.Serialize(metadata, xml);
    if (!xml.empty()) {
      analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
      for (analytics::IOnvifMetadataSink* sink : m_clients) {
        sink->OnOnvifMetadata(xml);
      }
    }
    return analytics::A_OK;
  }

  analytics::RESULT Connect(analytics::IOnvifMetadataSink* sink) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (sink != nullptr && std::find(m_clients.begin(), m_clients.end(), sink) == m_clients.end()) {
      m_clients.push_back(sink);
      sink->AddRef();
    }
    return analytics::A_OK;
  }
  analytics::RESULT Disconnect(analytics::IOnvifMetadataSink* sink) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    auto found = std::find(m_clients.begin(), m_clients.end(), sink);
    if (found != m_clients.end()) {
      m_clients.erase(found);
      sink->Release();
    }
    return analytics::A_OK;
  }

 protected:
  ~MetadataRule() override {
    analytics::Trace()("Plugin::~Plugin() - IPlugin implementation by onvifmetadata\n");
    LocalStop();
    try {
      for (analytics::IOnvifMetadataSink* sink : m_clients) {
        sink->Release();
      }
      m_clients.clear();
    } catch (...) {
    }
  }

 private:
  analytics::RESULT LocalStop() {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (!m_started) {
      return analytics::F_INVALID_ARGS;
    }
    m_started = false;
    return analytics::A_OK;
  }

  bool m_started = false;
  std::vector<analytics::IOnvifMetadataSink*> m_clients;
  analytics::Mutex m_lock{true};
  OnvifSerializer m_serializer;
};

class Factory : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                public analytics::IFactory {
  SCENA_BEGIN_INTERFACE_MAP(Factory)
  SCENA_INTERFACE_ENTRY(analytics::IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  Factory() { analytics::Trace()("Factory::Factory() - IFactory implementation by onvifmetadata\n"); }

  analytics::RESULT SupportedModules(analytics::ManifestArray& modules) override {
    modules.push_back(descr);
    return analytics::A_OK;
  }
  analytics::RESULT GetDefaultConfiguration(std::string&, const std::string&) override {
    return analytics::F_NOT_IMPLEMENTED;
  }
  // Only for the manifest's id: an empty one is refused too.
  analytics::RESULT CreateObject(analytics::Interface** object, const std::string& id) override {
    if (object == nullptr || id != descr.Id()) {
      return analytics::F_INVALID_ARGS;
    }
    try {
      analytics::AutoRef<MetadataRule> rule(new MetadataRule());
      void* result = nullptr;
      const analytics::RESULT code = rule->QueryInterface(analytics::Interface::Guid(), &result);
      if (code == analytics::A_OK) {
        *object = static_cast<analytics::Interface*>(result);
      }
      return code;
    } catch (...) {
      return analytics::F_MEMORY;
    }
  }

 protected:
  ~Factory() override {
    analytics::Trace()("Factory::~Factory() - IFactory implementation by onvifmetadata\n");
  }
};

}  // namespace rule_metadata

SCENA_EXPORT_FACTORY(rule_metadata::Factory)
