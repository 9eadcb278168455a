#pragma once

// The process-wide tables of the router daemon's connections: the transport's
// receiving handlers fill them (an application's first command, a peripheral
// daemon's HELLO) and its sending side looks the connections up. They live
// from before main until the process ends; application entries are never
// removed, and a later HELLO replaces a peripheral address's identity.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vcp2DaemonConnections {

extern std::mutex applicationLock;
// The ZeroMQ identity of an application connection -> its application address.
extern std::map<std::string, uint16_t, std::less<>>
    applicationAddresses;  // Guarded by applicationLock.
// Application address -> the identity of its connection.
extern std::map<uint16_t, std::string> applicationIdentities;  // Guarded by applicationLock.
extern std::mutex peripheralLock;
// Peripheral address -> the identity of the daemon's connection that registered it.
extern std::map<uint16_t, std::string> peripheralIdentities;  // Guarded by peripheralLock.

}  // namespace vcp2DaemonConnections
