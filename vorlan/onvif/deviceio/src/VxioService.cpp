// The maker's I/O extension service: relay repeat counts and off times,
// digital input idle states, supervision and debounce times.

#include <climits>
#include <string>

#include "IoOperation.h"
#include "soapH.h"
#include "tavik/vorlan/AlarmImp.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/RelayImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"

using tavik::castrel_events::IoBankCollection;
using tavik::vorlan::AlarmImp;
using tavik::vorlan::Duration;
using tavik::vorlan::Fault;
using tavik::vorlan::RelayImp;
using tavik::vorlan::SoapData;
using tavik::vorlan::VorlanEnv;
using tavik::vorlan::deviceio::kSetPermission;
using tavik::vorlan::deviceio::MissingElement;
using tavik::vorlan::deviceio::ParseMicroseconds;
using tavik::vorlan::deviceio::RunOperation;
using tavik::vorlan::onvif::OnvifSoapContext;

namespace {

constexpr const char* kNamespace = "vxio";
// On and off times travel as unsigned 32-bit milliseconds.
constexpr unsigned long long kMaxTimeUs = UINT_MAX * 1000ULL;
constexpr unsigned long long kMaxPeriod = UINT_MAX / 100;

VorlanEnv* Env(struct soap* soap) {
  VorlanEnv* env = SoapData(soap).GetEnv();
  return env != nullptr ? env : VorlanEnv::Get();
}

// The off time of a record in milliseconds; a duty beyond the period (a
// provider's cycle that the period rounds down) gives 0, never a wrapped
// number.
long long OffMilliseconds(const RelayImp::tRelayConfiguration& config) {
  const long long off = static_cast<long long>(config.period) * 100 -
                        static_cast<long long>(config.period) * config.dutyCycle;
  return off < 0 ? 0 : off;
}

char* DurationText(struct soap* soap, double seconds) {
  return soap_strdup(soap, Duration::FromSeconds(seconds).ToString().c_str());
}

}  // namespace

int __vxio__GetRelayOutputs(struct soap* soap, _vxio__GetRelayOutputs*,
                            _vxio__GetRelayOutputsResponse* response) {
  return RunOperation(soap, "vio:GetRelayOutputs", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    const RelayImp& relays = RelayImp::SummonFrom(Env(soap));
    const int total = relays.GetTotalRelayCount();
    response->__sizeRelayOutputs = 0;
    response->RelayOutputs = total > 0 ? soap_new_vxio__RelayOutput(soap, total) : nullptr;
    for (const auto& bank : relays.GetBankCollection().GetBankMap()) {
      for (unsigned i = 0; i < bank.port_count && response->__sizeRelayOutputs < total; ++i) {
        RelayImp::tRelayConfiguration config;
        relays.GetRelayConfiguration(bank.name, i, config);
        vxio__RelayOutput& out = response->RelayOutputs[response->__sizeRelayOutputs++];
        out.RepeatCount = static_cast<int*>(soap_malloc(soap, sizeof(int)));
        *out.RepeatCount = static_cast<int>(config.pulses) - 1;
        out.OffTime = DurationText(soap, OffMilliseconds(config) / 1000.0);
        out.token = soap_strdup(soap, IoBankCollection::ConvertBankToToken(bank.name, i).c_str());
      }
    }
  });
}

int __vxio__SetRelayOutputSettings(struct soap* soap, _vxio__SetRelayOutputSettings* request,
                                   _vxio__SetRelayOutputSettingsResponse*) {
  return RunOperation(soap, "vio:SetRelayOutputSettings", [&] {
    OnvifSoapContext context(soap, kNamespace, kSetPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    const vxio__RelayOutput* relay = request->RelayOutput;
    if (relay == nullptr || relay->token == nullptr)
      throw Fault::Generate(Fault::InvalidRelayToken);
    const RelayImp& relays = RelayImp::SummonFrom(Env(soap));
    RelayImp::tRelayConfiguration config;
    try {
      relays.GetRelayConfiguration(relay->token, config);
    } catch (...) {
      throw Fault::Generate(Fault::InvalidRelayToken);
    }
    const unsigned long long on = static_cast<unsigned long long>(config.period) *
                                  static_cast<unsigned>(config.dutyCycle) * 1000;
    unsigned long long off = static_cast<unsigned long long>(OffMilliseconds(config)) * 1000;
    if (relay->OffTime != nullptr && !ParseMicroseconds(relay->OffTime, kMaxTimeUs, off))
      throw Fault::Generate(Fault::InvalidOffTime);
    if (relay->RepeatCount != nullptr && *relay->RepeatCount >= 0)
      config.pulses = static_cast<unsigned>(*relay->RepeatCount) + 1;
    const unsigned long long total = on + off;
    // Nothing to divide the duty by, or a cycle the bus cannot carry.
    if (total == 0 || (total + 50000) / 100000 > kMaxPeriod)
      throw Fault::Generate(Fault::InvalidOffTime);
    config.period = static_cast<unsigned>((total + 50000) / 100000);
    config.dutyCycle = static_cast<int>((on * 100) / total);
    relays.SetRelayConfiguration(relay->token, config);
  });
}

int __vxio__GetDigitalInputs(struct soap* soap, _vxio__GetDigitalInputs*,
                             _vxio__GetDigitalInputsResponse* response) {
  return RunOperation(soap, "vio:GetDigitalInputs", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    const AlarmImp& alarms = AlarmImp::SummonFrom(Env(soap));
    const IoBankCollection& banks = alarms.GetBankCollection();
    const int total = static_cast<int>(banks.GetTotalPortCount());
    response->__sizeDigitalInputs = 0;
    response->DigitalInputs = total > 0 ? soap_new_vxio__DigitalInput(soap, total) : nullptr;
    for (const auto& bank : banks.GetBankMap()) {
      for (unsigned i = 0; i < bank.port_count && response->__sizeDigitalInputs < total; ++i) {
        AlarmImp::tAlarmConfiguration config;
        alarms.GetAlarmConfiguration(bank.name, i, config);
        vxio__DigitalInput& out = response->DigitalInputs[response->__sizeDigitalInputs++];
        out.IdleState = static_cast<vxio__DigitalInputIdleState*>(
            soap_malloc(soap, sizeof(vxio__DigitalInputIdleState)));
        *out.IdleState = config.idleClosed == 0 ? vxio__DigitalInputIdleState__open
                                                : vxio__DigitalInputIdleState__closed;
        out.Supervised = static_cast<bool*>(soap_malloc(soap, sizeof(bool)));
        *out.Supervised = config.supervised == 1;
        out.Debounce = DurationText(soap, config.debounce / 10);
        out.token = soap_strdup(soap, IoBankCollection::ConvertBankToToken(bank.name, i).c_str());
      }
    }
  });
}

int __vxio__SetDigitalInputSettings(struct soap* soap, _vxio__SetDigitalInputSettings* request,
                                    _vxio__SetDigitalInputSettingsResponse*) {
  return RunOperation(soap, "vio:SetDigitalInputSettings", [&] {
    OnvifSoapContext context(soap, kNamespace, kSetPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    const vxio__DigitalInput* input = request->DigitalInput;
    if (input == nullptr || input->token == nullptr)
      throw Fault::Generate(Fault::InvalidAlarmToken);
    const AlarmImp& alarms = AlarmImp::SummonFrom(Env(soap));
    AlarmImp::tAlarmConfiguration config;
    try {
      alarms.GetAlarmConfiguration(std::string(input->token), config);
    } catch (...) {
      throw Fault::Generate(Fault::InvalidAlarmToken);
    }
    if (input->Debounce != nullptr) {
      unsigned long long us = 0;
      if (!ParseMicroseconds(input->Debounce, kMaxTimeUs, us))
        throw Fault::Generate(Fault::ModeError);
      config.debounce = us / 100000.0;
    }
    if (input->IdleState != nullptr)
      config.idleClosed = *input->IdleState == vxio__DigitalInputIdleState__open ? 0 : 1;
    if (input->Supervised != nullptr)
      config.supervised = *input->Supervised ? 1 : 0;
    config.enabled = true;
    config.severity = 1;
    alarms.SetAlarmConfiguration(std::string(input->token), config);
  });
}

namespace {

const bool kRegistered = [] {
  bool all = tavik::vorlan::RegisterSoapOperation("vxio", "GetRelayOutputs",
                                                  &soap_serve___vxio__GetRelayOutputs);
  all = tavik::vorlan::RegisterSoapOperation("vxio", "SetRelayOutputSettings",
                                             &soap_serve___vxio__SetRelayOutputSettings) &&
        all;
  all = tavik::vorlan::RegisterSoapOperation("vxio", "GetDigitalInputs",
                                             &soap_serve___vxio__GetDigitalInputs) &&
        all;
  all = tavik::vorlan::RegisterSoapOperation("vxio", "SetDigitalInputSettings",
                                             &soap_serve___vxio__SetDigitalInputSettings) &&
        all;
  return all;
}();

}  // namespace
