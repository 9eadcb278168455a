#pragma once

#include "conversion/EngineRuleConverter.h"
#include "conversion/stoppedvehicle/Config.h"
#include "conversion/stoppedvehicle/Docs.h"

namespace profile_conversion {

class StoppedVehicleConverter
    : public EngineRuleConverter<stoppedvehicle::Config, stoppedvehicle::VantrelDoc,
                                 stoppedvehicle::OnvifDoc> {};

}  // namespace profile_conversion
