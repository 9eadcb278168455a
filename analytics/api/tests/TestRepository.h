#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Settings.h"

namespace scena_api_testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A new instance of an installed plug-in, loaded through the plug-in
// manager as a session loads it; empty on failure.
inline analytics::AutoRef<analytics::IPlugin> CreatePlugin(const std::string& id) {
  analytics::PluginManager manager;
  analytics::AutoRef<analytics::IFactory> factory(manager.GetFactory(id));
  analytics::Interface* object = nullptr;
  if (factory.Raw() == nullptr || factory->CreateObject(&object, id) != analytics::A_OK) {
    return analytics::AutoRef<analytics::IPlugin>();
  }
  void* found = nullptr;
  const analytics::RESULT queried = object->QueryInterface(analytics::IPlugin::Guid(), &found);
  object->Release();
  return analytics::AutoRef<analytics::IPlugin>(
      queried == analytics::A_OK ? static_cast<analytics::IPlugin*>(found) : nullptr);
}

// A plug-in repository of a test's own in a temporary folder: manifests,
// data files and an empty stand-in for each plug-in's library (the
// conversions never load one). Use() points the process's analytics settings
// at it; the plug-in manager scans once per process, so call it before
// anything asks for a plug-in.
class TestRepository {
 public:
  TestRepository() {
    char pattern[] = "/tmp/scena-api-test-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directory(Repository());
  }
  ~TestRepository() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TestRepository(const TestRepository&) = delete;
  TestRepository& operator=(const TestRepository&) = delete;

  std::string Repository() const { return root_ + "/repository"; }

  void AddPlugin(const std::string& dir, const std::string& id, const std::string& alias,
                 const std::map<std::string, std::string>& files = {},
                 const std::vector<std::string>& dependencies = {}) {
    const std::string home = Repository() + "/" + dir;
    std::filesystem::create_directory(home);
    std::string modules;
    for (const std::string& dependency : dependencies) {
      modules += "<module>" + dependency + "</module>";
    }
    WriteText(home + "/Manifest.xml",
              "<?xml version=\"1.0\"?>\n<manifest><id alias=\"" + alias + "\">" + id +
                  "</id><name>" + dir +
                  "</name><description>test</description><mediaType>Metadata</mediaType>"
                  "<fixedCameraPosition>1</fixedCameraPosition>"
                  "<resourceRequirement>1</resourceRequirement><dependencies>" +
                  modules +
                  "</dependencies>"
                  "<supportsAdvancedMode>false</supportsAdvancedMode></manifest>\n");
    WriteText(home + "/lib" + dir + ".so", "");
    for (const auto& [name, text] : files) {
      WriteText(home + "/" + name, text);
    }
  }

  void RemovePlugin(const std::string& dir) {
    std::filesystem::remove_all(Repository() + "/" + dir);
  }

  // The plug-in folders in the order a scan of the repository meets them.
  std::vector<std::string> ScanOrder() const {
    std::vector<std::string> names;
    if (DIR* stream = opendir(Repository().c_str())) {
      while (dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      closedir(stream);
    }
    return names;
  }

  // The build's settings with this repository, loaded for the process.
  bool Use() const {
    const std::string settings = std::regex_replace(
        ReadText(SCENA_ANALYTICS_INI), std::regex("<pluginRepository>[^<]*</pluginRepository>"),
        "<pluginRepository>" + Repository() + "/</pluginRepository>");
    WriteText(root_ + "/analytics.ini", settings);
    return setenv("ANALYTICS_INI", (root_ + "/analytics.ini").c_str(), 1) == 0 &&
           analytics::Settings::LoadSettings(root_ + "/analytics.ini");
  }

 private:
  std::string root_;
};

}  // namespace scena_api_testing
