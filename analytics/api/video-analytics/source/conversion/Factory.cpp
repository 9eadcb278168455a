#include "conversion/Factory.h"

#include "conversion/AbandonedObjectConverter.h"
#include "conversion/AdaptiveMotionConverter.h"
#include "conversion/CameraSabotageConverter.h"
#include "conversion/DirectionalMotionConverter.h"
#include "conversion/LoiteringConverter.h"
#include "conversion/ObjectCountingConverter.h"
#include "conversion/ObjectRemovalConverter.h"
#include "conversion/SceneAnalyzerConverter.h"
#include "conversion/StoppedVehicleConverter.h"
#include "conversion/camerasabotage/Config.h"
#include "conversion/sceneanalyzer/Config.h"

namespace profile_conversion {
namespace {

struct Entry {
  bool (*can_convert)(const std::string& id);
  ProfileDocConverter* (*create)();
  std::string (*plugin_id)();
};

template <class Converter>
ProfileDocConverter* Create() {
  return new Converter();
}

// The order of asking. Each CanConvert may read the manifests, so the order
// decides how many reads a lookup takes.
const Entry kConverters[] = {
    {&AdaptiveMotionConverter::CanConvert, &Create<AdaptiveMotionConverter>,
     &adaptivemotion::Config::Id},
    {&ObjectCountingConverter::CanConvert, &Create<ObjectCountingConverter>,
     &objectcounting::Config::Id},
    {&SceneAnalyzerConverter::CanConvert, &Create<SceneAnalyzerConverter>,
     &sceneanalyzer::Config::Id},
    {&CameraSabotageConverter::CanConvert, &Create<CameraSabotageConverter>,
     &camerasabotage::Config::Id},
    {&LoiteringConverter::CanConvert, &Create<LoiteringConverter>, &loitering::Config::Id},
    {&DirectionalMotionConverter::CanConvert, &Create<DirectionalMotionConverter>,
     &directionalmotion::Config::Id},
    {&ObjectRemovalConverter::CanConvert, &Create<ObjectRemovalConverter>,
     &objectremoval::Config::Id},
    {&AbandonedObjectConverter::CanConvert, &Create<AbandonedObjectConverter>,
     &abandonedobject::Config::Id},
    {&StoppedVehicleConverter::CanConvert, &Create<StoppedVehicleConverter>,
     &stoppedvehicle::Config::Id},
};

}  // namespace

ProfileDocConverter* Factory::CreateConverter(const std::string& id) {
  for (const Entry& entry : kConverters) {
    if (entry.can_convert(id)) {
      return entry.create();
    }
  }
  return nullptr;
}

std::vector<std::string> Factory::ConverterIds() {
  std::vector<std::string> ids;
  for (const Entry& entry : kConverters) {
    ids.push_back(entry.plugin_id());
  }
  return ids;
}

}  // namespace profile_conversion
