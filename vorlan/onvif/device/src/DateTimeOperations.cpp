// GetSystemDateAndTime and SetSystemDateAndTime: the clock source (the
// network configuration daemon's NTP switch), the daylight-saving flag, the
// time zone and the UTC clock.

#include <optional>
#include <string>

#include "DeviceOperation.h"
#include "NetworkSettings.h"
#include "json/elements.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/TimeZone.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/DaylightSavingsFlagImp.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kDateTimePermission = "{10e9028c-7363-4638-a50a-47c395dc2b80}";
const char* const kNtpEnabled = "[NTP]Enabled";

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

// Whether the daemon takes its time from NTP. A reply that is no JSON object
// or does not succeed fails the action; a daemon that cannot be reached
// reaches the operation's frame as it is.
bool ReadNtpEnabled() {
  json::Object reply;
  try {
    reply = ReadNetworkSettings({kNtpEnabled});
  } catch (const NetworkProviderFailure&) {
    throw;
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
  if (!ReadBool(reply, "success"))
    throw Fault::Generate(Fault::ActionFailed);
  return ReadBool(reply, kNtpEnabled);
}

// Switches NTP on or off; every failure fails the action.
void SetNtpEnabled(bool enabled) {
  bool success = false;
  try {
    SetRequest change;
    change.Bool(kNtpEnabled, enabled);
    json::Object reply = WriteNetworkSettings(change);
    success = ReadBool(reply, "success");
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
  if (!success)
    throw Fault::Generate(Fault::ActionFailed);
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetSystemDateAndTime(struct soap* soap, struct _Device__GetSystemDateAndTime*,
                               struct _Device__GetSystemDateAndTimeResponse* response) {
  return RunDeviceOperation(soap, "GetSystemDateAndTime", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    auto* info = New<tt__SystemDateTime>(context);
    info->DateTimeType = ReadNtpEnabled() ? tt__SetDateTimeType__NTP : tt__SetDateTimeType__Manual;
    info->DaylightSavings = imp::DaylightSavingsFlagImp::GetDaylightSavingsFlag(VorlanEnv::Get());
    const TimeZone zone;
    info->TimeZone = New<tt__TimeZone>(context);
    info->TimeZone->TZ = context.new_string(zone.AsPosix());
    info->Extension = New<tt__SystemDateTimeExtension>(context);
    info->Extension->Region = context.new_string(":" + zone.AsRegion());
    info->UTCDateTime = zone.GetTime().ToTtDateTime(context);
    response->SystemDateAndTime = info;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetSystemDateAndTime(struct soap* soap, struct _Device__SetSystemDateAndTime* request,
                               struct _Device__SetSystemDateAndTimeResponse*) {
  return RunDeviceOperation(soap, "SetSystemDateAndTime", [&] {
    OnvifSoapContext context(soap, "Device", kDateTimePermission);
    RequireRequest(request);
    VorlanEnv* env = VorlanEnv::Get();
    // Each step stays done when a later one fails.
    if (request->DaylightSavings != imp::DaylightSavingsFlagImp::GetDaylightSavingsFlag(env))
      imp::DaylightSavingsFlagImp::SetDaylightSavingsFlag(env, request->DaylightSavings);

    std::optional<TimeZone> zone;
    zone.emplace();
    bool commit = false;
    if (request->TimeZone && request->TimeZone->TZ) {
      try {
        zone.emplace(request->TimeZone->TZ);
        commit = !zone->IsSystemTimeZone();
      } catch (...) {
        throw Fault::Generate(Fault::InvalidTimeZone);
      }
    }

    if (request->DateTimeType == tt__SetDateTimeType__NTP) {
      SetNtpEnabled(true);
    } else {
      if (const tt__DateTime* utc = request->UTCDateTime) {
        if (!utc->Date || !utc->Time)
          throw Fault::Generate(Fault::InvalidDateTime);
        try {
          zone->SetTime(VorlanTime(utc));
        } catch (...) {
          throw Fault::Generate(Fault::InvalidDateTime);
        }
      }
      SetNtpEnabled(false);
    }

    if (commit && !zone->Commit())
      throw Fault::Generate(Fault::ActionFailed);
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered = RegisterSoapOperation("Device", "GetSystemDateAndTime",
                                               &soap_serve___Device__GetSystemDateAndTime) &&
                         RegisterSoapOperation("Device", "SetSystemDateAndTime",
                                               &soap_serve___Device__SetSystemDateAndTime);
}  // namespace
