#pragma once

// The frame of an ONVIF operation: the logger "<service>:<operation>", the
// trace "Executing soap request", the body, and every exception turned into
// the reply's fault through HandleSoapFault. The body may take the logger;
// the operation's status is what it returns, or 0 when it returns nothing.
// With the "No Tag" (ter:Tag) checks of missing request parts.

#include <exception>
#include <string>
#include <type_traits>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"

struct soap;

namespace tavik::vorlan::onvif {

template <class Body>
int RunOnvifOperation(struct soap* soap, const std::string& logger_name, Body&& body) {
  core::Logger* logger = core::Logger::GetLogger(logger_name);
  logger->Trace("Executing soap request");
  try {
    if constexpr (std::is_invocable_v<Body, core::Logger*>) {
      if constexpr (std::is_void_v<std::invoke_result_t<Body, core::Logger*>>) {
        body(logger);
        return 0;
      } else {
        return body(logger);
      }
    } else if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      body();
      return 0;
    } else {
      return body();
    }
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

// "No Tag" (ter:Tag) naming the missing part: Fault::kRequest,
// Fault::kResponse or an element's name.
inline IFaultException MissingPart(const char* part) {
  return ClientFaultException("No Tag", "ter:Tag", part);
}

inline void RequireRequest(const void* request) {
  if (!request)
    throw MissingPart(Fault::kRequest);
}

inline void RequireResponse(const void* response) {
  if (!response)
    throw MissingPart(Fault::kResponse);
}

inline void RequireElement(const void* element, const char* name) {
  if (!element)
    throw MissingPart(name);
}

}  // namespace tavik::vorlan::onvif
