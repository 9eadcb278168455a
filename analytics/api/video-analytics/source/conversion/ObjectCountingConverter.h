#pragma once

#include "conversion/RegionRuleConverter.h"
#include "conversion/objectcounting/Config.h"
#include "conversion/objectcounting/Docs.h"

namespace profile_conversion {

class ObjectCountingConverter
    : public RegionRuleConverter<objectcounting::Config, objectcounting::VantrelDoc,
                                 objectcounting::OnvifDoc> {};

}  // namespace profile_conversion
