#pragma once

// What both sides of the transport share: endpoints, frame messages and the
// frame dump of the poll handlers.

#include <string>
#include <vector>
#include <zmq.hpp>

#include "vcp2/message/vcp2_frame.h"

namespace vcp2::transport {

inline constexpr const char* kApplicationEndpoint = "ipc:///tmp/sockets/vcp2_app.ipc";
inline constexpr const char* kPeripheralEndpoint = "ipc:///tmp/sockets/vcp2_periph.ipc";
inline constexpr const char* kApplicationPort = "6500";
inline constexpr const char* kPeripheralPort = "6501";

// The local endpoint for a NULL url, else url + ":" + port.
std::string Endpoint(const char* url, const char* local, const char* port);

// Takes every part of one message off the socket (at least one).
std::vector<zmq::message_t> ReceiveParts(zmq::socket_t& socket);

// Copies a part into the frame; false (and a log at priority 3 naming who
// dropped it) when the part is not exactly one frame long.
bool ToFrame(const zmq::message_t& part, vcp2_message* frame, void* log_cookie, const char* who);

// Logs the title and the frame dump at priority 7 when that priority is active.
void DumpFrame(void* log_cookie, const char* title, const vcp2_message& frame);

}  // namespace vcp2::transport
