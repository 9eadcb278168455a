#pragma once

#include "conversion/EngineRuleConverter.h"
#include "conversion/objectremoval/Config.h"
#include "conversion/objectremoval/Docs.h"

namespace profile_conversion {

class ObjectRemovalConverter
    : public EngineRuleConverter<objectremoval::Config, objectremoval::VantrelDoc,
                                 objectremoval::OnvifDoc> {};

}  // namespace profile_conversion
