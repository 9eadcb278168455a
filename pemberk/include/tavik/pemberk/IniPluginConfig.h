#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/pemberk/IPluginConfiguration.h"

namespace tavik::pemberk {

// A plug-in's configuration read from its group of the pipeline
// description: "t.plugin.type", "t.plugin.module", and its own settings (keys
// not beginning with "t."). Remembers which settings were read.
//
// The description must outlive it. One thread.
class IniPluginConfig : public IPluginConfiguration {
 public:
  class IniPluginConfigImpl;

  // Throws "Missing configuration group for plugin <name>" or "Missing
  // t.plugin.type setting for plugin <name>".
  IniPluginConfig(const core::IniFile* ini, const std::string& name);
  IniPluginConfig(const IniPluginConfig&) = delete;
  IniPluginConfig& operator=(const IniPluginConfig&) = delete;

  std::string GetPluginModule() const override;
  std::string GetPluginType() const override;
  std::string GetPluginName() const override;
  std::string GetStringOrDefault(const char* key, const char* default_value) const override;
  // Read as strtol reads base 10 (saturating at the int range).
  int GetIntOrDefault(const char* key, int default_value) const override;
  // Appends the plug-in's own keys in key order.
  void GetKeys(std::vector<std::string>& keys) const override;
  ~IniPluginConfig() override;

  // Warns about each setting that was never read.
  void LogUnusedSettings() const;

 private:
  std::unique_ptr<IniPluginConfigImpl> impl_;
};

}  // namespace tavik::pemberk
