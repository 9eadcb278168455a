#pragma once

#include "tavik/vorlan/SoapContext.h"

struct soap;

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {

// Base of one Castrel control operation (<Service><Operation>Command): runs
// DoExecute and turns whatever it throws into the reply's fault.
class SoapCommand {
 public:
  // `loggerName` is "<Service>:<Operation>"; `namespaceId` the service's
  // namespace identifier, which the reply declares.
  SoapCommand(const char* loggerName, struct soap* soap);
  SoapCommand(const char* loggerName, struct soap* soap, const char* namespaceId);
  virtual ~SoapCommand();
  SoapCommand(const SoapCommand&) = delete;
  SoapCommand& operator=(const SoapCommand&) = delete;

  // The runtime status of the operation: DoExecute's, or the fault's.
  int Execute();

 protected:
  virtual int DoExecute() = 0;

  struct soap* soap;
  const tavik::core::Logger* logger;
  SoapContext context;
};

}  // namespace tavik::vorlan
