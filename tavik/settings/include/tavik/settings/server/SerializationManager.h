#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavik/settings/server/ISettingsSerializer.h"

namespace tavik::settings::server {

// The serializations known by name: "ini" and "phparray". Immutable after
// construction; thread-safe.
class SerializationManager {
 public:
  SerializationManager();
  ~SerializationManager();
  SerializationManager(const SerializationManager&) = delete;
  SerializationManager& operator=(const SerializationManager&) = delete;

  // Exact, case-sensitive name; null when unknown. The manager keeps ownership.
  const ISettingsSerializer* GetSerializer(const std::string& name) const;

 private:
  std::map<std::string, std::unique_ptr<ISettingsSerializer>> serializers_;
};

}  // namespace tavik::settings::server
