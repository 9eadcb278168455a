#pragma once

#include "conversion/RegionRuleConverter.h"
#include "conversion/adaptivemotion/Config.h"
#include "conversion/adaptivemotion/Docs.h"

namespace profile_conversion {

class AdaptiveMotionConverter
    : public RegionRuleConverter<adaptivemotion::Config, adaptivemotion::VantrelDoc,
                                 adaptivemotion::OnvifDoc> {};

}  // namespace profile_conversion
