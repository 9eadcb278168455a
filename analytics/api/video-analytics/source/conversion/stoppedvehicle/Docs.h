#pragma once

#include "conversion/StationaryObjectDocs.h"
#include "conversion/stoppedvehicle/Config.h"

namespace profile_conversion::stoppedvehicle {

using VantrelDoc = StationaryObjectVantrelDoc<Behaviour>;
using OnvifDoc = StationaryObjectOnvifDoc<Behaviour>;

}  // namespace profile_conversion::stoppedvehicle
