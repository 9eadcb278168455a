#pragma once

#include <string>

#include "conversion/camerasabotage/Config.h"

namespace profile_conversion::camerasabotage {

// The maker's camera sabotage document: root "behavior" (id, active) with
// "alarmDelay" and "alarmSeverity". Stateless; nothing throws.
class VantrelDoc {
 public:
  // Reads the behaviour element over `config`; false (config untouched) when
  // the text does not parse or holds no behaviour element of this behaviour.
  static bool DocToConfig(const std::string& doc, Config& config);
  // Writes `config` into the behaviour template; false (doc untouched) when
  // the installed plug-in's alias is not the template's id.
  static bool ConfigToDoc(const Config& config, std::string& doc);
  // The XPath of the behaviour element: its id is the plug-in id or the
  // installed alias.
  static std::string BehaviorNodeQry();
};

}  // namespace profile_conversion::camerasabotage
