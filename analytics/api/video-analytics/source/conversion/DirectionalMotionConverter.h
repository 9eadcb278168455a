#pragma once

#include "conversion/EngineRuleConverter.h"
#include "conversion/directionalmotion/Config.h"
#include "conversion/directionalmotion/Docs.h"

namespace profile_conversion {

class DirectionalMotionConverter
    : public EngineRuleConverter<directionalmotion::Config, directionalmotion::VantrelDoc,
                                 directionalmotion::OnvifDoc> {};

}  // namespace profile_conversion
