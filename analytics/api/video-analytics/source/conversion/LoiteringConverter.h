#pragma once

#include "conversion/RegionRuleConverter.h"
#include "conversion/loitering/Config.h"
#include "conversion/loitering/Docs.h"

namespace profile_conversion {

class LoiteringConverter
    : public RegionRuleConverter<loitering::Config, loitering::VantrelDoc, loitering::OnvifDoc> {};

}  // namespace profile_conversion
