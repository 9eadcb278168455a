// Reads arbitrary text as a pipeline description and builds its pipelines
// (without starting them) from stand-in plug-ins: a source, a filter, a sink
// and a splitter with the outputs "a" and "b". Modules are never opened.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/BasicFilterPlugin.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/MultiOutputFilterPlugin.h"
#include "tavik/pemberk/PipelineManager.h"

namespace {

using tavik::pemberk::Buffer;
using tavik::pemberk::IPluginConfiguration;
using tavik::pemberk::PipelinePlugin;
using tavik::pemberk::Sink;

class Source : public tavik::pemberk::BasicSourcePlugin {
 public:
  explicit Source(const IPluginConfiguration& c) : BasicSourcePlugin(c) {
    c.GetIntOrDefault("count", 1);
  }
  bool OnGenerateBuffer(tavik::osa::TimeStruct&) override { return false; }
};

class Filter : public tavik::pemberk::BasicFilterPlugin {
 public:
  explicit Filter(const IPluginConfiguration& c) : BasicFilterPlugin(c) {
    c.GetStringOrDefault("mode", "pass");
  }
  void OnBuffer(const Sink*, Buffer* b) override { GetSource()->PushBuffer(b); }
};

class Drop : public tavik::pemberk::BasicSinkPlugin {
 public:
  explicit Drop(const IPluginConfiguration& c) : BasicSinkPlugin(c) {}
  void OnBuffer(const Sink*, Buffer* b) override { delete b; }
};

class Split : public tavik::pemberk::MultiOutputFilterPlugin {
 public:
  explicit Split(const IPluginConfiguration& c) : MultiOutputFilterPlugin(c) {
    CreateSource("a");
    CreateSource("b");
  }
  void OnBuffer(const Sink*, Buffer* b) override { GetSource("a")->PushBuffer(b); }
};

// One instance per name while it lives, as the real factory does. A
// description whose plug-ins are reached by very many paths is cut short:
// the walk revisits everything below a shared plug-in once per path.
class Factory : public tavik::pemberk::IPluginFactory {
 public:
  PipelinePlugin* CreatePlugin(const IPluginConfiguration& config) override {
    if (++requests_ > 2000) {
      throw tavik::osa::Exception("too many plug-in requests");
    }
    if (!config.GetPluginModule().empty()) {
      throw tavik::osa::Exception("no modules here");
    }
    const std::string name = config.GetPluginName();
    const auto it = live_.find(name);
    if (it != live_.end() && !it->second.second.expired()) {
      it->second.first->IncRefCount();
      return it->second.first;
    }
    const std::string type = config.GetPluginType();
    PipelinePlugin* plugin;
    if (type == "Source") {
      plugin = new Source(config);
    } else if (type == "Filter") {
      plugin = new Filter(config);
    } else if (type == "Sink") {
      plugin = new Drop(config);
    } else if (type == "Split") {
      plugin = new Split(config);
    } else {
      throw tavik::osa::Exception("No registered plugin with type " + type);
    }
    live_[name] = {plugin, plugin->GetLifetimeToken()};
    return plugin;
  }

 private:
  int requests_ = 0;
  std::map<std::string, std::pair<PipelinePlugin*, std::weak_ptr<const void>>> live_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavik::core::IniFile ini;
  ini.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  tavik::pemberk::PipelineManager manager(new Factory(), true);
  try {
    manager.LoadFromIniFile(ini);
    manager.PipelinesConstructed();
  } catch (const std::exception&) {
    // A description error: the pipelines built before it are freed with the
    // manager.
  }
  return 0;
}
