#pragma once

#include "SnmpConfigurationCommon.h"
#include "tavik/vorlan/SoapCommand.h"

namespace tavik::vorlan::snmp {

// The frame of one SnmpConfiguration operation: the command named
// "SnmpConfiguration:<Operation>" (also its logger) over the request and
// response records of the call, answering in the service's namespace. Lives
// for one call on the SOAP connection thread.
//
// Passwords and communities of the requests are never logged.
template <class Request, class Response>
class SnmpCommand : public SoapCommand {
 protected:
  SnmpCommand(const char* name, struct soap* soap, Request* request, Response* response)
      : SoapCommand(name, soap, kServiceNamespace), request_(request), response_(response) {}

  Request* request_;
  Response* response_;
};

}  // namespace tavik::vorlan::snmp
