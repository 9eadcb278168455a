#include "analytics/PluginManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "analytics/Directory.h"
#include "analytics/ManifestParser.h"
#include "analytics/Settings.h"
#include "analytics/SharedLibrary.h"
#include "analytics/Trace.h"

namespace analytics {
namespace {

// One repository entry.
class Plugin {
 public:
  const std::string& Directory() const { return m_directory; }
  void SetDirectory(const std::string& directory) { m_directory = directory; }
  const std::string& FileName() const { return m_filename; }
  void SetFileName(const std::string& filename) { m_filename = filename; }
  const analytics::Manifest& GetManifest() const { return m_manifest; }
  void SetManifest(const analytics::Manifest& manifest) { m_manifest = manifest; }

  bool IsType(const std::string& pattern) const {
    return m_manifest.Id().find(pattern) != std::string::npos;
  }
  unsigned ResourceRequirement(const std::vector<std::string>& ids) const {
    return std::find(ids.begin(), ids.end(), m_manifest.Id()) != ids.end()
               ? m_manifest.ResourceRequirement()
               : 0;
  }

 private:
  std::string m_directory;
  std::string m_filename;
  analytics::Manifest m_manifest;
};

class PluginManagerImpl {
 public:
  ~PluginManagerImpl() {
    for (auto& [id, factory] : m_factories) {
      try {
        factory->Release();
      } catch (...) {
      }
    }
    m_factories.clear();
  }

  void LoadPlugins(const std::string& repository) {
    m_repository = repository;
    analytics::Directory folder(repository);
    for (const std::string& name : folder.SubDirectories()) {
      Plugin plugin;
      if (LoadPlugin(repository + name, plugin)) {
        m_plugins.push_back(plugin);
      }
    }
  }

  const Plugin* Find(const std::string& id) const {
    for (const Plugin& plugin : m_plugins) {
      if (plugin.GetManifest().Id() == id || plugin.GetManifest().Alias() == id) {
        return &plugin;
      }
    }
    return nullptr;
  }

  std::vector<Plugin> m_plugins;
  std::string m_repository;
  std::map<std::string, IFactory*> m_factories;  // Guarded by the manager mutex.

 private:
  static bool LoadPlugin(const std::string& home, Plugin& plugin) {
    analytics::Directory folder(home);
    if (!folder.HasFile("Manifest.xml")) {
      return false;
    }
    Manifest manifest;
    if (!ManifestParser::FromFile(manifest, home + "/Manifest.xml")) {
      return false;
    }
    plugin.SetManifest(manifest);
    const std::string library = folder.GetSharedLibrary();
    if (library.empty()) {
      return false;
    }
    plugin.SetDirectory(home);
    plugin.SetFileName(library);
    return true;
  }
};

std::mutex g_mutex;
// Made at the first PluginManager construction, under g_mutex; never replaced.
std::unique_ptr<PluginManagerImpl> g_impl;

PluginManagerImpl& Impl() { return *g_impl; }

IFactory* CreateFactory(const std::string& modulePath) {
  SharedLibrary library;
  if (library.Open(modulePath, 1) != 0) {
    Trace()("PluginManager Create Factory(%s) Failed\n", modulePath.c_str());
    Trace()("Error: %s\n", library.Error().c_str());
    return nullptr;
  }
  auto entry = reinterpret_cast<CREATE_FACTORY>(library.GetSymbol("CreateFactory"));
  if (entry == nullptr) {
    library.Close();
    return nullptr;
  }
  IFactory* factory = nullptr;
  if (entry(&factory) != A_OK || factory == nullptr) {
    library.Close();
    return nullptr;
  }
  return factory;  // the library stays loaded for the life of the process
}

std::string ReadFile(const std::string& home, const std::string& fileName) {
  if (home.empty() || fileName.empty()) {
    return std::string();
  }
  std::ifstream in(home + "/" + fileName, std::ios::binary);
  if (!in) {
    return std::string();
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) {
    text.resize(zero);
  }
  return text;
}

}  // namespace

PluginManager::PluginManager() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_impl) {
    auto impl = std::make_unique<PluginManagerImpl>();
    impl->LoadPlugins(Settings::PluginRepository());
    g_impl = std::move(impl);
  }
}

PluginManager::~PluginManager() = default;

void PluginManager::GetManifests(ManifestArray& list) {
  for (const Plugin& plugin : Impl().m_plugins) {
    list.push_back(plugin.GetManifest());
  }
}

void PluginManager::GetManifests(ManifestArray& list, PluginType type) {
  std::string pattern;
  switch (type) {
    case MediaSourcePlugin:
      pattern = Settings::MediaSourcePattern();
      break;
    case EnginePlugin:
      pattern = Settings::EnginePattern();
      break;
    case RulePlugin:
      pattern = Settings::RulePattern();
      break;
    case EventSinkPlugin:
      pattern = Settings::EventSinkPattern();
      break;
    case AllPlugin:
      GetManifests(list);
      return;
    default:
      return;
  }
  for (const Plugin& plugin : Impl().m_plugins) {
    if (plugin.IsType(pattern)) {
      list.push_back(plugin.GetManifest());
    }
  }
}

void PluginManager::GetRulesManifests(ManifestArray& list) { GetManifests(list, RulePlugin); }

void PluginManager::GetEnginesManifests(ManifestArray& list) { GetManifests(list, EnginePlugin); }

void PluginManager::GetManifest(Manifest& manifest, const std::string& id) {
  if (const Plugin* plugin = Impl().Find(id)) {
    manifest = plugin->GetManifest();
  }
}

IFactory* PluginManager::GetFactory(const std::string& id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const Plugin* plugin = Impl().Find(id);
  if (plugin == nullptr) {
    return nullptr;
  }
  const std::string key = plugin->GetManifest().Id();
  auto cached = Impl().m_factories.find(key);
  if (cached != Impl().m_factories.end()) {
    cached->second->AddRef();
    return cached->second;
  }
  IFactory* factory = CreateFactory(plugin->Directory() + "/" + plugin->FileName());
  if (factory == nullptr) {
    return nullptr;
  }
  Impl().m_factories[key] = factory;
  factory->AddRef();
  return factory;
}

std::string PluginManager::PluginHome(const std::string& id) {
  const Plugin* plugin = Impl().Find(id);
  return plugin != nullptr ? plugin->Directory() : std::string();
}

std::string PluginManager::GetDefaultConfiguration(const std::string& id) {
  return ReadFile(PluginHome(id), "DefaultConfig.xml");
}

std::string PluginManager::GetVantrelDefaultConfiguration(const std::string& id) {
  return ReadFile(PluginHome(id), "VantrelDefaultConfig.xml");
}

unsigned PluginManager::GetResourceRequirement(const std::vector<std::string>& ids) {
  unsigned sum = 0;
  for (const Plugin& plugin : Impl().m_plugins) {
    sum += plugin.ResourceRequirement(ids);
  }
  return sum;
}

}  // namespace analytics
