#pragma once

#include <exception>

#include "tavik/vorlan/Fault.h"

struct soap;

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {

// Turns the exception that escaped an operation into the reply's fault and one
// ERROR line.  Built inside the catch block that caught the exception; lives
// no longer.  Every operation ends this way:
//
//   try { ...; return SOAP_OK; }
//   catch (const IFaultException& e) { return HandleSoapFault(soap, log, e).Execute(); }
//   catch (const std::exception& e) { return HandleSoapFault(soap, log, e).Execute(); }
//   catch (...) { return HandleSoapFault(soap, log).Execute(); }
class HandleSoapFault {
 public:
  HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger, const IFaultException& e);
  HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger, const std::exception& e);
  HandleSoapFault(struct soap* soap, const tavik::core::Logger* logger);

  // Fills the runtime's fault record and returns the status the operation
  // returns to the runtime.  Never throws.
  int Execute();

 private:
  struct soap* soap_;
  const tavik::core::Logger* logger_;
  FaultRoutine routine_;
  const char* prefix_;
  const char* reason_;
  const char* subcode_;        // null when none
  const char* secondSubcode_;  // null when none
  void* detail_ = nullptr;
  int detailType_ = 0;
};

// The receiver fault of an operation the service declares but does not
// carry out: `reason` as the fault string and the plain-text detail "This
// operation is not implemented".  Returns the operation's status.
int NotImplementedFault(struct soap* soap, const char* reason);

}  // namespace tavik::vorlan
