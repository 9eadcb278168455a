#include "conversion/ProfileDocConverter.h"

namespace profile_conversion {

bool ProfileDocConverter::AdditionalComponent(std::string&, std::string&) const {
  return false;
}

}  // namespace profile_conversion
