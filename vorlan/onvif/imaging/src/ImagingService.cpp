// The ONVIF imaging service: each operation opens its request context,
// checks its request and reply records and lets an imaging helper built for
// the request do the work; every exception becomes the reply's fault.

#include <exception>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/ImagingHelper.h"

namespace {

using tavik::vorlan::ClientFaultException;
using tavik::vorlan::Fault;
using tavik::vorlan::HandleSoapFault;
using tavik::vorlan::IFaultException;
using tavik::vorlan::onvif::ImagingHelper;
using tavik::vorlan::onvif::OnvifSoapContext;

constexpr const char* kNamespace = "Imaging";
// Held by users who may change the imaging settings and move the focus.
constexpr const char* kPermission = "{d24e1079-fcfc-4044-92f7-67ebae9c6cb8}";

IFaultException MissingElement(const char* which) {
  return ClientFaultException("No Tag", "ter:Tag", which);
}

template <class Body>
int RunOperation(struct soap* soap, const char* logger_name, Body&& body) {
  tavik::core::Logger* logger = nullptr;
  try {
    logger = tavik::core::Logger::GetLogger(logger_name);
    logger->Trace("Executing soap request");
    body();
    return SOAP_OK;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

}  // namespace

int __Imaging__GetServiceCapabilities(struct soap* soap, _Imaging__GetServiceCapabilities*,
                                      _Imaging__GetServiceCapabilitiesResponse* response) {
  return RunOperation(soap, "Imaging:GetServiceCapabilities", [&] {
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    OnvifSoapContext context(soap, kNamespace);
    auto* caps =
        static_cast<Imaging__Capabilities*>(context.AllocInit(sizeof(Imaging__Capabilities)));
    caps->ImageStabilization = static_cast<bool*>(context.AllocInit(sizeof(bool)));
    *caps->ImageStabilization = false;
    response->Capabilities = caps;
  });
}

int __Imaging__GetImagingSettings(struct soap* soap, _Imaging__GetImagingSettings* request,
                                  _Imaging__GetImagingSettingsResponse* response) {
  return RunOperation(soap, "Imaging:GetImagingSettings", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    ImagingHelper helper(&context);
    helper.GetImagingSettings(request->VideoSourceToken, &response->ImagingSettings);
  });
}

int __Imaging__SetImagingSettings(struct soap* soap, _Imaging__SetImagingSettings* request,
                                  _Imaging__SetImagingSettingsResponse*) {
  return RunOperation(soap, "Imaging:SetImagingSettings", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    ImagingHelper helper(&context);
    // A value not saved is no fault: the reply is empty either way.
    (void)helper.SetImagingSettings(request->VideoSourceToken, request->ImagingSettings);
  });
}

int __Imaging__GetOptions(struct soap* soap, _Imaging__GetOptions* request,
                          _Imaging__GetOptionsResponse* response) {
  return RunOperation(soap, "Imaging:GetOptions", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    ImagingHelper helper(&context);
    helper.GetOptions(request->VideoSourceToken, &response->ImagingOptions);
  });
}

int __Imaging__Move(struct soap* soap, _Imaging__Move* request, _Imaging__MoveResponse*) {
  return RunOperation(soap, "Imaging:Move", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    ImagingHelper helper(&context);
    helper.FocusMove(request->VideoSourceToken, request->Focus);
  });
}

int __Imaging__GetMoveOptions(struct soap* soap, _Imaging__GetMoveOptions* request,
                              _Imaging__GetMoveOptionsResponse* response) {
  return RunOperation(soap, "Imaging:GetMoveOptions", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    ImagingHelper helper(&context);
    helper.GetMoveOptions(request->VideoSourceToken, &response->MoveOptions);
  });
}

int __Imaging__Stop(struct soap* soap, _Imaging__Stop* request, _Imaging__StopResponse*) {
  return RunOperation(soap, "Imaging:Stop", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    ImagingHelper helper(&context);
    helper.FocusStop(request->VideoSourceToken);
  });
}

int __Imaging__GetStatus(struct soap* soap, _Imaging__GetStatus* request,
                         _Imaging__GetStatusResponse* response) {
  return RunOperation(soap, "Imaging:GetStatus", [&] {
    OnvifSoapContext context(soap, kNamespace);
    if (request == nullptr)
      throw MissingElement(Fault::kRequest);
    if (response == nullptr)
      throw MissingElement(Fault::kResponse);
    ImagingHelper helper(&context);
    helper.GetImagingStatus(request->VideoSourceToken, &response->Status);
  });
}

namespace {

#define VORLAN_IMAGING_OP(Op) \
  { #Op, &soap_serve___Imaging__##Op }

const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_IMAGING_OP(GetServiceCapabilities),
      VORLAN_IMAGING_OP(GetImagingSettings),
      VORLAN_IMAGING_OP(SetImagingSettings),
      VORLAN_IMAGING_OP(GetOptions),
      VORLAN_IMAGING_OP(Move),
      VORLAN_IMAGING_OP(GetMoveOptions),
      VORLAN_IMAGING_OP(Stop),
      VORLAN_IMAGING_OP(GetStatus),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation(kNamespace, op.name, op.handler) && all;
  return all;
}();

#undef VORLAN_IMAGING_OP

}  // namespace
