// The ONVIF device I/O service: relay outputs and digital inputs; the video,
// audio and serial port operations are not implemented.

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

namespace tavik::vorlan::deviceio {

namespace {

constexpr const char* kNamespace = "DeviceIO";
// The longest cycle the bus carries: its on and off times are unsigned 32-bit
// milliseconds, a period counts tenths of a second.
constexpr unsigned long long kMaxPeriod = UINT_MAX / 100;
// Far below the point where 2d or 100d leaves 64 bits.
constexpr unsigned long long kMaxDelayUs = 1ULL << 50;

VorlanEnv* Env(struct soap* soap) {
  VorlanEnv* env = SoapData(soap).GetEnv();
  return env != nullptr ? env : VorlanEnv::Get();
}

RelayImp& Relays(struct soap* soap) {
  return RelayImp::SummonFrom(Env(soap));
}

AlarmImp& Alarms(struct soap* soap) {
  return AlarmImp::SummonFrom(Env(soap));
}

}  // namespace

}  // namespace tavik::vorlan::deviceio

using tavik::castrel_events::IoBankCollection;
using tavik::vorlan::ClientFaultException;
using tavik::vorlan::Duration;
using tavik::vorlan::Fault;
using tavik::vorlan::RelayImp;
using tavik::vorlan::deviceio::Alarms;
using tavik::vorlan::deviceio::kMaxDelayUs;
using tavik::vorlan::deviceio::kMaxPeriod;
using tavik::vorlan::deviceio::kNamespace;
using tavik::vorlan::deviceio::kSetPermission;
using tavik::vorlan::deviceio::MissingElement;
using tavik::vorlan::deviceio::ParseMicroseconds;
using tavik::vorlan::deviceio::Relays;
using tavik::vorlan::deviceio::RunOperation;
using tavik::vorlan::onvif::OnvifSoapContext;

int __DeviceIO__GetServiceCapabilities(struct soap* soap, _DeviceIO__GetServiceCapabilities*,
                                       _DeviceIO__GetServiceCapabilitiesResponse* response) {
  return RunOperation(soap, "DeviceIO:GetServiceCapabilities", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    auto* caps = soap_new_DeviceIO__Capabilities(soap);
    auto number = [&](int value) {
      int* p = static_cast<int*>(soap_malloc(soap, sizeof(int)));
      *p = value;
      return p;
    };
    caps->VideoSources = number(0);
    caps->VideoOutputs = number(0);
    caps->AudioSources = number(1);
    caps->AudioOutputs = number(1);
    caps->RelayOutputs = number(Relays(soap).GetTotalRelayCount());
    caps->SerialPorts = number(0);
    caps->DigitalInputs = number(Alarms(soap).GetAlarmCount());
    response->Capabilities = caps;
  });
}

int __DeviceIO__GetRelayOutputs(struct soap* soap, _DeviceIO__GetRelayOutputs*,
                                _DeviceIO__GetRelayOutputsResponse* response) {
  return RunOperation(soap, "DeviceIO:GetRelayOutputs", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    const RelayImp& relays = Relays(soap);
    const int total = relays.GetTotalRelayCount();
    response->__sizeRelayOutputs = 0;
    response->RelayOutputs = total > 0 ? soap_new_tt__RelayOutput(soap, total) : nullptr;
    for (const auto& bank : relays.GetBankCollection().GetBankMap()) {
      for (unsigned i = 0; i < bank.port_count && response->__sizeRelayOutputs < total; ++i) {
        RelayImp::tRelayConfiguration config;
        relays.GetRelayConfiguration(bank.name, i, config);
        tt__RelayOutput& out = response->RelayOutputs[response->__sizeRelayOutputs++];
        out.token = soap_strdup(soap, IoBankCollection::ConvertBankToToken(bank.name, i).c_str());
        out.Properties = soap_new_tt__RelayOutputSettings(soap);
        out.Properties->Mode = config.mode == RelayImp::kMonostable ? tt__RelayMode__Monostable
                                                                    : tt__RelayMode__Bistable;
        const double on_ms = static_cast<double>(config.period) * config.dutyCycle;
        out.Properties->DelayTime =
            soap_strdup(soap, Duration::FromSeconds(on_ms / 1000.0).ToString().c_str());
        out.Properties->IdleState =
            config.polarity == 0 ? tt__RelayIdleState__open : tt__RelayIdleState__closed;
      }
    }
  });
}

int __DeviceIO__SetRelayOutputSettings(struct soap* soap,
                                       _DeviceIO__SetRelayOutputSettings* request,
                                       _DeviceIO__SetRelayOutputSettingsResponse*) {
  return RunOperation(soap, "DeviceIO:SetRelayOutputSettings", [&] {
    OnvifSoapContext context(soap, kNamespace, kSetPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    const tt__RelayOutput* relay = request->RelayOutput;
    if (relay == nullptr || relay->token == nullptr)
      throw Fault::Generate(Fault::InvalidRelayToken);
    if (relay->Properties == nullptr || relay->Properties->DelayTime == nullptr)
      throw Fault::Generate(Fault::ModeError);
    const RelayImp& relays = Relays(soap);
    RelayImp::tRelayConfiguration config;
    try {
      relays.GetRelayConfiguration(relay->token, config);
    } catch (...) {
      throw Fault::Generate(Fault::InvalidRelayToken);
    }
    unsigned long long d = 0;
    // A delay of zero leaves nothing to divide the duty by.
    if (!ParseMicroseconds(relay->Properties->DelayTime, kMaxDelayUs, d) || d == 0)
      throw Fault::Generate(Fault::ModeError);
    // The cycle is twice the delay, rounded to tenths of a second.
    const unsigned long long period = (2 * d + 50000) / 100000;
    if (period > kMaxPeriod)
      throw Fault::Generate(Fault::ModeError);
    config.period = static_cast<unsigned>(period);
    config.dutyCycle = static_cast<int>((d * 100) / (2 * d));
    config.pulses = 1;
    config.polarity = relay->Properties->IdleState == tt__RelayIdleState__closed ? 1 : 0;
    if (relay->Properties->Mode == tt__RelayMode__Monostable)
      config.mode = RelayImp::kMonostable;
    else if (config.mode == RelayImp::kMonostable)
      config.mode = 1;
    relays.SetRelayConfiguration(relay->token, config);
  });
}

int __DeviceIO__SetRelayOutputState(struct soap* soap, _DeviceIO__SetRelayOutputState* request,
                                    _DeviceIO__SetRelayOutputStateResponse*) {
  return RunOperation(soap, "DeviceIO:SetRelayOutputState", [&] {
    OnvifSoapContext context(soap, kNamespace, kSetPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (request->RelayOutputToken == nullptr)
      throw Fault::Generate(Fault::InvalidRelayToken);
    try {
      const RelayImp& relays = Relays(soap);
      unsigned mode = 0;
      if (request->LogicalState == tt__RelayLogicalState__active)
        mode = relays.GetRelayMode(request->RelayOutputToken) == RelayImp::kMonostable
                   ? RelayImp::kMonostable
                   : 1;
      relays.TriggerRelay(request->RelayOutputToken, mode);
    } catch (...) {
      throw Fault::Generate(Fault::InvalidRelayToken);
    }
  });
}

int __DeviceIO__GetDigitalInputs(struct soap* soap, _DeviceIO__GetDigitalInputs*,
                                 _DeviceIO__GetDigitalInputsResponse* response) {
  return RunOperation(soap, "DeviceIO:GetDigitalInputs", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    const IoBankCollection& banks = Alarms(soap).GetBankCollection();
    const int total = static_cast<int>(banks.GetTotalPortCount());
    response->__sizeDigitalInputs = 0;
    response->DigitalInputs = total > 0 ? soap_new_tt__DigitalInput(soap, total) : nullptr;
    for (const auto& bank : banks.GetBankMap()) {
      for (unsigned i = 0; i < bank.port_count && response->__sizeDigitalInputs < total; ++i) {
        response->DigitalInputs[response->__sizeDigitalInputs++].token =
            soap_strdup(soap, IoBankCollection::ConvertBankToToken(bank.name, i).c_str());
      }
    }
  });
}

int __DeviceIO__GetRelayOutputOptions(struct soap* soap, _DeviceIO__GetRelayOutputOptions* request,
                                      _DeviceIO__GetRelayOutputOptionsResponse* response) {
  return RunOperation(soap, "DeviceIO:GetRelayOutputOptions", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    const RelayImp& relays = Relays(soap);
    std::vector<std::string> tokens;
    if (request->RelayOutputToken != nullptr) {
      if (!relays.IsValid(std::string(request->RelayOutputToken)))
        throw Fault::Generate(Fault::InvalidArgVal);
      tokens.push_back(request->RelayOutputToken);
    } else {
      for (const auto& bank : relays.GetBankCollection().GetBankMap()) {
        for (unsigned i = 0; i < bank.port_count; ++i)
          tokens.push_back(IoBankCollection::ConvertBankToToken(bank.name, i));
      }
    }
    const int count = static_cast<int>(tokens.size());
    response->__sizeRelayOutputOptions = count;
    response->RelayOutputOptions =
        count > 0 ? soap_new_DeviceIO__RelayOutputOptions(soap, count) : nullptr;
    for (int i = 0; i < count; ++i) {
      DeviceIO__RelayOutputOptions& out = response->RelayOutputOptions[i];
      out.__sizeMode = 2;
      out.Mode = static_cast<tt__RelayMode*>(soap_malloc(soap, 2 * sizeof(tt__RelayMode)));
      out.Mode[0] = tt__RelayMode__Monostable;
      out.Mode[1] = tt__RelayMode__Bistable;
      out.DelayTimes = soap_strdup(soap, "0.1 120");
      out.token = soap_strdup(soap, tokens[i].c_str());
    }
  });
}

// The operations the camera does not implement: no context, so no permission
// check, and the not-implemented fault.
#define VORLAN_DEVICEIO_REFUSED(Op)                                                       \
  int __DeviceIO__##Op(struct soap* soap, _DeviceIO__##Op*, _DeviceIO__##Op##Response*) { \
    return RunOperation(soap, "DeviceIO:" #Op,                                            \
                        [] { throw Fault::Generate(Fault::ActionNotImplemented); });      \
  }

VORLAN_DEVICEIO_REFUSED(GetAudioSources)
VORLAN_DEVICEIO_REFUSED(GetAudioOutputs)
VORLAN_DEVICEIO_REFUSED(GetVideoSources)
VORLAN_DEVICEIO_REFUSED(GetVideoOutputs)
VORLAN_DEVICEIO_REFUSED(GetVideoSourceConfiguration)
VORLAN_DEVICEIO_REFUSED(GetVideoOutputConfiguration)
VORLAN_DEVICEIO_REFUSED(GetAudioSourceConfiguration)
VORLAN_DEVICEIO_REFUSED(GetAudioOutputConfiguration)
VORLAN_DEVICEIO_REFUSED(SetVideoSourceConfiguration)
VORLAN_DEVICEIO_REFUSED(SetVideoOutputConfiguration)
VORLAN_DEVICEIO_REFUSED(SetAudioSourceConfiguration)
VORLAN_DEVICEIO_REFUSED(SetAudioOutputConfiguration)
VORLAN_DEVICEIO_REFUSED(GetVideoSourceConfigurationOptions)
VORLAN_DEVICEIO_REFUSED(GetVideoOutputConfigurationOptions)
VORLAN_DEVICEIO_REFUSED(GetAudioSourceConfigurationOptions)
VORLAN_DEVICEIO_REFUSED(GetAudioOutputConfigurationOptions)
VORLAN_DEVICEIO_REFUSED(GetSerialPorts)
VORLAN_DEVICEIO_REFUSED(GetSerialPortConfiguration)
VORLAN_DEVICEIO_REFUSED(SetSerialPortConfiguration)
VORLAN_DEVICEIO_REFUSED(GetSerialPortConfigurationOptions)
VORLAN_DEVICEIO_REFUSED(SendReceiveSerialCommand)

namespace {

#define VORLAN_DEVICEIO_OP(Op) \
  { #Op, &soap_serve___DeviceIO__##Op }

const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_DEVICEIO_OP(GetServiceCapabilities),
      VORLAN_DEVICEIO_OP(GetRelayOutputs),
      VORLAN_DEVICEIO_OP(SetRelayOutputSettings),
      VORLAN_DEVICEIO_OP(SetRelayOutputState),
      VORLAN_DEVICEIO_OP(GetDigitalInputs),
      VORLAN_DEVICEIO_OP(GetRelayOutputOptions),
      VORLAN_DEVICEIO_OP(GetAudioSources),
      VORLAN_DEVICEIO_OP(GetAudioOutputs),
      VORLAN_DEVICEIO_OP(GetVideoSources),
      VORLAN_DEVICEIO_OP(GetVideoOutputs),
      VORLAN_DEVICEIO_OP(GetVideoSourceConfiguration),
      VORLAN_DEVICEIO_OP(GetVideoOutputConfiguration),
      VORLAN_DEVICEIO_OP(GetAudioSourceConfiguration),
      VORLAN_DEVICEIO_OP(GetAudioOutputConfiguration),
      VORLAN_DEVICEIO_OP(SetVideoSourceConfiguration),
      VORLAN_DEVICEIO_OP(SetVideoOutputConfiguration),
      VORLAN_DEVICEIO_OP(SetAudioSourceConfiguration),
      VORLAN_DEVICEIO_OP(SetAudioOutputConfiguration),
      VORLAN_DEVICEIO_OP(GetVideoSourceConfigurationOptions),
      VORLAN_DEVICEIO_OP(GetVideoOutputConfigurationOptions),
      VORLAN_DEVICEIO_OP(GetAudioSourceConfigurationOptions),
      VORLAN_DEVICEIO_OP(GetAudioOutputConfigurationOptions),
      VORLAN_DEVICEIO_OP(GetSerialPorts),
      VORLAN_DEVICEIO_OP(GetSerialPortConfiguration),
      VORLAN_DEVICEIO_OP(SetSerialPortConfiguration),
      VORLAN_DEVICEIO_OP(GetSerialPortConfigurationOptions),
      VORLAN_DEVICEIO_OP(SendReceiveSerialCommand),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("DeviceIO", op.name, op.handler) && all;
  return all;
}();

}  // namespace
