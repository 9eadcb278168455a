#pragma once

#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"

struct soap;

namespace tavik::vorlan::deviceio {

// The permission the setting operations of both I/O services ask for.
constexpr const char* kSetPermission = "{b369a510-be31-46a2-8c36-8f2048d06474}";

// The frame of every I/O operation: the logger "<service>:<operation>", the
// trace line, `body` and every exception turned into the reply's fault.
template <class Body>
int RunOperation(struct soap* soap, const char* logger_name, Body&& body) {
  core::Logger* logger = core::Logger::GetLogger(logger_name);
  logger->Trace("Executing soap request");
  try {
    body();
    return 0;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

// The missing-element fault naming ter:request or ter:response.
inline IFaultException MissingElement(const char* which) {
  return ClientFaultException("No Tag", "ter:Tag", which);
}

// The microseconds of a client's duration text; false for a missing text,
// one that does not parse, a negative span or one beyond `max_us`.
bool ParseMicroseconds(const char* text, unsigned long long max_us, unsigned long long& us);

}  // namespace tavik::vorlan::deviceio
