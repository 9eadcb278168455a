#pragma once

#include <string>

#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

// A profile's scene: the maker's scene document <-> the scene analyzer's
// ONVIF engine module. The profile name and camera preset travel in
// ProfileParameters.
class SceneAnalyzerConverter : public ProfileDocConverter {
 public:
  // The scene analyzer's plug-in id, in its exact letter case; it has no
  // maker id.
  static bool CanConvert(const std::string& id);

  // Fills the parameters' name and preset once the document is read, also
  // when writing the module then fails.
  std::string FromVantrelToOnvif(const std::string& vantrelDoc, ProfileParameters& params) override;
  std::string FromOnvifToVantrel(const std::string& onvifDoc,
                                 const ProfileParameters& params) override;
};

}  // namespace profile_conversion
