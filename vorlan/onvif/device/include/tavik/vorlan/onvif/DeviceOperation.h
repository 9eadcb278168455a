#pragma once

// The frame of every device service operation: its logger "Device:<name>",
// the trace "Executing soap request", and every exception turned into the
// request's fault.

#include <exception>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"

namespace tavik::vorlan::onvif {

template <class Body>
int RunDeviceOperation(struct soap* soap, const char* name, Body&& body) {
  const core::Logger* logger = core::Logger::GetLogger(std::string("Device:") + name);
  logger->Trace("Executing soap request");
  try {
    return body();
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

inline void RequireRequest(const void* request) {
  if (!request)
    throw ClientFaultException("No Tag", "ter:Tag", Fault::kRequest);
}

inline void RequireResponse(const void* response) {
  if (!response)
    throw ClientFaultException("No Tag", "ter:Tag", Fault::kResponse);
}

inline void RequireElement(const void* element, const char* name) {
  if (!element)
    throw ClientFaultException("No Tag", "ter:Tag", name);
}

}  // namespace tavik::vorlan::onvif
