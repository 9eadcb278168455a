#include "tavik/vorlan/SoapCommand.h"

#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/HandleSoapFault.h"

namespace tavik::vorlan {

SoapCommand::SoapCommand(const char* loggerName, struct soap* soap)
    : soap(soap), logger(tavik::core::Logger::GetLogger(loggerName)), context(soap) {
  logger->Trace("Handling command");
}

SoapCommand::SoapCommand(const char* loggerName, struct soap* soap, const char* namespaceId)
    : soap(soap), logger(tavik::core::Logger::GetLogger(loggerName)), context(soap, namespaceId) {
  logger->Trace("Handling command with namespace %s", namespaceId ? namespaceId : "");
}

SoapCommand::~SoapCommand() = default;

int SoapCommand::Execute() {
  logger->Trace("Executing soap request");
  try {
    const int status = DoExecute();
    logger->Trace("Returning %s", status ? "Failure" : "Success");
    return status;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

}  // namespace tavik::vorlan
