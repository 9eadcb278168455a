#pragma once

// What every engine library's entry point and manifest share: the files in
// its plug-in home folder and the factory built from its manifest class.
// Needs scena-plugins and scena-settings, which the engines link.

#include <cstdio>
#include <string>

#include "analytics/Manifest.h"
#include "analytics/PluginFactory.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/SharedLibrary.h"
#include "analytics/Types.h"
#include "analytics/engines/EngineShell.h"

namespace analytics::engines {

// The plug-in home of the manifest's plug-in, the path separator and the
// file name; the home is empty when the repository has no such plug-in.
inline std::string PluginHomeFile(const Manifest& manifest, const char* name) {
  PluginManager manager;
  return manager.PluginHome(manifest.Id()) + SharedLibrary::PathSeparator() + name;
}

// The default configuration file read as a profile document and written
// back as text; F_FAILED when it cannot be read or parsed.
inline RESULT ReadProfileDocument(const std::string& path, std::string& text) {
  ProfileDoc doc;
  if (!doc.ParseFile(path)) {
    return F_FAILED;
  }
  text = doc.DumpToString();
  return A_OK;
}

// The factory traits of an engine whose manifest class gives TheManifest,
// Supports(id), DefaultConfigPath() and kFactoryName (the name in the
// factory's construction traces).
template <typename PluginT, typename ManifestT>
struct ManifestEngineTraits {
  using Object = PluginT;
  static const Manifest& TheManifest() { return ManifestT::TheManifest; }
  static bool Supports(const std::string& id) { return ManifestT::Supports(id); }
  static RESULT DefaultConfiguration(std::string& text) {
    return ReadProfileDocument(ManifestT::DefaultConfigPath(), text);
  }
  static void TraceLine(const char* prefix) {
    std::printf("%s%s\n", prefix, ManifestT::kFactoryName);
    std::fflush(stdout);
  }
};

// The factory of such an engine library.
template <typename PluginT, typename ManifestT>
using ManifestEngineFactory = ModuleFactory<ManifestEngineTraits<PluginT, ManifestT>>;

}  // namespace analytics::engines
