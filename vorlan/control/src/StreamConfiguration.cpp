// The StreamConfiguration service: the VMS reads the video streams' settings
// and options, asks what-if questions, saves one or both main streams, lists
// the presets and names the matching one, and changes running streams.
#include <exception>
#include <string>

#include "StreamConfigurationCommand.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/DynamicSettingsManager.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamManager.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "StreamConfiguration";

// One operation: its logger "StreamConfiguration:<Op>", a command over the
// request, and every exception turned into the reply's fault.
template <class Work>
int RunCommand(const char* operation, struct soap* soap, Work work) {
  const core::Logger* logger = core::Logger::GetLogger(std::string(kService) + ":" + operation);
  logger->Trace("Executing soap request");
  try {
    StreamConfigurationCommand command(soap);
    work(command);
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

template <class T>
T* Ensure(struct soap* soap, T*& record, T* (*make)(struct soap*, int)) {
  if (record == nullptr)
    record = make(soap, -1);
  if (record == nullptr)
    throw std::bad_alloc();
  return record;
}

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetStreamCount", &soap_serve___StreamConfiguration__GetStreamCount},
      {"GetCurrentConfiguration", &soap_serve___StreamConfiguration__GetCurrentConfiguration},
      {"QueryOptions", &soap_serve___StreamConfiguration__QueryOptions},
      {"SaveSettings", &soap_serve___StreamConfiguration__SaveSettings},
      {"GetAllSettings", &soap_serve___StreamConfiguration__GetAllSettings},
      {"GetAllCurrentConfiguration", &soap_serve___StreamConfiguration__GetAllCurrentConfiguration},
      {"QueryAllOptions", &soap_serve___StreamConfiguration__QueryAllOptions},
      {"SaveAllSettings", &soap_serve___StreamConfiguration__SaveAllSettings},
      {"ApplyDynamicSettings", &soap_serve___StreamConfiguration__ApplyDynamicSettings},
      {"GetPresets", &soap_serve___StreamConfiguration__GetPresets},
      {"GetCurrentPresetName", &soap_serve___StreamConfiguration__GetCurrentPresetName},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __StreamConfiguration__GetStreamCount(struct soap* soap, StreamConfiguration__GetStreamCount*,
                                          StreamConfiguration__GetStreamCountResponse* response) {
  SoapContext context(soap, kService);
  if (response != nullptr)
    response->streamCount = 3;
  return SOAP_OK;
}

int __StreamConfiguration__GetCurrentConfiguration(
    struct soap* soap, StreamConfiguration__GetCurrentConfiguration* request,
    StreamConfiguration__GetCurrentConfigurationResponse* response) {
  return RunCommand("GetCurrentConfiguration", soap, [&](StreamConfigurationCommand& command) {
    command.GetCurrentConfig(
        request ? request->stream : nullptr,
        Ensure(soap, response->result, soap_new_StreamConfiguration__QueryResult));
  });
}

int __StreamConfiguration__QueryOptions(struct soap* soap,
                                        StreamConfiguration__QueryOptions* request,
                                        StreamConfiguration__QueryOptionsResponse* response) {
  return RunCommand("QueryOptions", soap, [&](StreamConfigurationCommand& command) {
    command.PerformQuery(request ? request->stream : nullptr, request ? request->filter : nullptr,
                         Ensure(soap, response->result, soap_new_StreamConfiguration__QueryResult));
  });
}

int __StreamConfiguration__SaveSettings(struct soap* soap,
                                        StreamConfiguration__SaveSettings* request,
                                        StreamConfiguration__SaveSettingsResponse*) {
  return RunCommand("SaveSettings", soap, [&](StreamConfigurationCommand& command) {
    command.SaveSettings(request ? request->stream : nullptr,
                         request ? request->settings : nullptr);
  });
}

int __StreamConfiguration__GetAllSettings(struct soap* soap, StreamConfiguration__GetAllSettings*,
                                          StreamConfiguration__GetAllSettingsResponse* response) {
  return RunCommand("GetAllSettings", soap, [&](StreamConfigurationCommand& command) {
    command.GetAllSettings(Ensure(soap, response->streamSettingsList,
                                  soap_new_StreamConfiguration__StreamIDSettingsList));
  });
}

int __StreamConfiguration__GetAllCurrentConfiguration(
    struct soap* soap, StreamConfiguration__GetAllCurrentConfiguration*,
    StreamConfiguration__GetAllCurrentConfigurationResponse* response) {
  return RunCommand("GetAllCurrentConfiguration", soap, [&](StreamConfigurationCommand& command) {
    command.GetAllCurrentConfig(
        Ensure(soap, response->result, soap_new_StreamConfiguration__ConfigurationInfo));
  });
}

int __StreamConfiguration__QueryAllOptions(struct soap* soap,
                                           StreamConfiguration__QueryAllOptions* request,
                                           StreamConfiguration__QueryAllOptionsResponse* response) {
  return RunCommand("QueryAllOptions", soap, [&](StreamConfigurationCommand& command) {
    command.QueryAllOptions(
        request ? request->streamSettingsList : nullptr,
        Ensure(soap, response->result, soap_new_StreamConfiguration__ConfigurationInfo));
  });
}

int __StreamConfiguration__SaveAllSettings(struct soap* soap,
                                           StreamConfiguration__SaveAllSettings* request,
                                           StreamConfiguration__SaveAllSettingsResponse*) {
  return RunCommand("SaveAllSettings", soap, [&](StreamConfigurationCommand& command) {
    command.SaveAllSettings(request ? request->streamSettingsList : nullptr);
  });
}

int __StreamConfiguration__GetPresets(struct soap* soap, StreamConfiguration__GetPresets*,
                                      StreamConfiguration__GetPresetsResponse* response) {
  return RunCommand("GetPresets", soap, [&](StreamConfigurationCommand& command) {
    command.GetPresets(Ensure(soap, response->result, soap_new_StreamConfiguration__PresetList));
  });
}

int __StreamConfiguration__GetCurrentPresetName(
    struct soap* soap, StreamConfiguration__GetCurrentPresetName*,
    StreamConfiguration__GetCurrentPresetNameResponse* response) {
  return RunCommand("GetCurrentPresetName", soap, [&](StreamConfigurationCommand& command) {
    response->presetName = command.GetContext().new_string(command.GetCurrentPresetName());
  });
}

int __StreamConfiguration__ApplyDynamicSettings(
    struct soap* soap, StreamConfiguration__ApplyDynamicSettings* request,
    StreamConfiguration__ApplyDynamicSettingsResponse*) {
  const tavik::core::Logger* logger =
      tavik::core::Logger::GetLogger("StreamConfiguration:ApplyDynamicSettings");
  logger->Trace("Executing soap request");
  try {
    SoapContext context(soap, kService);
    streamconfiguration::DynamicSettingsManager manager(
        &StreamManager::SummonFrom(context.getEnv()));
    if (request == nullptr || request->streamSettingsList == nullptr)
      throw ClientFaultException("Missing: streamSettingsList");
    manager.ApplyDynamicSettings(*request->streamSettingsList);
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}
