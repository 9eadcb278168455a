#pragma once

#include <string>

struct soap;
struct RelayArrayConfiguration__RelayConfig;

namespace tavik::vorlan {

// The mode number of an ONVIF recording job mode text: 0 for "Idle", 1 for
// "Active" (exactly, case-sensitive). Any other text throws the BadMode fault
// (IFaultException).
int RecordingJobModeFromString(const std::string& mode);

// Stores a relay's configuration as the relay array configuration service
// receives it: on the bank that the request's path (the "/control/
// RelayArrayConfiguration-<n>" of `soap`) selects, the relay `relayIndex`.
// A null `config` returns at once. Polarity is 0 when the request has none;
// the request's "enabled" and "physicalOutput" have no effect. The relay
// object's faults pass out; nothing is stored before the relay provider is
// called. Runs on the request's thread.
void ApplySoapRelayConfiguration(struct soap* soap, int relayIndex,
                                 const RelayArrayConfiguration__RelayConfig* config);

}  // namespace tavik::vorlan
