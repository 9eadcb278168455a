// Request bytes (HTTP and envelope) through the dispatcher to the imaging
// operations, over settings laid with the imaging groups, an in-process lens
// and picture adjustments that keep what they are given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "namespaces.inc"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IFocusV2Provider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/FocusV2Manager.h"
#include "tavik/vorlan/testing/TestService.h"

namespace {

class Lens : public tavik::interfaces::IFocusV2Provider {
 public:
  void AutoFocus(bool) override {}
  double GetMinPosition() override { return 0; }
  double GetMaxPosition() override { return 100; }
  double GetMinTranslation() override { return -10; }
  double GetMaxTranslation() override { return 10; }
  double GetPosition() override { return position_; }
  void SetPosition(double position) override { position_ = position; }
  void RelativeFocus(double step) override { position_ += step; }

 private:
  double position_ = 12.345;
};

class Adjustments : public tavik::vorlan::VideoPropertiesHandlerImp {
 public:
  VideoProperties GetVideoProperties() const override { return kept_; }
  void SetVideoProperties(const VideoProperties& properties) const override { kept_ = properties; }
  void ResetVideoProperties() const override {}

 private:
  mutable VideoProperties kept_;
};

tavik::vorlan::VorlanEnv* MakeEnv() {
  using namespace tavik::vorlan;
  tavik::core::IniFile settings;
  settings.LoadFromString(
      "[Imaging/BackLightCompensation]\nMode = Off\n[Imaging/BackLightCompensation/On]\n"
      "BlcGain = 4\n[Imaging/DayNight]\nMode = Auto\n[Imaging/DayNight/Manual]\n"
      "FilterSetting = day\n[Imaging/Exposure]\nMode = Auto\n[Imaging/Exposure/Auto]\n"
      "ExposurePriority = noise\nMaxGain = 28.0\n[Imaging/Exposure/Auto/Mode#Normal]\n"
      "MaxExposure.msec = 33.3\n[Imaging/Exposure/Manual]\nExposure.msec = 33.3\nGain = 28.0\n"
      "[Imaging/Focus]\nMode = Auto\n[Imaging/General/Auto]\nSharpnessOffset = 0\n");
  auto* env = new VorlanEnv(settings, nullptr);
  env->AddImp(TypeInfo::Of<onvif::IFocusManager>(), new onvif::FocusV2Manager(env, new Lens));
  env->AddImp(TypeInfo::Of<VideoPropertiesHandlerImp>(), new Adjustments);
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavik::vorlan::VorlanEnv* env = MakeEnv();
  (void)env;
  // The first byte chooses a forwarded or a local request.
  if (size == 0)
    return 0;
  const bool remote = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, remote ? "camera:80" : nullptr, &error);
  return 0;
}
