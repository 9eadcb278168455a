#pragma once

#include <string>
#include <vector>

#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

// Picks the converter for a behaviour.
class Factory {
 public:
  // A new converter for a plug-in id or maker id, owned by the caller; null
  // when no converter accepts the id. The converters are asked in a fixed
  // order (adaptive motion, object counting, scene analyzer, camera sabotage,
  // loitering, directional motion, object removal, abandoned object, stopped
  // vehicle) and the first that accepts wins.
  static ProfileDocConverter* CreateConverter(const std::string& id);

  // The plug-in ids of the converters there are, in that order.
  static std::vector<std::string> ConverterIds();
};

}  // namespace profile_conversion
