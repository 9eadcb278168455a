#include "tavik/pemberk/PipelineLoader.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/IniPluginConfig.h"

namespace tavik::pemberk {

class PipelineLoader::PipelineLoaderImpl {
 public:
  explicit PipelineLoaderImpl(IPluginFactory* plugin_factory) : factory(plugin_factory) {}

  PipelinePlugin* Create(PluginContainer& container, const core::IniFile& ini,
                         const std::string& name) {
    PipelinePlugin* plugin;
    {
      IniPluginConfig config(&ini, name);
      plugin = factory->CreatePlugin(config);
      container.AddPlugin(plugin);
      config.LogUnusedSettings();
    }
    return plugin;
  }

  // Feeds every plug-in named in `name`'s next-lists from `plugin`.
  void AddDownstream(PluginContainer& container, PipelinePlugin* plugin, const core::IniFile& ini,
                     const std::string& name) {
    const core::IniFile::Group& group = ini[name];
    const auto next = group.find("t.pipeline.next");
    if (next != group.end() && !next->second.empty()) {
      for (const std::string& downstream : core::StringUtil::Split(next->second, ',')) {
        AddPlugin(container, plugin, nullptr, ini, downstream);
      }
    }
    for (const auto& [key, value] : group) {
      if (key.compare(0, next_prefix.size(), next_prefix) != 0 || value.empty()) {
        continue;
      }
      const std::string output = key.substr(next_prefix.size());
      for (const std::string& downstream : core::StringUtil::Split(value, ',')) {
        AddPlugin(container, plugin, output.c_str(), ini, downstream);
      }
    }
  }

  void AddPlugin(PluginContainer& container, PipelinePlugin* upstream, const char* output,
                 const core::IniFile& ini, const std::string& name) {
    // A name already on the way down from the head would feed itself and
    // the walk would never end; a plug-in reached by two separate paths is
    // fine.
    if (std::find(path.begin(), path.end(), name) != path.end()) {
      throw osa::Exception("Pipeline description loops back to plugin " + name +
                           " through its t.pipeline.next settings");
    }
    PipelinePlugin* plugin = Create(container, ini, name);
    if (upstream != nullptr) {
      if (output != nullptr) {
        upstream->ConnectToSink(output, plugin->GetSink());
      } else {
        upstream->ConnectToSink(plugin->GetSink());
      }
    }
    path.push_back(name);
    AddDownstream(container, plugin, ini, name);
    path.pop_back();
  }

  core::Logger* logger = core::Logger::GetLogger("PipelineLoader");
  const std::string next_prefix = "t.pipeline.next.";
  IPluginFactory* factory;
  // The plug-ins from the head down to the one being connected.
  std::vector<std::string> path;
};

PipelineLoader::PipelineLoader(IPluginFactory* factory)
    : impl_(std::make_unique<PipelineLoaderImpl>(factory)) {}

PipelineLoader::~PipelineLoader() = default;

void PipelineLoader::LoadPipeline(PluginContainer& container, const core::IniFile& ini,
                                  const std::string& pipeline) {
  impl_->logger->Debug("Constructing pipeline %s", pipeline.c_str());
  if (!ini.HasValue(pipeline, "t.pipeline.head")) {
    throw osa::Exception("Missing t.pipeline.head setting in " + pipeline + " group");
  }
  try {
    PluginContainer local;
    const std::string head_name = ini.GetValue(pipeline, "t.pipeline.head");
    impl_->path.clear();
    PipelinePlugin* head = impl_->Create(local, ini, head_name);
    impl_->path.push_back(head_name);
    impl_->AddDownstream(local, head, ini, head_name);
    impl_->path.clear();
    local.swap(container);
  } catch (const std::exception& e) {
    impl_->logger->Error("LoadPipeline failed: %s", e.what());
    impl_->path.clear();
    throw;
  }
}

}  // namespace tavik::pemberk
