// The AlarmArrayConfiguration service: the alarm inputs of one bank for the
// VMS, over the alarm object and the bank's alarm utility object. The number
// that ends the request's path selects the bank.
#include <climits>
#include <cmath>
#include <deque>
#include <string>
#include <utility>

#include "soapH.h"
#include "tavik/castrel_events/AlarmUtil.h"
#include "tavik/vorlan/AlarmImp.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "AlarmArrayConfiguration";
constexpr double kResetDwellTime = 5.0;  // seconds

using castrel_events::AlarmUtil;

// The alarm object keeps the dwell time in hundredths of a second, the
// fraction dropped: a time that is not a number, negative or beyond int
// there has no such form and is refused before anything is written.
void CheckDwellTime(double seconds) {
  const double hundredths = std::trunc(seconds * 100);
  if (!std::isfinite(seconds) || seconds < 0 || !(hundredths <= INT_MAX))
    throw ClientFaultException("Invalid alarm configuration");
}

void CheckRequest(const void* request) {
  if (request == nullptr)
    throw ClientFaultException("Request is NULL");
}

// One operation under the logger `logger`; `work` runs with the alarm object
// summoned and the request's path.
template <class Work>
int Run(const std::string& logger, struct soap* soap, Work work) {
  auto with_alarms = [soap, &work](const SoapContext&) {
    work(AlarmImp::Get(), std::string(soap->path));
  };
  return SoapWorkCommand<decltype(with_alarms)>(logger, soap, kService, with_alarms).Execute();
}

// The status operations log as "AlarmArrayConfiguration:<operation>", the
// configuration ones as "AlarmArrayConfiguration__<operation>".
template <class Work>
int RunStatus(const char* operation, struct soap* soap, Work work) {
  return Run(std::string(kService) + ":" + operation, soap, std::move(work));
}

template <class Work>
int RunConfiguration(const char* operation, struct soap* soap, Work work) {
  return Run(std::string(kService) + "__" + operation, soap, std::move(work));
}

// The bank of the path, with `alarm` checked against its inputs before the
// alarm provider is asked: an input it does not have gets nothing written.
std::string BankOf(const AlarmImp& alarms, const std::string& path, int alarm) {
  const std::string bank = alarms.GetBankNameFromUri(path);
  if (alarm < 0 || alarm >= alarms.GetAlarmUtilForUri(path).GetAlarmCount())
    throw ClientFaultException("Invalid alarm index");
  return bank;
}

// Writes one input's configuration on the path's bank.
void Store(const AlarmImp& alarms, const std::string& path, int alarm,
           const AlarmImp::tAlarmConfiguration& config) {
  alarms.SetAlarmConfiguration(BankOf(alarms, path, alarm), static_cast<unsigned>(alarm), config);
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetArraySize", &soap_serve___AlarmArrayConfiguration__GetArraySize},
      {"GetConfiguration", &soap_serve___AlarmArrayConfiguration__GetConfiguration},
      {"SetConfiguration", &soap_serve___AlarmArrayConfiguration__SetConfiguration},
      {"ResetConfiguration", &soap_serve___AlarmArrayConfiguration__ResetConfiguration},
      {"SetAlarmState", &soap_serve___AlarmArrayConfiguration__SetAlarmState},
      {"GetAlarmStates", &soap_serve___AlarmArrayConfiguration__GetAlarmStates},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __AlarmArrayConfiguration__GetArraySize(
    struct soap* soap, AlarmArrayConfiguration__GetArraySize*,
    AlarmArrayConfiguration__GetArraySizeResponse* response) {
  return RunStatus("GetArraySize", soap,
                   [response](const AlarmImp& alarms, const std::string& path) {
                     // The flag list as it stands: the count is fixed by the bank.
                     response->size = alarms.GetAlarmUtilForUri(path).GetAlarmCount();
                   });
}

int __AlarmArrayConfiguration__GetConfiguration(
    struct soap* soap, AlarmArrayConfiguration__GetConfiguration* request,
    AlarmArrayConfiguration__GetConfigurationResponse* response) {
  return RunConfiguration(
      "GetConfiguration", soap,
      [soap, request, response](const AlarmImp& alarms, const std::string& path) {
        CheckRequest(request);
        AlarmImp::tAlarmConfiguration config;
        alarms.GetAlarmConfiguration(BankOf(alarms, path, request->alarmID),
                                     static_cast<unsigned>(request->alarmID), config);
        auto* answer = soap_new_AlarmArrayConfiguration__AlarmConfig(soap);
        answer->severity = soap_new_int(soap);
        *answer->severity = config.severity;
        answer->polarity = config.idleClosed != 0 ? 1 : 0;
        answer->enabled = config.enabled ? 1 : 0;
        answer->supervised = config.supervised;
        answer->dwellTime = config.debounce;
        answer->physicalInput = 0;
        response->alarmConfig = answer;
      });
}

int __AlarmArrayConfiguration__SetConfiguration(
    struct soap* soap, AlarmArrayConfiguration__SetConfiguration* request,
    AlarmArrayConfiguration__SetConfigurationResponse*) {
  return RunConfiguration(
      "SetConfiguration", soap, [request](const AlarmImp& alarms, const std::string& path) {
        CheckRequest(request);
        const AlarmArrayConfiguration__AlarmConfig* given = request->alarmConfig;
        if (given == nullptr)
          throw ClientFaultException("Missing: alarmConfig");
        CheckDwellTime(given->dwellTime);
        AlarmImp::tAlarmConfiguration config;
        config.severity = given->severity != nullptr ? *given->severity : 1;
        config.idleClosed = given->polarity != 0 ? 1 : 0;
        config.enabled = given->enabled != 0;
        config.supervised = given->supervised;
        config.debounce = given->dwellTime;
        Store(alarms, path, request->alarmID, config);
      });
}

int __AlarmArrayConfiguration__ResetConfiguration(
    struct soap* soap, AlarmArrayConfiguration__ResetConfiguration* request,
    AlarmArrayConfiguration__ResetConfigurationResponse*) {
  return RunConfiguration("ResetConfiguration", soap,
                          [request](const AlarmImp& alarms, const std::string& path) {
                            CheckRequest(request);
                            AlarmImp::tAlarmConfiguration config;
                            config.severity = 1;
                            config.idleClosed = 0;
                            config.enabled = true;
                            config.supervised = 0;
                            config.debounce = kResetDwellTime;
                            Store(alarms, path, request->alarmID, config);
                          });
}

int __AlarmArrayConfiguration__SetAlarmState(struct soap* soap,
                                             AlarmArrayConfiguration__SetAlarmState*,
                                             AlarmArrayConfiguration__SetAlarmStateResponse*) {
  // Inputs follow their contacts only: the VMS cannot set one.
  return RunConfiguration("SetAlarmState", soap, [](const AlarmImp&, const std::string&) {});
}

int __AlarmArrayConfiguration__GetAlarmStates(
    struct soap* soap, AlarmArrayConfiguration__GetAlarmStates*,
    AlarmArrayConfiguration__GetAlarmStatesResponse* response) {
  return RunStatus(
      "GetAlarmStates", soap, [soap, response](const AlarmImp& alarms, const std::string& path) {
        const AlarmUtil& util = alarms.GetAlarmUtilForUri(path);
        // Reloaded from the settings first when they changed.
        const std::deque<bool> enabled = util.GetEnabledArray();
        std::string cleared, states;
        util.GetAlarmStatesEncoded(cleared, states);
        auto* answer = soap_new_AlarmArrayConfiguration__AlarmStates(soap);
        answer->offset = soap_new_int(soap);
        *answer->offset = 0;
        answer->length = static_cast<int>(enabled.size());
        answer->changed = soap_strdup(
            soap, AlarmUtil::EncodeArray(std::deque<bool>(enabled.size(), true)).c_str());
        answer->state1 = soap_strdup(soap, cleared.c_str());
        answer->state2 = soap_strdup(soap, states.c_str());
        answer->enabled = soap_strdup(soap, AlarmUtil::EncodeArray(enabled).c_str());
        response->alarmStates = answer;
      });
}
