#pragma once

#include <string>

#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

// A behaviour carried out by an engine plug-in and a rule plug-in (directional
// motion, object removal, abandoned object, stopped vehicle): maker document <-> the rule plug-in's
// modules, and on the way to ONVIF also the engine's whole configuration, handed out by
// AdditionalComponent. The active flag travels in ProfileParameters::Active.
// Made per conversion; one thread at a time.
template <class Config, class VantrelDoc, class OnvifDoc>
class EngineRuleConverter : public ProfileDocConverter {
 public:
  // The plug-in id, or the installed plug-in's alias.
  static bool CanConvert(const std::string& id) {
    return !id.empty() && (id == Config::Id() || id == Config::Alias());
  }

  // "" when the document cannot be read (nothing else changes) or the rule
  // document cannot be written (the engine piece is kept all the same).
  std::string FromVantrelToOnvif(const std::string& vantrelDoc,
                                 ProfileParameters& params) override {
    std::string result;
    Config config;
    if (VantrelDoc().DocToConfig(vantrelDoc, config)) {
      params.Active(config.Active());
      OnvifDoc onvif;
      onvif.ConfigToDoc(config, result);
      onvif.EngineConfig(m_additionalId, m_additionalConfig);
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

  // The engine id and configuration of the last FromVantrelToOnvif, copied
  // out always; true only when both are there.
  bool AdditionalComponent(std::string& id, std::string& config) const override {
    id = m_additionalId;
    config = m_additionalConfig;
    return !id.empty() && !config.empty();
  }

 private:
  std::string m_additionalId;
  std::string m_additionalConfig;
};

}  // namespace profile_conversion
