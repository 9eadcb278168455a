#pragma once

#include <string>

#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

// A region behaviour (loitering, adaptive motion, object counting): maker
// document <-> the rule plug-in's modules, through the behaviour's Config.
// The active flag travels in ProfileParameters::Active; no engine is needed.
template <class Config, class VantrelDoc, class OnvifDoc>
class RegionRuleConverter : public ProfileDocConverter {
 public:
  // The plug-in id, or the installed plug-in's alias.
  static bool CanConvert(const std::string& id) {
    return !id.empty() && (id == Config::Id() || id == Config::Alias());
  }

  std::string FromVantrelToOnvif(const std::string& vantrelDoc,
                                 ProfileParameters& params) override {
    std::string result;
    Config config;
    if (VantrelDoc().DocToConfig(vantrelDoc, config)) {
      params.Active(config.Active());
      OnvifDoc().ConfigToDoc(config, result);
    }
    return result;
  }

  // `params` is not used.
  std::string FromOnvifToVantrel(const std::string& onvifDoc, const ProfileParameters&) override {
    std::string result;
    Config config;
    if (OnvifDoc().DocToConfig(onvifDoc, config)) {
      VantrelDoc().ConfigToDoc(config, result);
    }
    return result;
  }
};

}  // namespace profile_conversion
