#include "tavik/vorlan/CheckGuid.h"

#include "tavik/core/IniFile.h"
#include "tavik/cutil/uuid.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::vorlan {

CheckGuid::CheckGuid(const settings::TavikSettingsClient& settings, const std::string& prefix,
                     const char* key_name, const char* key_value, std::string& guid)
    : settings_(settings),
      prefix_(prefix),
      key_name_(key_name),
      key_value_(key_value),
      guid_(guid) {
  Validate();
  if (error.empty())
    CheckForExistingValue();
  if (error.empty())
    GenerateGuid();
}

CheckGuid::~CheckGuid() = default;

void CheckGuid::Validate() {
  if (guid_.empty())
    return;
  unsigned char bytes[16];
  if (uuid_scanf(guid_.c_str(), kFormat, bytes) != 16) {
    error = "invalid guid";
    return;
  }
  // The reading stops after the sixteenth byte and takes one-digit groups:
  // the stored form is always the 38 characters printed from the bytes.
  char text[kGuidLength + 1];
  uuid_sprintf(text, kFormat, bytes);
  guid_ = text;
}

void CheckGuid::CheckForExistingValue() {
  if (key_name_ == nullptr || key_value_ == nullptr)
    return;
  core::IniFile ini;
  settings_.GetSettings(settings::GroupNameCollection{prefix_ + "*"}, ini);
  for (const auto& [name, group] : ini) {
    if (name.size() != prefix_.size() + kGuidLength ||
        name.compare(0, prefix_.size(), prefix_) != 0)
      continue;
    const auto key = group.find(key_name_);
    if (key == group.end() || key->second != key_value_)
      continue;
    const std::string found = name.substr(prefix_.size());
    if (guid_.empty())
      guid_ = found;
    else if (guid_ != found)
      error = std::string(key_value_) + " already exists with guid " + found;
    return;
  }
}

void CheckGuid::GenerateGuid() {
  while (guid_.empty()) {
    unsigned char bytes[16];
    uuid_create(bytes);
    char text[kGuidLength + 1];
    uuid_sprintf(text, kFormat, bytes);
    core::IniFile ini;
    const std::string group = prefix_ + text;
    settings_.GetSettings(group, ini);
    if (!ini.HasGroup(group))
      guid_ = text;
  }
}

}  // namespace tavik::vorlan
