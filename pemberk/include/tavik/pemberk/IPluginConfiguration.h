#pragma once

#include <string>
#include <vector>

namespace tavik::pemberk {

// What a plug-in is told when it is made: which module and type it is, its
// instance name, and its own keys.
class IPluginConfiguration {
 public:
  // The module that provides the type; empty for a built-in type.
  virtual std::string GetPluginModule() const = 0;
  virtual std::string GetPluginType() const = 0;
  virtual std::string GetPluginName() const = 0;
  // The configured text of `key`, or `default_value`.
  virtual std::string GetStringOrDefault(const char* key, const char* default_value) const = 0;
  // The configured integer of `key`, or `default_value`.
  virtual int GetIntOrDefault(const char* key, int default_value) const = 0;
  // Fills `keys` with the plug-in's own keys.
  virtual void GetKeys(std::vector<std::string>& keys) const = 0;
  virtual ~IPluginConfiguration() = default;
};

}  // namespace tavik::pemberk
