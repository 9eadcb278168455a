// The PTZ side of the media profiles: the media helper reaches the PTZ
// configuration record through IMediaPtzSource, which this file implements
// over the environment's PTZ manager and registers for the environment.

#include <string>

#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/IMediaPtzSource.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"
#include "tavik/vorlan/onvif/PtzManager.h"

namespace tavik::vorlan::onvif {
namespace {

class PtzMediaSource : public IMediaPtzSource {
 public:
  // The manager is summoned first, so that the environment deletes this
  // object before it.
  explicit PtzMediaSource(VorlanEnv* env) : manager_(PtzManager::SummonFrom(env)) {}

  tt__PTZConfiguration* GetPtzConfigurationRecord(const std::string& token,
                                                  SoapContext* context) override {
    return manager_->GetConfigurtion(token.c_str())->GetConfiguration(context);
  }

 private:
  PtzManager* manager_;
};

const ImpRegistration<IMediaPtzSource> kRegistration([](VorlanEnv* env) -> IVorlanService* {
  return new PtzMediaSource(env);
});

}  // namespace
}  // namespace tavik::vorlan::onvif
