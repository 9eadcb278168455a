// The AudioConfiguration service: the VMS reads and sets the audio line-in
// configuration with its enabled state, asks whether line-in is on or can be
// turned on, and what turning it on would still take of the platform's
// resources. No state of its own: every operation works on the audio
// configuration object.
#include <cmath>
#include <exception>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"

namespace tavik::vorlan {
namespace {

constexpr const char* kService = "AudioConfiguration";

using imp::AudioConfigurationImp;

// One resource's share: `name` and `value` taken up to the next whole percent.
void FillResourceUtilization(AudioConfiguration__ResourceUtilization* utilization,
                             const SoapContext& context, const char* name, float value) {
  utilization->resource = context.new_string(name);
  utilization->utilizationPct = static_cast<int>(std::ceil(value));
}

// One operation: its logger "AudioConfigurationService:<Op>", the request's
// context for the service's namespace, and every exception turned into the
// reply's fault.
template <class Work>
int Run(const char* operation, struct soap* soap, Work work) {
  const core::Logger* logger =
      core::Logger::GetLogger(std::string("AudioConfigurationService:") + operation);
  logger->Trace("Executing soap request");
  try {
    const SoapContext context(soap, kService);
    work(context, *logger);
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

void CheckRequest(const void* request) {
  if (request == nullptr)
    throw ClientFaultException("Request is NULL");
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"CanEnable", &soap_serve___AudioConfiguration__CanEnable},
      {"GetConfiguration", &soap_serve___AudioConfiguration__GetConfiguration},
      {"GetResourceUtilization", &soap_serve___AudioConfiguration__GetResourceUtilization},
      {"IsEnabled", &soap_serve___AudioConfiguration__IsEnabled},
      {"SetConfiguration", &soap_serve___AudioConfiguration__SetConfiguration},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __AudioConfiguration__GetConfiguration(struct soap* soap, AudioConfiguration__GetConfiguration*,
                                           AudioConfiguration__GetConfigurationResponse* response) {
  return Run("GetConfiguration", soap, [response](const SoapContext& context, auto&) {
    CheckRequest(response);
    AudioConfigurationImp::Get()->GetLineInConfiguration(context, response);
  });
}

int __AudioConfiguration__SetConfiguration(struct soap* soap,
                                           AudioConfiguration__SetConfiguration* request,
                                           AudioConfiguration__SetConfigurationResponse*) {
  return Run("SetConfiguration", soap, [request](const SoapContext&, auto&) {
    CheckRequest(request);
    AudioConfigurationImp::Get()->SetLineInConfiguration(request->enabled, request->groups);
  });
}

int __AudioConfiguration__IsEnabled(struct soap* soap, AudioConfiguration__IsEnabled*,
                                    AudioConfiguration__IsEnabledResponse* response) {
  return Run("IsEnabled", soap, [response](const SoapContext&, const tavik::core::Logger& log) {
    log.Trace("Is Enable Called");
    CheckRequest(response);
    response->value = AudioConfigurationImp::Get()->IsLineInEnabled();
  });
}

int __AudioConfiguration__CanEnable(struct soap* soap, AudioConfiguration__CanEnable*,
                                    AudioConfiguration__CanEnableResponse* response) {
  return Run("CanEnable", soap, [response](const SoapContext&, const tavik::core::Logger& log) {
    log.Trace("Can Enable Called");
    CheckRequest(response);
    response->value = AudioConfigurationImp::Get()->CanEnableLineIn();
  });
}

int __AudioConfiguration__GetResourceUtilization(
    struct soap* soap, AudioConfiguration__GetResourceUtilization*,
    AudioConfiguration__GetResourceUtilizationResponse* response) {
  return Run("GetResourceUtilization", soap, [response](const SoapContext& context, auto&) {
    CheckRequest(response);
    AudioConfigurationImp* audio = AudioConfigurationImp::Get();
    constexpr int kEntries = 3;
    auto* list = static_cast<AudioConfiguration__ResourceUtilizationList*>(
        context.AllocInit(sizeof(AudioConfiguration__ResourceUtilizationList)));
    list->utilization = static_cast<AudioConfiguration__ResourceUtilization*>(
        context.AllocInit(kEntries * sizeof(AudioConfiguration__ResourceUtilization)));
    list->__sizeutilization = kEntries;
    // Each figure is asked anew, as a client reading them one by one would.
    FillResourceUtilization(&list->utilization[0], context, "dsp",
                            audio->GetResourcesNeededToEnableLineIn().dsp);
    FillResourceUtilization(&list->utilization[1], context, "ipipe",
                            audio->GetResourcesNeededToEnableLineIn().ipipe);
    FillResourceUtilization(&list->utilization[2], context, "cpu",
                            audio->GetResourcesNeededToEnableLineIn().cpu);
    response->resources = list;
  });
}
