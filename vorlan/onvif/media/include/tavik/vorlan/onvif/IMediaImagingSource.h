#pragma once

#include <string>

#include "tavik/vorlan/IVorlanService.h"

struct tt__ImagingSettings;

namespace tavik::vorlan {
class SoapContext;
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// What the media service asks of the imaging service: the imaging settings
// of a video source, for the video source record. The imaging module, which
// stands on the media module, registers the implementation as the
// environment's imp of this type (ImpRegistration<IMediaImagingSource>).
class IMediaImagingSource : public IVorlanService {
 public:
  ~IMediaImagingSource() override = default;

  // The environment's source, made on first use; null without the imaging
  // module.
  static IMediaImagingSource* TrySummonFrom(VorlanEnv* env);

  // The first-version settings record of the video source, in the request's
  // memory; null when the imaging service fills none.
  virtual tt__ImagingSettings* GetImagingSettings(const std::string& source,
                                                  SoapContext* context) = 0;
};

}  // namespace tavik::vorlan::onvif
