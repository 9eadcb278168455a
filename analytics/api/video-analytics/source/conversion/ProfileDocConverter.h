#pragma once

#include <string>

#include "conversion/ProfileParameters.h"

namespace profile_conversion {

// Converts one behaviour's (or the scene's) configuration between the maker's
// document and the ONVIF profile document the profile manager stores. An
// empty result means "could not convert"; nothing throws on bad documents.
// Made per request by Factory; one thread at a time.
class ProfileDocConverter {
 public:
  virtual ~ProfileDocConverter() = default;

  // The ONVIF document for a maker document; stores the profile-level values
  // found in it in `params`.
  virtual std::string FromVantrelToOnvif(const std::string& vantrelDoc,
                                         ProfileParameters& params) = 0;
  // The maker document for an ONVIF profile document; `params` supplies the
  // profile-level values the ONVIF document does not carry.
  virtual std::string FromOnvifToVantrel(const std::string& onvifDoc,
                                         const ProfileParameters& params) = 0;
  // After FromVantrelToOnvif: the plug-in id and ONVIF configuration of an
  // engine the behaviour needs. False (both left alone) when there is none.
  virtual bool AdditionalComponent(std::string& id, std::string& config) const;
};

}  // namespace profile_conversion
