// The ONVIF replay service: the URI of the camera's one recording for
// playback. It keeps no configuration, so the two configuration operations
// are refused.

#include <string>

#include "ServiceOperation.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/ReplayImp.h"
#include "tavik/vorlan/SoapContext.h"

namespace {

using tavik::core::Logger;
using tavik::vorlan::Fault;
using tavik::vorlan::RecordingControlImp;
using tavik::vorlan::ReplayImp;
using tavik::vorlan::onvif::MissingPart;
using tavik::vorlan::onvif::OnvifSoapContext;
using tavik::vorlan::recording::New;
using tavik::vorlan::recording::Require;
using tavik::vorlan::recording::RunServiceOperation;

constexpr const char* kNamespace = "Replay";
// The permission of the reading operations of the recording and search services.
constexpr const char* kReadPermission = "{28584e89-45c8-4e0b-aea7-3460ab5a8255}";

void RequirePart(const void* part, const char* name) {
  if (part == nullptr)
    throw MissingPart(name);
}

}  // namespace

int __Replay__GetServiceCapabilities(struct soap* soap, _Replay__GetServiceCapabilities*,
                                     _Replay__GetServiceCapabilitiesResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetServiceCapabilities", [&] {
    OnvifSoapContext ctx(soap, kNamespace);
    RequirePart(response, Fault::kResponse);
    auto* capabilities = New<Replay__Capabilities>(ctx);
    capabilities->ReversePlayback = New<bool>(ctx);
    *capabilities->ReversePlayback = false;
    capabilities->SessionTimeoutRange = ctx.new_string("120 900");
    capabilities->RTP_USCORERTSP_USCORETCP = New<bool>(ctx);
    *capabilities->RTP_USCORERTSP_USCORETCP = true;
    response->Capabilities = capabilities;
  });
}

int __Replay__GetReplayUri(struct soap* soap, _Replay__GetReplayUri* request,
                           _Replay__GetReplayUriResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetReplayUri", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    RequirePart(request->StreamSetup, "StreamSetup");
    const tt__Transport* transport = request->StreamSetup->Transport;
    RequirePart(transport, "Transport");
    RequirePart(response, Fault::kResponse);
    RequirePart(request->RecordingToken, "RecordingToken");
    if (transport->Protocol == tt__TransportProtocol__TCP) {
      logger->Warning("GetReplayUri: transport protocol TCP is not supported.");
      throw Fault::Generate(Fault::InvalidStreamSetup);
    }
    if (transport->Tunnel != nullptr && transport->Tunnel->Protocol != tt__TransportProtocol__UDP) {
      logger->Warning("GetReplayUri: transport tunneling is not supported.");
      throw Fault::Generate(Fault::InvalidStreamSetup);
    }
    if (RecordingControlImp::Get(ctx.getEnv()).getRecordingToken() != request->RecordingToken)
      throw Fault::Generate(Fault::NoRecording);
    const ReplayImp& replay = ReplayImp::Get(ctx.getEnv());
    const std::string uri = transport->Protocol == tt__TransportProtocol__HTTP
                                ? replay.getHttpUri(ctx)
                                : replay.getRtspUri(ctx, request->StreamSetup->Stream);
    response->Uri = ctx.new_string(uri);
  });
}

int __Replay__GetReplayConfiguration(struct soap* soap, _Replay__GetReplayConfiguration* request,
                                     _Replay__GetReplayConfigurationResponse*) {
  return RunServiceOperation(soap, kNamespace, "GetReplayConfiguration", [&] {
    OnvifSoapContext ctx(soap, kNamespace);
    Require(request);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

int __Replay__SetReplayConfiguration(struct soap* soap, _Replay__SetReplayConfiguration* request,
                                     _Replay__SetReplayConfigurationResponse*) {
  return RunServiceOperation(soap, kNamespace, "SetReplayConfiguration", [&] {
    OnvifSoapContext ctx(soap, kNamespace);
    Require(request);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

namespace {

const bool kRegistered = [] {
  bool all = tavik::vorlan::RegisterSoapOperation("Replay", "GetServiceCapabilities",
                                                  &soap_serve___Replay__GetServiceCapabilities);
  all = tavik::vorlan::RegisterSoapOperation("Replay", "GetReplayUri",
                                             &soap_serve___Replay__GetReplayUri) &&
        all;
  all = tavik::vorlan::RegisterSoapOperation("Replay", "GetReplayConfiguration",
                                             &soap_serve___Replay__GetReplayConfiguration) &&
        all;
  all = tavik::vorlan::RegisterSoapOperation("Replay", "SetReplayConfiguration",
                                             &soap_serve___Replay__SetReplayConfiguration) &&
        all;
  return all;
}();

}  // namespace
