#pragma once

#include "conversion/StationaryObjectDocs.h"
#include "conversion/abandonedobject/Config.h"

namespace profile_conversion::abandonedobject {

using VantrelDoc = StationaryObjectVantrelDoc<Behaviour>;
using OnvifDoc = StationaryObjectOnvifDoc<Behaviour>;

}  // namespace profile_conversion::abandonedobject
