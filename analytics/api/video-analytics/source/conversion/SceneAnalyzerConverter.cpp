#include "conversion/SceneAnalyzerConverter.h"

#include "conversion/sceneanalyzer/Config.h"
#include "conversion/sceneanalyzer/OnvifDoc.h"
#include "conversion/sceneanalyzer/VantrelDoc.h"

namespace profile_conversion {

bool SceneAnalyzerConverter::CanConvert(const std::string& id) {
  return id == sceneanalyzer::Config::Id();
}

std::string SceneAnalyzerConverter::FromVantrelToOnvif(const std::string& vantrelDoc,
                                                       ProfileParameters& params) {
  std::string result;
  sceneanalyzer::Config config;
  if (sceneanalyzer::VantrelDoc::DocToConfig(vantrelDoc, config)) {
    params.ProfileName(config.ProfileName());
    params.CameraPreset(config.CameraPreset());
    sceneanalyzer::OnvifDoc::ConfigToDoc(config, result);
  }
  return result;
}

std::string SceneAnalyzerConverter::FromOnvifToVantrel(const std::string& onvifDoc,
                                                       const ProfileParameters& params) {
  std::string result;
  sceneanalyzer::Config config;
  if (sceneanalyzer::OnvifDoc::DocToConfig(onvifDoc, config)) {
    config.ProfileName(params.ProfileName());
    config.CameraPreset(params.CameraPreset());
    sceneanalyzer::VantrelDoc::ConfigToDoc(config, result);
  }
  return result;
}

}  // namespace profile_conversion
