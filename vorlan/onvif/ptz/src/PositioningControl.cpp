// The PositioningControl service: the pan/tilt head for the VMS in
// hundredths of a degree, pan as an external position (the angle minus the
// azimuth zero, wrapped into one turn), over the positioning object.
#include <memory>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/inet/Url.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/UDPForwarderService.h"
#include "tavik/vorlan/imp/PositioningImp.h"

namespace tavik::vorlan {

namespace {

using imp::PositioningImp;

constexpr const char* kService = "PositioningControl";
constexpr int kVelocitySeconds = 10;

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

int* NewInt(const SoapContext& context, int value) {
  int* p = New<int>(context);
  *p = value;
  return p;
}

// One operation, logged as "PositioningControl:<Op>"; `work` runs with the positioning object
// summoned.
template <class Work>
int Run(const char* operation, struct soap* soap, Work work) {
  return RunSoapCommand(kService, operation, soap, [&work](const SoapContext& context) {
    work(*PositioningImp::SummonFrom(context.getEnv()), context);
  });
}

int NotImplemented(struct soap* soap, const char* operation) {
  const std::string reason = std::string(kService) + ":" + operation + " Not Implemented";
  return NotImplementedFault(soap, reason.c_str());
}

const PositioningControl__Xyz* Rotation(const PositioningControl__Velocity* v) {
  return v ? v->rotation : nullptr;
}

void ExternalToInternal(const PositioningImp& positioning, int*& pan) {
  if (pan)
    *pan = positioning.AzimuthExternalToInternalPos(*pan, PositioningImp::kCentidegrees,
                                                    PositioningImp::kCentidegrees);
}

int InternalToExternal(const PositioningImp& positioning, int pan) {
  return positioning.AzimuthInternalToExternalPos(pan, PositioningImp::kCentidegrees,
                                                  PositioningImp::kCentidegrees);
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetAzimuthZero", &soap_serve___PositioningControl__GetAzimuthZero},
      {"SetAzimuthZero", &soap_serve___PositioningControl__SetAzimuthZero},
      {"GetPosition", &soap_serve___PositioningControl__GetPosition},
      {"SetPosition", &soap_serve___PositioningControl__SetPosition},
      {"InitializePosition", &soap_serve___PositioningControl__InitializePosition},
      {"GetPositionLimits", &soap_serve___PositioningControl__GetPositionLimits},
      {"SetPositionLimits", &soap_serve___PositioningControl__SetPositionLimits},
      {"RestoreDefaultPositionLimits",
       &soap_serve___PositioningControl__RestoreDefaultPositionLimits},
      {"GetVelocity", &soap_serve___PositioningControl__GetVelocity},
      {"SetVelocity", &soap_serve___PositioningControl__SetVelocity},
      {"GetVelocityLimits", &soap_serve___PositioningControl__GetVelocityLimits},
      {"SetVelocityLimits", &soap_serve___PositioningControl__SetVelocityLimits},
      {"GetVelocityURL", &soap_serve___PositioningControl__GetVelocityURL},
      {"ViewObject", &soap_serve___PositioningControl__ViewObject},
      {"GetPositionEventInterval", &soap_serve___PositioningControl__GetPositionEventInterval},
      {"SetPositionEventInterval", &soap_serve___PositioningControl__SetPositionEventInterval},
      {"EnableSpeedProfile", &soap_serve___PositioningControl__EnableSpeedProfile},
      {"GetSpeedProfile", &soap_serve___PositioningControl__GetSpeedProfile},
      {"GetEnabledSpeedProfile", &soap_serve___PositioningControl__GetEnabledSpeedProfile},
      {"GetAllSpeedProfiles", &soap_serve___PositioningControl__GetAllSpeedProfiles},
      {"RestoreDefaultSpeedProfile", &soap_serve___PositioningControl__RestoreDefaultSpeedProfile},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;
using tavik::vorlan::imp::PositioningImp;

int __PositioningControl__GetAzimuthZero(struct soap* soap, PositioningControl__GetAzimuthZero*,
                                         PositioningControl__GetAzimuthZeroResponse* response) {
  return Run("GetAzimuthZero", soap, [response](PositioningImp& p, const SoapContext&) {
    response->AzimuthZero = p.GetAzimuthZero();
  });
}

int __PositioningControl__SetAzimuthZero(struct soap* soap,
                                         PositioningControl__SetAzimuthZero* request,
                                         PositioningControl__SetAzimuthZeroResponse*) {
  return Run("SetAzimuthZero", soap, [request](PositioningImp& p, const SoapContext&) {
    if (request == nullptr || request->AzimuthZero == nullptr)
      throw ClientFaultException("Request is NULL");
    p.SetAzimuthZero(*request->AzimuthZero);
  });
}

int __PositioningControl__GetPosition(struct soap* soap, PositioningControl__GetPosition*,
                                      PositioningControl__GetPositionResponse* response) {
  return Run("GetPosition", soap, [response](PositioningImp& p, const SoapContext& context) {
    const int pan = PositioningImp::GetPanInterface(context.getEnv())->GetPosition();
    const int tilt = PositioningImp::GetTiltInterface(context.getEnv())->GetPosition();
    auto* position = New<PositioningControl__Velocity>(context);
    position->translation = New<PositioningControl__Xyz>(context);
    position->rotation = New<PositioningControl__Xyz>(context);
    position->rotation->x =
        NewInt(context, p.AzimuthInternalToExternalPos(pan, PositioningImp::kMillidegrees,
                                                       PositioningImp::kCentidegrees));
    position->rotation->y = NewInt(context, tilt / 10);
    response->position = position;
  });
}

int __PositioningControl__SetPosition(struct soap* soap, PositioningControl__SetPosition* request,
                                      PositioningControl__SetPositionResponse*) {
  return Run("SetPosition", soap, [request](PositioningImp& p, const SoapContext& context) {
    const PositioningControl__Xyz* rotation = Rotation(request ? request->position : nullptr);
    if (rotation == nullptr)
      return;
    int* pan = rotation->x;
    ExternalToInternal(p, pan);
    p.SetPositionCdg(pan, rotation->y, context.GetUserPtzPriority());
  });
}

int __PositioningControl__InitializePosition(struct soap* soap,
                                             PositioningControl__InitializePosition*,
                                             PositioningControl__InitializePositionResponse*) {
  return NotImplemented(soap, "InitializePosition");
}

int __PositioningControl__GetPositionLimits(
    struct soap* soap, PositioningControl__GetPositionLimits*,
    PositioningControl__GetPositionLimitsResponse* response) {
  return Run("GetPositionLimits", soap, [response](PositioningImp& p, const SoapContext& context) {
    int pan_min = 0, pan_max = 0, tilt_min = 0, tilt_max = 0;
    p.GetPositionLimitsCdg(pan_min, pan_max, tilt_min, tilt_max);
    auto* limits = New<PositioningControl__AxisLimits>(context);
    limits->translation = New<PositioningControl__Xyzlimits>(context);
    limits->rotation = New<PositioningControl__Xyzlimits>(context);
    limits->rotation->xMin = NewInt(context, InternalToExternal(p, pan_min));
    limits->rotation->xMax = NewInt(context, InternalToExternal(p, pan_max));
    limits->rotation->yMin = NewInt(context, tilt_min);
    limits->rotation->yMax = NewInt(context, tilt_max);
    response->positionLimits = limits;
  });
}

int __PositioningControl__SetPositionLimits(struct soap* soap,
                                            PositioningControl__SetPositionLimits* request,
                                            PositioningControl__SetPositionLimitsResponse*) {
  return Run("SetPositionLimits", soap, [request](PositioningImp& p, const SoapContext&) {
    const PositioningControl__Xyzlimits* rotation =
        request && request->positionLimits ? request->positionLimits->rotation : nullptr;
    if (rotation == nullptr)
      return;
    int* pan_min = rotation->xMin;
    int* pan_max = rotation->xMax;
    ExternalToInternal(p, pan_min);
    ExternalToInternal(p, pan_max);
    p.SetPositionLimitsCdg(pan_min, pan_max, rotation->yMin, rotation->yMax);
  });
}

int __PositioningControl__RestoreDefaultPositionLimits(
    struct soap* soap, PositioningControl__RestoreDefaultPositionLimits*,
    PositioningControl__RestoreDefaultPositionLimitsResponse*) {
  return Run("RestoreDefaultPositionLimits", soap,
             [](PositioningImp& p, const SoapContext&) { p.RestoreDefaultPositionLimits(); });
}

int __PositioningControl__GetVelocity(struct soap* soap, PositioningControl__GetVelocity*,
                                      PositioningControl__GetVelocityResponse* response) {
  return Run("GetVelocity", soap, [response](PositioningImp& p, const SoapContext& context) {
    int pan = 0, tilt = 0;
    p.GetVelocity(pan, tilt);
    auto* velocity = New<PositioningControl__Velocity>(context);
    velocity->translation = New<PositioningControl__Xyz>(context);
    velocity->translation->z = NewInt(context, 0);
    velocity->rotation = New<PositioningControl__Xyz>(context);
    velocity->rotation->x = NewInt(context, pan);
    velocity->rotation->y = NewInt(context, tilt);
    response->velocity = velocity;
  });
}

int __PositioningControl__SetVelocity(struct soap* soap, PositioningControl__SetVelocity* request,
                                      PositioningControl__SetVelocityResponse*) {
  return Run("SetVelocity", soap, [request](PositioningImp& p, const SoapContext& context) {
    const PositioningControl__Xyz* rotation = Rotation(request ? request->velocity : nullptr);
    if (rotation == nullptr)
      return;
    p.SetVelocity(rotation->x, rotation->y, Duration::FromSeconds(kVelocitySeconds),
                  context.GetUserPtzPriority());
  });
}

int __PositioningControl__GetVelocityLimits(
    struct soap* soap, PositioningControl__GetVelocityLimits*,
    PositioningControl__GetVelocityLimitsResponse* response) {
  return Run("GetVelocityLimits", soap, [response](PositioningImp& p, const SoapContext& context) {
    int pan = 0, tilt = 0;
    p.GetVariableVelocityLimits(pan, tilt);
    auto* limits = New<PositioningControl__VelocityLimits>(context);
    limits->translation = New<PositioningControl__Xyzlimits>(context);
    limits->translation->zMin = NewInt(context, 0);
    limits->translation->zMax = NewInt(context, 0);
    limits->rotation = New<PositioningControl__Xyzlimits>(context);
    limits->rotation->xMin = NewInt(context, 0);
    limits->rotation->xMax = NewInt(context, pan);
    limits->rotation->yMin = NewInt(context, 0);
    limits->rotation->yMax = NewInt(context, tilt);
    limits->rotation->zMin = NewInt(context, 0);
    limits->rotation->zMax = NewInt(context, 0);
    response->velocityLimits = limits;
  });
}

int __PositioningControl__SetVelocityLimits(struct soap* soap,
                                            PositioningControl__SetVelocityLimits* request,
                                            PositioningControl__SetVelocityLimitsResponse*) {
  return Run("SetVelocityLimits", soap, [request](PositioningImp& p, const SoapContext&) {
    const PositioningControl__Xyzlimits* rotation =
        request && request->velocityLimits ? request->velocityLimits->rotation : nullptr;
    if (rotation == nullptr || (rotation->xMax == nullptr && rotation->yMax == nullptr))
      throw ClientFaultException("Request is NULL");
    p.SetVelocityLimits(rotation->xMax, rotation->yMax);
  });
}

int __PositioningControl__GetVelocityURL(struct soap* soap, PositioningControl__GetVelocityURL*,
                                         PositioningControl__GetVelocityURLResponse* response) {
  return Run("GetVelocityURL", soap, [response](PositioningImp&, const SoapContext& context) {
    tavik::inet::Url url(context.getSchemeAndHost());
    url.SetScheme("httpu");
    url.SetPort(UDPForwarderService::kPort);
    response->velocityURL = context.new_string(url.ToString());
  });
}

int __PositioningControl__ViewObject(struct soap* soap, PositioningControl__ViewObject* request,
                                     PositioningControl__ViewObjectResponse*) {
  return Run("ViewObject", soap, [request](PositioningImp& p, const SoapContext& context) {
    const PositioningControl__Velocity* position = request ? request->position : nullptr;
    if (position == nullptr)
      return;
    const PositioningControl__Xyz* rotation = position->rotation;
    const PositioningControl__Xyz* translation = position->translation;
    p.ViewObject(rotation ? rotation->x : nullptr, rotation ? rotation->y : nullptr,
                 translation ? translation->z : nullptr, context.GetUserPtzPriority());
  });
}

int __PositioningControl__GetPositionEventInterval(
    struct soap* soap, PositioningControl__GetPositionEventInterval*,
    PositioningControl__GetPositionEventIntervalResponse*) {
  return NotImplemented(soap, "GetPositionEventInterval");
}

int __PositioningControl__SetPositionEventInterval(
    struct soap* soap, PositioningControl__SetPositionEventInterval*,
    PositioningControl__SetPositionEventIntervalResponse*) {
  return NotImplemented(soap, "SetPositionEventInterval");
}

int __PositioningControl__EnableSpeedProfile(struct soap* soap,
                                             PositioningControl__EnableSpeedProfile* request,
                                             PositioningControl__EnableSpeedProfileResponse*) {
  return Run("EnableSpeedProfile", soap, [request](PositioningImp& p, const SoapContext&) {
    if (request == nullptr || request->ProfileId == nullptr)
      throw ClientFaultException("Request is NULL");
    p.EnableSpeedProfile(request->ProfileId);
  });
}

int __PositioningControl__GetSpeedProfile(struct soap* soap,
                                          PositioningControl__GetSpeedProfile* request,
                                          PositioningControl__GetSpeedProfileResponse* response) {
  return Run("GetSpeedProfile", soap,
             [request, response](PositioningImp& p, const SoapContext& context) {
               if (request == nullptr || request->ProfileId == nullptr)
                 return;
               auto* profile = New<PositioningControl__SpeedProfile>(context);
               p.GetSpeedProfile(&context, *profile, request->ProfileId);
               response->SpeedProfile = profile;
             });
}

int __PositioningControl__GetEnabledSpeedProfile(
    struct soap* soap, PositioningControl__GetEnabledSpeedProfile* request,
    PositioningControl__GetEnabledSpeedProfileResponse* response) {
  return Run("GetEnabledSpeedProfile", soap,
             [request, response](PositioningImp& p, const SoapContext& context) {
               if (request == nullptr)
                 return;
               auto* profile = New<PositioningControl__SpeedProfile>(context);
               p.GetEnabledSpeedProfile(&context, *profile);
               response->EnabledSpeedProfile = profile;
             });
}

int __PositioningControl__GetAllSpeedProfiles(
    struct soap* soap, PositioningControl__GetAllSpeedProfiles*,
    PositioningControl__GetAllSpeedProfilesResponse* response) {
  return Run("GetAllSpeedProfiles", soap,
             [response](PositioningImp& p, const SoapContext& context) {
               // The records are ours to release once copied; their members stay in
               // the request's memory.
               std::vector<PositioningControl__SpeedProfile*> received;
               std::vector<std::unique_ptr<PositioningControl__SpeedProfile>> owned;
               try {
                 p.GetAllSpeedProfiles(&context, received);
               } catch (...) {
                 for (auto* r : received)
                   delete r;
                 throw;
               }
               for (auto* r : received)
                 owned.emplace_back(r);
               if (owned.empty())
                 return;
               auto* profiles = static_cast<PositioningControl__SpeedProfile*>(context.AllocInit(
                   static_cast<unsigned>(sizeof(PositioningControl__SpeedProfile) * owned.size())));
               for (std::size_t i = 0; i < owned.size(); ++i)
                 profiles[i] = *owned[i];
               response->SpeedProfile = profiles;
               response->__sizeSpeedProfile = static_cast<int>(owned.size());
             });
}

int __PositioningControl__RestoreDefaultSpeedProfile(
    struct soap* soap, PositioningControl__RestoreDefaultSpeedProfile*,
    PositioningControl__RestoreDefaultSpeedProfileResponse*) {
  return Run("RestoreDefaultSpeedProfile", soap,
             [](PositioningImp& p, const SoapContext&) { p.RestoreDefaultSpeedProfile(); });
}
