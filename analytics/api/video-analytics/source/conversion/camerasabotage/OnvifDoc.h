#pragma once

#include <string>

#include "conversion/camerasabotage/Config.h"

namespace profile_conversion::camerasabotage {

// The camera sabotage rule module of an ONVIF profile document: the items
// "AlarmDelay" and "Severity". Stateless; nothing throws.
class OnvifDoc {
 public:
  // Reads the rule module (and the profile's active flag for it) over
  // `config`; false when the text does not parse or has no such module.
  static bool DocToConfig(const std::string& doc, Config& config);
  // The plug-in's default configuration with the config's delay and
  // severity (the active flag is not written); false when the default cannot
  // be read. A default without the module comes back unchanged.
  static bool ConfigToDoc(const Config& config, std::string& doc);
};

}  // namespace profile_conversion::camerasabotage
