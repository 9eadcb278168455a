#pragma once

#include "analytics/engines/ExcludeZone.h"

namespace stoppedvehicle_engine {

// One exclude zone: an id and a polygon on the 0..10000 scale.
using RegionOfInterest = analytics::engines::ExcludeZone;

}  // namespace stoppedvehicle_engine
