// The ONVIF media service's stream operations: the stream and snapshot URIs
// of a profile, its multicast start and stop, an I-frame on demand, the
// service's capabilities, the sensor's video source modes and the encoder
// instances the camera guarantees.

#include <exception>
#include <string>

#include "MediaOperation.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/MediaHelper.h"

using tavik::vorlan::Fault;
using tavik::vorlan::HandleSoapFault;
using tavik::vorlan::IFaultException;
using tavik::vorlan::onvif::MediaHelper;
using tavik::vorlan::onvif::OnvifSoapContext;
using tavik::vorlan::onvif::media::kMediaPermission;
using tavik::vorlan::onvif::media::kService;
using tavik::vorlan::onvif::media::Operation;
using tavik::vorlan::onvif::media::Require;
using tavik::vorlan::onvif::media::Run;

namespace {

// The most media profiles the store keeps.
constexpr int kMaximumNumberOfProfiles = 10;

template <class T>
T* Value(const OnvifSoapContext& ctx, T value) {
  T* out = static_cast<T*>(ctx.AllocInit(sizeof(T)));
  *out = value;
  return out;
}

}  // namespace

int __Media__GetStreamUri(struct soap* soap, _Media__GetStreamUri* request,
                          _Media__GetStreamUriResponse* response) {
  return Run(
      soap, Operation{"GetStreamUri", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->StreamSetup, "StreamSetup");
        Require(request->StreamSetup->Transport, "Transport");
        Require(response, Fault::kResponse);
        Require(request->ProfileToken, "ProfileToken");
        // Refused before the profile is looked up or the RTSP server asked.
        if (request->StreamSetup->Transport->Protocol == tt__TransportProtocol__TCP) {
          tavik::core::Logger::GetLogger("Media:GetStreamUri")
              ->Warning("GetStreamUri: transport protocol TCP is not supported.");
          throw Fault::Generate(Fault::InvalidStreamSetup);
        }
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        const tt__StreamSetup& setup = *request->StreamSetup;
        response->MediaUri = setup.Transport->Protocol == tt__TransportProtocol__HTTP
                                 ? helper.GetHttpUri(request->ProfileToken)
                                 : helper.GetRtspUri(request->ProfileToken,
                                                     setup.Stream == tt__StreamType__RTP_Multicast);
      });
}

int __Media__GetSnapshotUri(struct soap* soap, _Media__GetSnapshotUri* request,
                            _Media__GetSnapshotUriResponse* response) {
  return Run(
      soap, Operation{"GetSnapshotUri", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(response, Fault::kResponse);
        Require(request->ProfileToken, "ProfileToken");
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        response->MediaUri = helper.GetSnapshotUri(request->ProfileToken);
      });
}

int __Media__StartMulticastStreaming(struct soap* soap, _Media__StartMulticastStreaming* request,
                                     _Media__StartMulticastStreamingResponse*) {
  return Run(
      soap, Operation{"StartMulticastStreaming", kMediaPermission},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->ProfileToken, Fault::kRequest);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.EnableMulticastStreaming(request->ProfileToken, true);
      });
}

int __Media__StopMulticastStreaming(struct soap* soap, _Media__StopMulticastStreaming* request,
                                    _Media__StopMulticastStreamingResponse*) {
  return Run(
      soap, Operation{"StopMulticastStreaming", kMediaPermission},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->ProfileToken, Fault::kRequest);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.EnableMulticastStreaming(request->ProfileToken, false);
      });
}

int __Media__SetSynchronizationPoint(struct soap* soap, _Media__SetSynchronizationPoint* request,
                                     _Media__SetSynchronizationPointResponse*) {
  return Run(
      soap, Operation{"SetSynchronizationPoint", kMediaPermission},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->ProfileToken, "ProfileToken");
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.SetSynchronizationPoint(request->ProfileToken);
      });
}

// Constants only: no media helper, no settings read, the request unread; the
// response is tested before the context is opened.
int __Media__GetServiceCapabilities(struct soap* soap, _Media__GetServiceCapabilities*,
                                    _Media__GetServiceCapabilitiesResponse* response) {
  tavik::core::Logger* logger = nullptr;
  try {
    logger = tavik::core::Logger::GetLogger("Media:GetServiceCapabilities");
    logger->Trace("Executing soap request");
    Require(response, Fault::kResponse);
    OnvifSoapContext ctx(soap, kService);
    auto* capabilities =
        static_cast<Media__Capabilities*>(ctx.AllocInit(sizeof(Media__Capabilities)));
    capabilities->SnapshotUri = Value(ctx, true);
    capabilities->Rotation = Value(ctx, true);
    capabilities->ProfileCapabilities =
        static_cast<Media__ProfileCapabilities*>(ctx.AllocInit(sizeof(Media__ProfileCapabilities)));
    capabilities->ProfileCapabilities->MaximumNumberOfProfiles =
        Value(ctx, kMaximumNumberOfProfiles);
    auto* streaming = static_cast<Media__StreamingCapabilities*>(
        ctx.AllocInit(sizeof(Media__StreamingCapabilities)));
    streaming->RTPMulticast = Value(ctx, true);
    streaming->RTP_USCORETCP = Value(ctx, false);
    streaming->RTP_USCORERTSP_USCORETCP = Value(ctx, true);
    streaming->NonAggregateControl = Value(ctx, true);
    capabilities->StreamingCapabilities = streaming;
    response->Capabilities = capabilities;
    return 0;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

int __Media__GetVideoSourceModes(struct soap* soap, _Media__GetVideoSourceModes* request,
                                 _Media__GetVideoSourceModesResponse* response) {
  return Run(
      soap, Operation{"GetVideoSourceModes", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(response, Fault::kResponse);
        Require(request->VideoSourceToken, Fault::kRequest);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetVideoSourceModes(request->VideoSourceToken, &response->__sizeVideoSourceModes,
                                   &response->VideoSourceModes);
      });
}

int __Media__SetVideoSourceMode(struct soap* soap, _Media__SetVideoSourceMode* request,
                                _Media__SetVideoSourceModeResponse* response) {
  return Run(
      soap, Operation{"SetVideoSourceMode", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->VideoSourceToken, Fault::kRequest);
        Require(request->VideoSourceModeToken, Fault::kRequest);
        Require(response, Fault::kResponse);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.SetVideoSourceMode(request->VideoSourceToken, request->VideoSourceModeToken);
        // The sensor changes mode without a restart.
        response->Reboot = false;
      });
}

int __Media__GetGuaranteedNumberOfVideoEncoderInstances(
    struct soap* soap, _Media__GetGuaranteedNumberOfVideoEncoderInstances* request,
    _Media__GetGuaranteedNumberOfVideoEncoderInstancesResponse* response) {
  return Run(
      soap, Operation{"GetGuaranteedNumberOfVideoEncoderInstances", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->ConfigurationToken, Fault::kRequest);
        Require(response, Fault::kResponse);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        response->TotalNumber = helper.GetGuaranteedNumberOfVideoEncoderInstances(
            request->ConfigurationToken, &response->JPEG, &response->H264, &response->MPEG4);
      });
}

namespace {

#define VORLAN_MEDIA_STREAM_OP(Op) \
  { #Op, &soap_serve___Media__##Op }

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_MEDIA_STREAM_OP(GetStreamUri),
      VORLAN_MEDIA_STREAM_OP(GetSnapshotUri),
      VORLAN_MEDIA_STREAM_OP(StartMulticastStreaming),
      VORLAN_MEDIA_STREAM_OP(StopMulticastStreaming),
      VORLAN_MEDIA_STREAM_OP(SetSynchronizationPoint),
      VORLAN_MEDIA_STREAM_OP(GetServiceCapabilities),
      VORLAN_MEDIA_STREAM_OP(GetVideoSourceModes),
      VORLAN_MEDIA_STREAM_OP(SetVideoSourceMode),
      VORLAN_MEDIA_STREAM_OP(GetGuaranteedNumberOfVideoEncoderInstances),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation(kService, op.name, op.handler) && all;
  return all;
}();

#undef VORLAN_MEDIA_STREAM_OP

}  // namespace
