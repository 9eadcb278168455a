#pragma once

#include <utility>

#include "tavik/vorlan/onvif/OnvifOperation.h"

struct soap;

namespace tavik::vorlan::deviceio {

// The permission the setting operations of both I/O services ask for.
constexpr const char* kSetPermission = "{b369a510-be31-46a2-8c36-8f2048d06474}";

// The frame of every I/O operation: the logger "<service>:<operation>", the
// trace line, `body` and every exception turned into the reply's fault.
template <class Body>
int RunOperation(struct soap* soap, const char* logger_name, Body&& body) {
  return onvif::RunOnvifOperation(soap, logger_name, std::forward<Body>(body));
}

// The missing-element fault naming ter:request or ter:response.
inline IFaultException MissingElement(const char* which) {
  return onvif::MissingPart(which);
}

// The microseconds of a client's duration text; false for a missing text,
// one that does not parse, a negative span or one beyond `max_us`.
bool ParseMicroseconds(const char* text, unsigned long long max_us, unsigned long long& us);

}  // namespace tavik::vorlan::deviceio
