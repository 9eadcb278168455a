#pragma once

#include <string>
#include <utility>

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

// A command whose work is a callable taking the request's context; the
// operation's status is 0 unless the work throws.
template <class Work>
class SoapWorkCommand : public SoapCommand {
 public:
  SoapWorkCommand(const std::string& loggerName, struct soap* soap, const char* namespaceId,
                  Work work)
      : SoapCommand(loggerName.c_str(), soap, namespaceId), work_(std::move(work)) {}

 protected:
  int DoExecute() override {
    work_(static_cast<const SoapContext&>(context));
    return 0;
  }

 private:
  Work work_;
};

// Runs `work` as the operation "<service>:<operation>" of the service whose
// namespace identifier is `service`.
template <class Work>
int RunSoapCommand(const char* service, const char* operation, struct soap* soap, Work work) {
  return SoapWorkCommand<Work>(std::string(service) + ":" + operation, soap, service,
                               std::move(work))
      .Execute();
}

}  // namespace tavik::vorlan
