#pragma once

#include <string>

#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

// Camera sabotage: maker document <-> ONVIF rule module. The active flag
// travels in ProfileParameters::Active.
class CameraSabotageConverter : public ProfileDocConverter {
 public:
  // The plug-in id, or the installed plug-in's alias.
  static bool CanConvert(const std::string& id);

  std::string FromVantrelToOnvif(const std::string& vantrelDoc, ProfileParameters& params) override;
  // `params` is not used.
  std::string FromOnvifToVantrel(const std::string& onvifDoc,
                                 const ProfileParameters& params) override;
};

}  // namespace profile_conversion
