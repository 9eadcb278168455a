#include "tavik/vorlan/ServiceHelpers.h"

#include "soapH.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RelayImp.h"

namespace tavik::vorlan {

int RecordingJobModeFromString(const std::string& mode) {
  if (mode == "Idle")
    return 0;
  if (mode == "Active")
    return 1;
  throw Fault::Generate(Fault::BadMode);
}

void ApplySoapRelayConfiguration(struct soap* soap, int relayIndex,
                                 const RelayArrayConfiguration__RelayConfig* config) {
  if (config == nullptr)
    return;
  RelayImp::tRelayConfiguration relay;
  relay.period = static_cast<unsigned>(config->period);
  relay.dutyCycle = config->dutyCycle;
  relay.pulses = static_cast<unsigned>(config->pulses);
  relay.polarity = config->polarity != nullptr ? static_cast<unsigned>(*config->polarity) : 0U;
  relay.mode = static_cast<unsigned>(config->mode);
  RelayImp& relays = RelayImp::Get();
  const std::string path = soap->path;
  const std::string bank = relays.GetBankNameFromUri(path);
  relays.SetRelayConfiguration(bank, static_cast<unsigned>(relayIndex), relay);
}

}  // namespace tavik::vorlan
