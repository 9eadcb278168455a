#pragma once

#include <string>

#include "tavik/vorlan/IVorlanService.h"

struct tt__PTZConfiguration;

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// What the media service asks of the PTZ service: the record of the PTZ
// configuration that a media profile references. The PTZ module, which
// stands on the media module, registers the implementation as the
// environment's imp of this type (ImpRegistration<IMediaPtzSource>); the media
// helper summons it.
class IMediaPtzSource : public IVorlanService {
 public:
  ~IMediaPtzSource() override = default;

  // The environment's source, made on first use (the PTZ manager with it);
  // null when none can be made (no PTZ module, an environment without
  // service registry, a PTZ manager that cannot be made).
  static IMediaPtzSource* TrySummonFrom(VorlanEnv* env);

  // The record of the PTZ configuration `token`, in the request's memory;
  // the PTZ service's faults for a token it does not know.
  virtual tt__PTZConfiguration* GetPtzConfigurationRecord(const std::string& token,
                                                          SoapContext* context) = 0;
};

}  // namespace tavik::vorlan::onvif
