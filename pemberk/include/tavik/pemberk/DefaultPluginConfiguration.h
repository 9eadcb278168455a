#pragma once

#include <string>
#include <vector>

#include "tavik/pemberk/IPluginConfiguration.h"

namespace tavik::pemberk {

// A configuration without keys, for plug-ins made in code: every lookup
// gives its default. A plain value.
class DefaultPluginConfiguration : public IPluginConfiguration {
 public:
  // No module; type and instance name both `name`.
  explicit DefaultPluginConfiguration(const std::string& name);
  DefaultPluginConfiguration(const std::string& module, const std::string& type,
                             const std::string& name);
  DefaultPluginConfiguration(const DefaultPluginConfiguration& other);
  ~DefaultPluginConfiguration() override;

  std::string GetPluginModule() const override;
  std::string GetPluginType() const override;
  std::string GetPluginName() const override;
  std::string GetStringOrDefault(const char* key, const char* default_value) const override;
  int GetIntOrDefault(const char* key, int default_value) const override;
  // Leaves `keys` unchanged.
  void GetKeys(std::vector<std::string>& keys) const override;

 private:
  std::string module_;
  std::string type_;
  std::string name_;
};

}  // namespace tavik::pemberk
