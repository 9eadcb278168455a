// The StreamControl service: starts the sessions that the VideoOutput and
// AudioOutput services connected (they are kept by the stream manager).
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamManager.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "StreamControl";
// What Play answers as the stream position, whatever was asked.
constexpr int kStreamPosition = 3;

// "Executing soap request" and the session id at trace level.
const core::Logger* Begin(const char* loggerName, const char* sessionId) {
  const core::Logger* logger = core::Logger::GetLogger(loggerName);
  logger->Trace("Executing soap request");
  logger->Trace("sessionId: %s", sessionId != nullptr ? sessionId : "(null)");
  return logger;
}

[[maybe_unused]] const bool registered = [] {
  bool all = RegisterSoapOperation(kService, "Play", &soap_serve___StreamControl__Play);
  return RegisterSoapOperation(kService, "Pause", &soap_serve___StreamControl__Pause) && all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __StreamControl__Play(struct soap* soap, StreamControl__Play* request,
                          StreamControl__PlayResponse* response) {
  const tavik::core::Logger* logger =
      Begin("StreamControl:Play", request != nullptr ? request->sessionId : nullptr);
  try {
    SoapContext context(soap, kService);
    if (request == nullptr)
      throw Fault::Generate(Fault::NullRequest);
    if (request->sessionId == nullptr)
      throw ServerFaultException("Missing: sessionId");
    response->streamPos = soap_new_int(soap);
    *response->streamPos = kStreamPosition;
    if (request->asyncId != nullptr) {
      response->asyncId = soap_new_int(soap);
      *response->asyncId = *request->asyncId;
    }
    context.getStreamManager()->Play(request->sessionId);
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

// The session is not paused: it keeps streaming, and any text is accepted.
int __StreamControl__Pause(struct soap* soap, StreamControl__Pause* request,
                           StreamControl__PauseResponse*) {
  const tavik::core::Logger* logger =
      Begin("StreamControl:Pause", request != nullptr ? request->sessionId : nullptr);
  try {
    SoapContext context(soap, kService);
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}
