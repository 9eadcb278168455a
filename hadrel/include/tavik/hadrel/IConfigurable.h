#pragma once

#include "tavik/core/IniFile.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {

// One settings group: key -> value, in key order.
using ConfigGroup = tavik::core::IniFile::Group;

// What sources, handlers and the filter chain share: they are set up from one
// settings group and say whether they are ready for use.
class IConfigurable {
 public:
  virtual void Configure(const ConfigGroup& group) = 0;
  virtual bool IsConfigured() const = 0;
  virtual ~IConfigurable();
};

// The mask shown in place of every secret value: fixed, so that it does not
// reveal the secret's length.
inline constexpr const char* kSecretMask = "********";

// Whether the key holds a secret: every key named "Password", in any group.
bool IsSecretKey(const std::string& key);

// Writes the group to the debug log, one "\t** key\t\tvalue" line per key in
// key order after two heading lines; secret values are masked.
void LogGroupDump(const tavik::core::Logger& logger, const ConfigGroup& group);

// The whole file as INI text with every secret value masked.
std::string MaskedIniText(const tavik::core::IniFile& ini);

}  // namespace tavik::hadrel
