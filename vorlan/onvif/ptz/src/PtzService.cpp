// The ONVIF PTZ service: node, configurations and options, status, moves,
// stops and home positions through the PTZ manager; presets answer
// PTZNotSupported, preset tours, auxiliary commands and compatible
// configurations NotImplemented.

#include <exception>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"
#include "tavik/vorlan/onvif/PtzManager.h"

namespace tavik::vorlan::onvif {
namespace {

constexpr const char* kService = "PTZ";
constexpr const char* kPtzPermission = "{8df9502b-e1fe-4207-9780-636ca26d4737}";
// Two significant digits for every float of a read reply.
constexpr const char* kFloatFormat = "%.2G";

// The context of one PTZ request.
class OnvifPtzSoapContext : public OnvifSoapContext {
 public:
  explicit OnvifPtzSoapContext(struct soap* soap) : OnvifSoapContext(soap, kService) {}
  OnvifPtzSoapContext(struct soap* soap, const char* permission)
      : OnvifSoapContext(soap, kService, permission) {}
};

IFaultException NoTag(const char* element) {
  return ClientFaultException("No Tag", "ter:Tag", element);
}

template <class T>
void Require(const T* element, const char* name) {
  if (element == nullptr)
    throw NoTag(name);
}

// The frame of every operation: the logger "PTZ:<operation>", the trace
// line, `body`, and every exception turned into the reply's fault.
template <class Body>
int Run(struct soap* soap, const char* operation, Body&& body) {
  core::Logger* logger = nullptr;
  try {
    logger = core::Logger::GetLogger(std::string("PTZ:") + operation);
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
  logger->Trace("Executing soap request");
  try {
    body();
    return 0;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

PtzManager* Manager(const SoapContext& ctx) {
  return PtzManager::SummonFrom(ctx.getEnv());
}

// Appends a copy of `record` to a reply list that starts empty.
template <class T>
void Append(SoapContext& ctx, int& count, T*& list, const T& record) {
  const unsigned n = count > 0 ? static_cast<unsigned>(count) : 0u;
  if (n > 0)
    list = static_cast<T*>(ctx.Realloc(list, n * sizeof(T), (n + 1) * sizeof(T)));
  else
    list = static_cast<T*>(ctx.AllocInit(sizeof(T)));
  list[n] = record;
  count = static_cast<int>(n + 1);
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using tavik::vorlan::Fault;
using tavik::vorlan::onvif::Append;
using tavik::vorlan::onvif::kFloatFormat;
using tavik::vorlan::onvif::kPtzPermission;
using tavik::vorlan::onvif::Manager;
using tavik::vorlan::onvif::OnvifPtzSoapContext;
using tavik::vorlan::onvif::PtzConfiguration;
using tavik::vorlan::onvif::PtzManager;
using tavik::vorlan::onvif::Require;
using tavik::vorlan::onvif::Run;

int __PTZ__GetServiceCapabilities(struct soap* soap, _PTZ__GetServiceCapabilities*,
                                  _PTZ__GetServiceCapabilitiesResponse* response) {
  return Run(soap, "GetServiceCapabilities", [&] {
    Require(response, Fault::kResponse);
    OnvifPtzSoapContext ctx(soap);
    auto* caps = static_cast<PTZ__Capabilities*>(ctx.AllocInit(sizeof(PTZ__Capabilities)));
    caps->EFlip = static_cast<bool*>(ctx.AllocInit(sizeof(bool)));
    caps->Reverse = static_cast<bool*>(ctx.AllocInit(sizeof(bool)));
    response->Capabilities = caps;
  });
}

int __PTZ__GetNodes(struct soap* soap, _PTZ__GetNodes*, _PTZ__GetNodesResponse* response) {
  return Run(soap, "GetNodes", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(response, Fault::kResponse);
    tt__PTZNode* node = Manager(ctx)->GetNode(PtzManager::kPtzNodeId.c_str(), &ctx);
    response->__sizePTZNode = 0;
    Append(ctx, response->__sizePTZNode, response->PTZNode, *node);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__GetNode(struct soap* soap, _PTZ__GetNode* request, _PTZ__GetNodeResponse* response) {
  return Run(soap, "GetNode", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    response->PTZNode = Manager(ctx)->GetNode(request->NodeToken, &ctx);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__GetConfigurations(struct soap* soap, _PTZ__GetConfigurations*,
                             _PTZ__GetConfigurationsResponse* response) {
  return Run(soap, "GetConfigurations", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(response, Fault::kResponse);
    tt__PTZConfiguration* configuration =
        Manager(ctx)->GetConfigurtion(PtzConfiguration::kTokenId)->GetConfiguration(&ctx);
    response->__sizePTZConfiguration = 0;
    Append(ctx, response->__sizePTZConfiguration, response->PTZConfiguration, *configuration);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__GetConfiguration(struct soap* soap, _PTZ__GetConfiguration* request,
                            _PTZ__GetConfigurationResponse* response) {
  return Run(soap, "GetConfiguration", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    response->PTZConfiguration =
        Manager(ctx)->GetConfigurtion(request->PTZConfigurationToken)->GetConfiguration(&ctx);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__GetConfigurationOptions(struct soap* soap, _PTZ__GetConfigurationOptions* request,
                                   _PTZ__GetConfigurationOptionsResponse* response) {
  return Run(soap, "GetConfigurationOptions", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    response->PTZConfigurationOptions =
        Manager(ctx)->GetConfigOptions(request->ConfigurationToken, &ctx);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__SetConfiguration(struct soap* soap, _PTZ__SetConfiguration* request,
                            _PTZ__SetConfigurationResponse*) {
  return Run(soap, "SetConfiguration", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Manager(ctx)
        ->GetConfigurtion(PtzConfiguration::kTokenId)
        ->SetConfiguration(request->PTZConfiguration);
  });
}

int __PTZ__GetStatus(struct soap* soap, _PTZ__GetStatus* request,
                     _PTZ__GetStatusResponse* response) {
  return Run(soap, "GetStatus", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    response->PTZStatus = Manager(ctx)->GetStatus(request->ProfileToken, &ctx);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__AbsoluteMove(struct soap* soap, _PTZ__AbsoluteMove* request,
                        _PTZ__AbsoluteMoveResponse*) {
  return Run(soap, "AbsoluteMove", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(request->ProfileToken, "ProfileToken");
    Manager(ctx)->AbsoluteMove(request->ProfileToken, request->Position, request->Speed);
  });
}

int __PTZ__RelativeMove(struct soap* soap, _PTZ__RelativeMove* request,
                        _PTZ__RelativeMoveResponse*) {
  return Run(soap, "RelativeMove", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Manager(ctx)->RelativeMove(request->ProfileToken, request->Translation, request->Speed);
  });
}

int __PTZ__ContinuousMove(struct soap* soap, _PTZ__ContinuousMove* request,
                          _PTZ__ContinuousMoveResponse*) {
  return Run(soap, "ContinuousMove", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(request->ProfileToken, "ProfileToken");
    Require(request->Velocity, "Velocity");
    Manager(ctx)->ContinuousMove(request->ProfileToken, request->Timeout, request->Velocity);
  });
}

int __PTZ__Stop(struct soap* soap, _PTZ__Stop* request, _PTZ__StopResponse*) {
  return Run(soap, "Stop", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(request->ProfileToken, "ProfileToken");
    const bool pan_tilt = request->PanTilt == nullptr || *request->PanTilt;
    const bool zoom = request->Zoom == nullptr || *request->Zoom;
    Manager(ctx)->Stop(request->ProfileToken, pan_tilt, zoom);
  });
}

int __PTZ__GotoHomePosition(struct soap* soap, _PTZ__GotoHomePosition* request,
                            _PTZ__GotoHomePositionResponse*) {
  return Run(soap, "GotoHomePosition", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(request->ProfileToken, "ProfileToken");
    Manager(ctx)->GoToHomePosition(request->ProfileToken, request->Speed);
  });
}

int __PTZ__SetHomePosition(struct soap* soap, _PTZ__SetHomePosition* request,
                           _PTZ__SetHomePositionResponse*) {
  return Run(soap, "SetHomePosition", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(request->ProfileToken, "ProfileToken");
    Manager(ctx)->SetHomePosition(request->ProfileToken);
  });
}

int __PTZ__GetPresets(struct soap* soap, _PTZ__GetPresets* request,
                      _PTZ__GetPresetsResponse* response) {
  return Run(soap, "GetPresets", [&] {
    OnvifPtzSoapContext ctx(soap);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    Manager(ctx)->GetPresets(&response->Preset, &response->__sizePreset, request->ProfileToken,
                             &ctx);
    soap->float_format = kFloatFormat;
  });
}

int __PTZ__SetPreset(struct soap* soap, _PTZ__SetPreset* request,
                     _PTZ__SetPresetResponse* response) {
  return Run(soap, "SetPreset", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Require(response, Fault::kResponse);
    Manager(ctx)->SetPreset(request->ProfileToken, request->PresetToken, request->PresetName);
  });
}

int __PTZ__RemovePreset(struct soap* soap, _PTZ__RemovePreset* request,
                        _PTZ__RemovePresetResponse*) {
  return Run(soap, "RemovePreset", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Manager(ctx)->RemovePreset(request->ProfileToken, request->PresetToken);
  });
}

int __PTZ__GotoPreset(struct soap* soap, _PTZ__GotoPreset* request, _PTZ__GotoPresetResponse*) {
  return Run(soap, "GotoPreset", [&] {
    OnvifPtzSoapContext ctx(soap, kPtzPermission);
    Require(request, Fault::kRequest);
    Manager(ctx)->GoToPreset(request->ProfileToken, request->PresetToken, request->Speed);
  });
}

// The operations the camera does not implement: the context (with its
// permission where the operation changes the camera), the record checks,
// then NotImplemented.
#define VORLAN_PTZ_NOT_IMPLEMENTED(Op, Permission, CheckResponse)                             \
  int __PTZ__##Op(struct soap* soap, _PTZ__##Op* request, _PTZ__##Op##Response* response) {   \
    return Run(soap, #Op, [&] {                                                               \
      OnvifPtzSoapContext ctx =                                                               \
          Permission ? OnvifPtzSoapContext(soap, kPtzPermission) : OnvifPtzSoapContext(soap); \
      Require(request, Fault::kRequest);                                                      \
      if (CheckResponse)                                                                      \
        Require(response, Fault::kResponse);                                                  \
      throw Fault::Generate(Fault::ActionNotImplemented);                                     \
    });                                                                                       \
  }

VORLAN_PTZ_NOT_IMPLEMENTED(SendAuxiliaryCommand, true, true)
VORLAN_PTZ_NOT_IMPLEMENTED(GetPresetTours, false, true)
VORLAN_PTZ_NOT_IMPLEMENTED(GetPresetTour, false, true)
VORLAN_PTZ_NOT_IMPLEMENTED(GetPresetTourOptions, false, true)
VORLAN_PTZ_NOT_IMPLEMENTED(CreatePresetTour, false, true)
VORLAN_PTZ_NOT_IMPLEMENTED(ModifyPresetTour, false, false)
VORLAN_PTZ_NOT_IMPLEMENTED(OperatePresetTour, false, false)
VORLAN_PTZ_NOT_IMPLEMENTED(RemovePresetTour, false, false)
VORLAN_PTZ_NOT_IMPLEMENTED(GetCompatibleConfigurations, false, true)

namespace {

#define VORLAN_PTZ_OP(Op) \
  { #Op, &soap_serve___PTZ__##Op }

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_PTZ_OP(GetServiceCapabilities),
      VORLAN_PTZ_OP(GetNodes),
      VORLAN_PTZ_OP(GetNode),
      VORLAN_PTZ_OP(GetConfigurations),
      VORLAN_PTZ_OP(GetConfiguration),
      VORLAN_PTZ_OP(GetConfigurationOptions),
      VORLAN_PTZ_OP(SetConfiguration),
      VORLAN_PTZ_OP(GetStatus),
      VORLAN_PTZ_OP(AbsoluteMove),
      VORLAN_PTZ_OP(RelativeMove),
      VORLAN_PTZ_OP(ContinuousMove),
      VORLAN_PTZ_OP(Stop),
      VORLAN_PTZ_OP(GotoHomePosition),
      VORLAN_PTZ_OP(SetHomePosition),
      VORLAN_PTZ_OP(GetPresets),
      VORLAN_PTZ_OP(SetPreset),
      VORLAN_PTZ_OP(RemovePreset),
      VORLAN_PTZ_OP(GotoPreset),
      VORLAN_PTZ_OP(SendAuxiliaryCommand),
      VORLAN_PTZ_OP(GetPresetTours),
      VORLAN_PTZ_OP(GetPresetTour),
      VORLAN_PTZ_OP(GetPresetTourOptions),
      VORLAN_PTZ_OP(CreatePresetTour),
      VORLAN_PTZ_OP(ModifyPresetTour),
      VORLAN_PTZ_OP(OperatePresetTour),
      VORLAN_PTZ_OP(RemovePresetTour),
      VORLAN_PTZ_OP(GetCompatibleConfigurations),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("PTZ", op.name, op.handler) && all;
  return all;
}();

}  // namespace
