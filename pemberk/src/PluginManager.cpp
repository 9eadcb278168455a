#include "tavik/pemberk/PluginManager.h"

#include <climits>
#include <exception>
#include <map>
#include <memory>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Module.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/pemberk/PemberkModule.h"

namespace tavik::pemberk {
namespace {

// Created on the first registration, so that static registrations in any
// order find it; kept for the life of the process.
std::map<std::string, PluginFactoryFunction>& BuiltinRegistry() {
  static auto* registry = new std::map<std::string, PluginFactoryFunction>();
  return *registry;
}

struct PluginModule {
  std::string name;
  std::unique_ptr<osa::Module> module;
};

struct Instance {
  PipelinePlugin* plugin;
  std::weak_ptr<const void> alive;
};

}  // namespace

class PluginManager::PluginManagerImpl {
 public:
  PluginManagerImpl(IPipelineReporter* reporter, bool owns_reporter)
      : environment(std::make_unique<PemberkEnv>(reporter, owns_reporter)) {}
  PluginManagerImpl() : environment(std::make_unique<PemberkEnv>()) {}

  ~PluginManagerImpl() {
    instances.clear();
    // Allocators that modules gave the environment are deleted while their
    // code is still loaded.
    environment.reset();
    for (auto& [name, module] : modules) {
      logger->Debug("Unloading module %s", name.c_str());
      module.module.reset();
    }
    modules.clear();
  }

  // The live plug-in named `name`, or null; forgets a destroyed one.
  PipelinePlugin* FindLive(const std::string& name) {
    const auto it = instances.find(name);
    if (it == instances.end()) {
      return nullptr;
    }
    if (it->second.alive.expired()) {
      instances.erase(it);
      return nullptr;
    }
    return it->second.plugin;
  }

  osa::Module& OpenModule(const std::string& name) {
    const auto it = modules.find(name);
    if (it != modules.end()) {
      return *it->second.module;
    }
    logger->Debug("Loading module %s", name.c_str());
    auto module = std::make_unique<osa::Module>(name);
    const auto* definition =
        static_cast<const PemberkModuleDefinition*>(module->FindSymPtr("gPemberkModuleDefinition"));
    PemberkEnv::AssertVersionCompatible(name, definition->major, definition->minor,
                                        definition->patch);
    osa::Module& opened = *module;
    modules.emplace(name, PluginModule{name, std::move(module)});
    return opened;
  }

  core::Logger* logger = core::Logger::GetLogger("PluginManager");
  // In ascending order of module name.
  std::map<std::string, PluginModule> modules;
  std::unique_ptr<PemberkEnv> environment;
  std::map<std::string, Instance> instances;
};

PluginManager::PluginAutoRegister::PluginAutoRegister(const char* type,
                                                      PluginFactoryFunction factory) {
  RegisterPlugin(type, factory);
}

PluginManager::PluginManager(IPipelineReporter* reporter, bool owns_reporter)
    : impl_(std::make_unique<PluginManagerImpl>(reporter, owns_reporter)) {}

PluginManager::PluginManager() : impl_(std::make_unique<PluginManagerImpl>()) {}

PluginManager::~PluginManager() = default;

PipelinePlugin* PluginManager::CreatePlugin(const IPluginConfiguration& config) {
  const std::string module = config.GetPluginModule();
  const std::string type = config.GetPluginType();
  const std::string name = config.GetPluginName();

  if (PipelinePlugin* existing = impl_->FindLive(name)) {
    existing->IncRefCount();
    return existing;
  }
  impl_->logger->Trace("Attempting to load plugin %s from module %s", type.c_str(), module.c_str());
  PipelinePlugin* plugin = nullptr;
  if (!module.empty()) {
    osa::Module& opened = impl_->OpenModule(module);
    auto factory =
        reinterpret_cast<PluginFactoryFunction>(opened.FindSymPtr("PemberkCreatePlugin__" + type));
    try {
      plugin = factory(impl_->environment.get(), config);
    } catch (const std::exception& e) {
      throw osa::Exception(type + " factory method in module " + module + " returned threw " +
                           e.what());
    }
    if (plugin == nullptr) {
      throw osa::Exception(type + " factory method in module " + module + " returned NULL");
    }
    impl_->logger->Debug("Successfully created %s plugin from module %s: \"%s\".", type.c_str(),
                         module.c_str(), name.c_str());
  } else {
    const auto& registry = BuiltinRegistry();
    const auto it = registry.find(type);
    if (it == registry.end()) {
      throw osa::Exception("No registered plugin with type " + type);
    }
    plugin = it->second(impl_->environment.get(), config);
    impl_->logger->Debug("Successfully created built-in %s plugin: \"%s\".", type.c_str(),
                         name.c_str());
  }
  impl_->instances[name] = Instance{plugin, plugin->GetLifetimeToken()};
  return plugin;
}

std::string PluginManager::GeneratePluginNameForType(const std::string& type) {
  for (int n = 0; n < INT_MAX; ++n) {
    std::string candidate = type + std::to_string(n);
    if (impl_->FindLive(candidate) == nullptr) {
      return candidate;
    }
  }
  throw osa::Exception("Unable to generate a name for type " + type);
}

PipelinePlugin* PluginManager::LoadBuiltinPlugin(const std::string& type) {
  return CreatePlugin(DefaultPluginConfiguration("", type, GeneratePluginNameForType(type)));
}

void PluginManager::RegisterPlugin(const std::string& type, PluginFactoryFunction factory) {
  BuiltinRegistry()[type] = factory;
}

PemberkEnv* PluginManager::GetEnvironment() {
  return impl_->environment.get();
}

}  // namespace tavik::pemberk
