// The imaging side of the media service's video source record: the media
// helper reaches the imaging settings through IMediaImagingSource, which this
// file implements with an imaging helper per request and registers for the
// environment.

#include <string>

#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/onvif/IMediaImagingSource.h"
#include "tavik/vorlan/onvif/ImagingHelper.h"

namespace tavik::vorlan::onvif {
namespace {

class ImagingMediaSource : public IMediaImagingSource {
 public:
  tt__ImagingSettings* GetImagingSettings(const std::string& source,
                                          SoapContext* context) override {
    tt__ImagingSettings* settings = nullptr;
    ImagingHelper(context).GetImagingSettings(source.c_str(), &settings);
    return settings;
  }
};

const ImpRegistration<IMediaImagingSource> kRegistration([](VorlanEnv*) -> IVorlanService* {
  return new ImagingMediaSource;
});

}  // namespace
}  // namespace tavik::vorlan::onvif
