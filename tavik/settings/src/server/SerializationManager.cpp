#include "tavik/settings/server/SerializationManager.h"

#include "tavik/settings/server/IniFileSettingsSerializer.h"
#include "tavik/settings/server/PhpArraySettingsSerializer.h"

namespace tavik::settings::server {

SerializationManager::SerializationManager() {
  serializers_.emplace("ini", std::make_unique<IniFileSettingsSerializer>());
  serializers_.emplace("phparray", std::make_unique<PhpArraySettingsSerializer>());
}

SerializationManager::~SerializationManager() = default;

const ISettingsSerializer* SerializationManager::GetSerializer(const std::string& name) const {
  auto it = serializers_.find(name);
  return it == serializers_.end() ? nullptr : it->second.get();
}

}  // namespace tavik::settings::server
