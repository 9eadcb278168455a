#pragma once

#include <memory>
#include <string>

#include "tavik/pemberk/IPipelineReporter.h"
#include "tavik/pemberk/IPluginFactory.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {

// The framework's plug-in factory: built-in types from a process-wide
// registry, other types from plug-in modules ("lib<module>.so" on the
// loader's search path, opened on first use and kept until the manager
// goes). A plug-in name asked for again yields the same live instance with
// one more reference. The manager owns the environment every factory
// receives; it is destroyed before the modules are closed.
//
// Used on the loading thread only; no lock. Every plug-in made from a module
// must be destroyed before the manager.
class PluginManager : public IPluginFactory {
 public:
  // Registers a built-in type while static objects are constructed.
  class PluginAutoRegister {
   public:
    PluginAutoRegister(const char* type, PluginFactoryFunction factory);
  };

  class PluginManagerImpl;

  // The environment gets `reporter`, owned when `owns_reporter`.
  PluginManager(IPipelineReporter* reporter, bool owns_reporter);
  PluginManager();
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;
  ~PluginManager() override;

  PipelinePlugin* CreatePlugin(const IPluginConfiguration& config) override;
  // The first of <type>0, <type>1, ... that names no live plug-in of this
  // manager.
  std::string GeneratePluginNameForType(const std::string& type);
  PipelinePlugin* LoadBuiltinPlugin(const std::string& type);
  // Adds or replaces a built-in type. Not locked: call before threads run.
  static void RegisterPlugin(const std::string& type, PluginFactoryFunction factory);

  PemberkEnv* GetEnvironment();

 private:
  std::unique_ptr<PluginManagerImpl> impl_;
};

}  // namespace tavik::pemberk
