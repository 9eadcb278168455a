// The RelayArrayConfiguration service: the relays of one bank for the VMS,
// over the relay object. The number that ends the request's path selects the
// bank.
#include <climits>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/RelayImp.h"
#include "tavik/vorlan/ServiceHelpers.h"
#include "tavik/vorlan/SoapCommand.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "RelayArrayConfiguration";
// The mode of a trigger that asks for the relay's configured one.
constexpr int kConfiguredMode = 4;

// The relay object sends an on time of period x dutyCycle and an off time
// of period x 100 less that: a negative value or a product beyond int has
// no such times, and is refused before anything is stored, as is a negative
// pulse count, which the provider would read as some four billion pulses.
void CheckRelayConfig(const RelayArrayConfiguration__RelayConfig& config) {
  if (config.period < 0 || config.period > INT_MAX / 100 || config.dutyCycle < 0 ||
      config.dutyCycle > 100 || config.pulses < 0)
    throw ClientFaultException("Invalid relay configuration");
}

// The bank that the request's path selects.
std::string Bank(struct soap* soap, const RelayImp& relays) {
  return relays.GetBankNameFromUri(soap->path);
}

void CheckRequest(const void* request) {
  if (request == nullptr)
    throw ClientFaultException("Request is NULL");
}

// One operation, logged as "RelayArrayConfiguration:<operation>"; `work`
// runs with the relay object summoned.
template <class Work>
int Run(const char* operation, struct soap* soap, Work work) {
  return RunSoapCommand(kService, operation, soap,
                        [&work](const SoapContext&) { work(RelayImp::Get()); });
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetArraySize", &soap_serve___RelayArrayConfiguration__GetArraySize},
      {"GetConfiguration", &soap_serve___RelayArrayConfiguration__GetConfiguration},
      {"SetConfiguration", &soap_serve___RelayArrayConfiguration__SetConfiguration},
      {"ResetConfiguration", &soap_serve___RelayArrayConfiguration__ResetConfiguration},
      {"TriggerRelay", &soap_serve___RelayArrayConfiguration__TriggerRelay},
      {"GetRelayStates", &soap_serve___RelayArrayConfiguration__GetRelayStates},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __RelayArrayConfiguration__GetArraySize(
    struct soap* soap, RelayArrayConfiguration__GetArraySize*,
    RelayArrayConfiguration__GetArraySizeResponse* response) {
  return Run("GetArraySize", soap, [soap, response](RelayImp& relays) {
    response->size = relays.GetRelayCount(Bank(soap, relays));
  });
}

int __RelayArrayConfiguration__GetConfiguration(
    struct soap* soap, RelayArrayConfiguration__GetConfiguration* request,
    RelayArrayConfiguration__GetConfigurationResponse* response) {
  return Run("GetConfiguration", soap, [soap, request, response](RelayImp& relays) {
    CheckRequest(request);
    RelayImp::tRelayConfiguration config;
    relays.GetRelayConfiguration(Bank(soap, relays), static_cast<unsigned>(request->relayID),
                                 config);
    auto* answer = soap_new_RelayArrayConfiguration__RelayConfig(soap);
    answer->polarity = soap_new_int(soap);
    *answer->polarity = static_cast<int>(config.polarity);
    answer->enabled = static_cast<int>(config.enabled);
    answer->mode = static_cast<int>(config.mode);
    answer->period = static_cast<int>(config.period);
    answer->dutyCycle = config.dutyCycle;
    answer->pulses = static_cast<int>(config.pulses);
    answer->physicalOutput = 1;
    response->relayConfig = answer;
  });
}

int __RelayArrayConfiguration__SetConfiguration(
    struct soap* soap, RelayArrayConfiguration__SetConfiguration* request,
    RelayArrayConfiguration__SetConfigurationResponse*) {
  return Run("SetConfiguration", soap, [soap, request](RelayImp&) {
    CheckRequest(request);
    if (request->relayConfig == nullptr)
      return;
    CheckRelayConfig(*request->relayConfig);
    ApplySoapRelayConfiguration(soap, request->relayID, request->relayConfig);
  });
}

int __RelayArrayConfiguration__ResetConfiguration(
    struct soap* soap, RelayArrayConfiguration__ResetConfiguration* request,
    RelayArrayConfiguration__ResetConfigurationResponse*) {
  return Run("ResetConfiguration", soap, [soap, request](RelayImp& relays) {
    CheckRequest(request);
    relays.ResetRelayConfigurationToDefault(Bank(soap, relays),
                                            static_cast<unsigned>(request->relayID));
  });
}

int __RelayArrayConfiguration__TriggerRelay(struct soap* soap,
                                            RelayArrayConfiguration__TriggerRelay* request,
                                            RelayArrayConfiguration__TriggerRelayResponse*) {
  return Run("TriggerRelay", soap, [soap, request](RelayImp& relays) {
    CheckRequest(request);
    const std::string bank = Bank(soap, relays);
    const auto relay = static_cast<unsigned>(request->relayID);
    unsigned mode = static_cast<unsigned>(request->mode);
    if (request->relayConfig != nullptr) {
      // Stored first: a configuration that cannot be stored triggers nothing.
      CheckRelayConfig(*request->relayConfig);
      ApplySoapRelayConfiguration(soap, request->relayID, request->relayConfig);
      mode = static_cast<unsigned>(request->relayConfig->mode);
    } else if (request->mode == kConfiguredMode) {
      mode = relays.GetRelayMode(bank, relay);
    }
    relays.TriggerRelay(bank, relay, mode);
  });
}

int __RelayArrayConfiguration__GetRelayStates(struct soap* soap,
                                              RelayArrayConfiguration__GetRelayStates*,
                                              RelayArrayConfiguration__GetRelayStatesResponse*) {
  return NotImplementedFault(soap, "Not implemented");
}
