#include "conversion/CameraSabotageConverter.h"

#include "conversion/camerasabotage/Config.h"
#include "conversion/camerasabotage/OnvifDoc.h"
#include "conversion/camerasabotage/VantrelDoc.h"

namespace profile_conversion {

bool CameraSabotageConverter::CanConvert(const std::string& id) {
  if (id.empty()) {
    return false;
  }
  return id == camerasabotage::Config::Id() || id == camerasabotage::Config::Alias();
}

std::string CameraSabotageConverter::FromVantrelToOnvif(const std::string& vantrelDoc,
                                                        ProfileParameters& params) {
  std::string result;
  camerasabotage::Config config;
  if (camerasabotage::VantrelDoc::DocToConfig(vantrelDoc, config)) {
    params.Active(config.Active());
    camerasabotage::OnvifDoc::ConfigToDoc(config, result);
  }
  return result;
}

std::string CameraSabotageConverter::FromOnvifToVantrel(const std::string& onvifDoc,
                                                        const ProfileParameters&) {
  std::string result;
  camerasabotage::Config config;
  if (camerasabotage::OnvifDoc::DocToConfig(onvifDoc, config)) {
    camerasabotage::VantrelDoc::ConfigToDoc(config, result);
  }
  return result;
}

}  // namespace profile_conversion
