#include "vcp2/peripheral/sysfsDir.h"

#include "tavik/platform/DeviceLayer.h"

namespace vmark::lib {

std::string sysfsDir::file(const std::string& name) const {
  return tavik::platform::DevicePath(_path + name);
}

}  // namespace vmark::lib
