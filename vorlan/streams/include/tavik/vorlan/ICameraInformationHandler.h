#pragma once

#include "tavik/vorlan/IVorlanService.h"

struct CameraConfiguration__CameraConfig;
struct CameraConfiguration__ConfigurableInt;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class SoapContext;
class VorlanEnv;

// Fills and applies the camera-model-specific part of the video management
// system's camera configuration record. Registered under this interface's
// type; the library's implementation is imp::DefaultCameraInformationHandlerImp.
class ICameraInformationHandler : public IVorlanService {
 public:
  ICameraInformationHandler();
  ~ICameraInformationHandler() override;

  // Throws as VorlanEnv::SummonImpAs.
  static ICameraInformationHandler* SummonFrom(VorlanEnv* env);
  // Null when there is none.
  static ICameraInformationHandler* TrySummonFrom(VorlanEnv* env);
  // A configurable integer in the request's memory, with the attribute
  // "configurable" 1 or 0.
  static CameraConfiguration__ConfigurableInt* CreateConfigurableInt(const SoapContext& context,
                                                                     int value, bool configurable);

  virtual void SetCameraInformation(const CameraConfiguration__CameraConfig& config) = 0;
  virtual void GetCameraInformation(const SoapContext& context,
                                    CameraConfiguration__CameraConfig& config) const = 0;
  virtual void ResetCameraInformation() = 0;

 protected:
  core::Logger* logger_;
};

namespace imp {

// A camera without model-specific information: reports the fixed defaults
// and ignores every change and reset.
class DefaultCameraInformationHandlerImp : public ICameraInformationHandler {
 public:
  explicit DefaultCameraInformationHandlerImp(VorlanEnv* env);
  ~DefaultCameraInformationHandlerImp() override;

  void SetCameraInformation(const CameraConfiguration__CameraConfig&) override {}
  // "coaxMode" a new 0, "controlMode" and "cameraType" 0 not configurable,
  // "cameraAddress" 0, "termination" -1; nothing else is touched.
  void GetCameraInformation(const SoapContext& context,
                            CameraConfiguration__CameraConfig& config) const override;
  void ResetCameraInformation() override {}
};

}  // namespace imp
}  // namespace tavik::vorlan
