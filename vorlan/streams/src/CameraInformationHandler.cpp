#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/ICameraInformationHandler.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

ICameraInformationHandler::ICameraInformationHandler()
    : logger_(core::Logger::GetLogger("CameraInformationHandler")) {}

ICameraInformationHandler::~ICameraInformationHandler() = default;

ICameraInformationHandler* ICameraInformationHandler::SummonFrom(VorlanEnv* env) {
  return &env->SummonImpAs<ICameraInformationHandler>();
}

ICameraInformationHandler* ICameraInformationHandler::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<ICameraInformationHandler>();
}

CameraConfiguration__ConfigurableInt* ICameraInformationHandler::CreateConfigurableInt(
    const SoapContext& context, int value, bool configurable) {
  auto* result = static_cast<CameraConfiguration__ConfigurableInt*>(
      context.AllocInit(sizeof(CameraConfiguration__ConfigurableInt)));
  result->configurable = static_cast<int*>(context.AllocInit(sizeof(int)));
  result->__item = value;
  *result->configurable = configurable ? 1 : 0;
  return result;
}

namespace imp {

DefaultCameraInformationHandlerImp::DefaultCameraInformationHandlerImp(VorlanEnv*) {}

DefaultCameraInformationHandlerImp::~DefaultCameraInformationHandlerImp() = default;

void DefaultCameraInformationHandlerImp::GetCameraInformation(
    const SoapContext& context, CameraConfiguration__CameraConfig& config) const {
  config.coaxMode = static_cast<int*>(context.AllocInit(sizeof(int)));
  *config.coaxMode = 0;
  config.controlMode = CreateConfigurableInt(context, 0, false);
  config.cameraAddress = 0;
  config.cameraType = CreateConfigurableInt(context, 0, false);
  config.termination = -1;
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) { return new DefaultCameraInformationHandlerImp(env); }
const ImpRegistration<ICameraInformationHandler> kRegistration(&Spawn);
}  // namespace

}  // namespace imp
}  // namespace tavik::vorlan
