#include "tavik/hadrel/IConfigurable.h"

#include "tavik/core/Logger.h"

namespace tavik::hadrel {

IConfigurable::~IConfigurable() = default;

bool IsSecretKey(const std::string& key) {
  return key == "Password";
}

void LogGroupDump(const tavik::core::Logger& logger, const ConfigGroup& group) {
  logger.Debug("\t** Contents of Ini group we're configuring");
  logger.Debug("\t** Key\t\tValue");
  for (const auto& [key, value] : group) {
    logger.Debug("\t** %s\t\t%s", key.c_str(), IsSecretKey(key) ? kSecretMask : value.c_str());
  }
}

std::string MaskedIniText(const tavik::core::IniFile& ini) {
  tavik::core::IniFile masked(ini);
  for (auto& [name, group] : masked) {
    for (auto& [key, value] : group) {
      if (IsSecretKey(key)) {
        value = kSecretMask;
      }
    }
  }
  return masked.SaveToString();
}

}  // namespace tavik::hadrel
