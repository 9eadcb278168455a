#include "tavik/pemberk/IniPluginConfig.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <set>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::pemberk {
namespace {

// strtol with base 10, without its locale and errno: blanks, a sign, the
// longest run of digits; 0 without digits; saturated at the int range.
int ReadInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::int64_t limit = negative ? -std::int64_t{INT_MIN} : INT_MAX;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), limit);
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool IsFrameworkKey(const std::string& key) {
  return key.compare(0, 2, "t.") == 0;
}

}  // namespace

class IniPluginConfig::IniPluginConfigImpl {
 public:
  const core::IniFile::Group& Group() const { return (*ini)[name]; }
  const std::string* Find(const char* key) const {
    const auto& group = Group();
    const auto it = group.find(key);
    return it == group.end() ? nullptr : &it->second;
  }

  core::Logger* logger = core::Logger::GetLogger("IniPluginConfig");
  const core::IniFile* ini = nullptr;
  std::string name;
  std::string module;
  std::string type;
  mutable std::set<std::string> used_keys;
};

IniPluginConfig::IniPluginConfig(const core::IniFile* ini, const std::string& name)
    : impl_(std::make_unique<IniPluginConfigImpl>()) {
  if (!ini->HasGroup(name)) {
    throw osa::Exception("Missing configuration group for plugin " + name);
  }
  impl_->ini = ini;
  impl_->name = name;
  if (const std::string* module = impl_->Find("t.plugin.module")) {
    impl_->module = *module;
  }
  const std::string* type = impl_->Find("t.plugin.type");
  if (type == nullptr) {
    throw osa::Exception("Missing t.plugin.type setting for plugin " + name);
  }
  impl_->type = *type;
}

IniPluginConfig::~IniPluginConfig() = default;

std::string IniPluginConfig::GetPluginModule() const {
  return impl_->module;
}
std::string IniPluginConfig::GetPluginType() const {
  return impl_->type;
}
std::string IniPluginConfig::GetPluginName() const {
  return impl_->name;
}

std::string IniPluginConfig::GetStringOrDefault(const char* key, const char* default_value) const {
  if (const std::string* value = impl_->Find(key)) {
    impl_->used_keys.insert(key);
    return *value;
  }
  impl_->logger->Information("%s: Using default value (\"%s\") for setting %s", impl_->name.c_str(),
                             default_value, key);
  return default_value;
}

int IniPluginConfig::GetIntOrDefault(const char* key, int default_value) const {
  if (const std::string* value = impl_->Find(key)) {
    impl_->used_keys.insert(key);
    return ReadInt(*value);
  }
  impl_->logger->Information("%s: Using default value (%d) for setting %s", impl_->name.c_str(),
                             default_value, key);
  return default_value;
}

void IniPluginConfig::GetKeys(std::vector<std::string>& keys) const {
  const auto& group = impl_->Group();
  std::vector<std::string> result = keys;
  result.reserve(keys.size() + group.size());
  for (const auto& [key, value] : group) {
    if (!IsFrameworkKey(key)) {
      result.push_back(key);
    }
  }
  keys.swap(result);
}

void IniPluginConfig::LogUnusedSettings() const {
  std::vector<std::string> keys;
  GetKeys(keys);
  for (const std::string& key : keys) {
    if (impl_->used_keys.count(key) == 0) {
      impl_->logger->Warning("%s: Setting %s was never used.", impl_->name.c_str(), key.c_str());
    }
  }
}

}  // namespace tavik::pemberk
