#include "tavik/pemberk/PluginContainer.h"

#include <exception>
#include <utility>
#include <vector>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

class PluginContainer::PluginContainerImpl : public PipelinePlugin::IGenerateBufferHandler {
 public:
  bool OnGenerateBuffer(osa::TimeStruct& delay) override {
    if (plugins.empty()) {
      throw osa::Exception("No Generator Plugin has been specified");
    }
    return plugins.front()->GenerateBuffer(delay);
  }

  // In the order added; the first is the generator. One reference each.
  std::vector<PipelinePlugin*> plugins;
};

PluginContainer::PluginContainer()
    : PipelinePlugin("PluginContainer"), container_(std::make_unique<PluginContainerImpl>()) {
  SetGenerateBufferHandler(container_.get());
}

void PluginContainer::PipelinesConstructed() {
  for (PipelinePlugin* plugin : container_->plugins) {
    try {
      plugin->PipelinesConstructed();
    } catch (const std::exception& e) {
      logger_->Error("PipelinesConstructed failed in plugin %s: %s", plugin->GetName().c_str(),
                     e.what());
      return;
    } catch (...) {
      logger_->Error("PipelinesConstructed failed in plugin %s: %s", plugin->GetName().c_str(),
                     "unknown exception");
      return;
    }
  }
}

PluginContainer::~PluginContainer() {
  try {
    for (PipelinePlugin* plugin : container_->plugins) {
      PipelinePlugin::Destroy(plugin);
    }
  } catch (...) {
    // A plug-in whose destruction fails leaves the later ones alone.
  }
}

void PluginContainer::AddPlugin(PipelinePlugin* plugin) {
  container_->plugins.push_back(plugin);
}

void PluginContainer::swap(PluginContainer& other) noexcept {
  PipelinePlugin::swap(other);
  container_.swap(other.container_);
}

}  // namespace tavik::pemberk
