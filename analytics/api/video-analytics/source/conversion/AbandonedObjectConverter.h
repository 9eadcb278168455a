#pragma once

#include "conversion/EngineRuleConverter.h"
#include "conversion/abandonedobject/Config.h"
#include "conversion/abandonedobject/Docs.h"

namespace profile_conversion {

class AbandonedObjectConverter
    : public EngineRuleConverter<abandonedobject::Config, abandonedobject::VantrelDoc,
                                 abandonedobject::OnvifDoc> {};

}  // namespace profile_conversion
