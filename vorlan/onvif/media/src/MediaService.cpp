// The ONVIF media service's profile operations: the video and audio sources,
// and creating, reading, changing and deleting media profiles with their
// configurations. The video analytics and metadata configurations of a
// profile are not supported.

#include <string>

#include "MediaOperation.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/MediaHelper.h"

using tavik::vorlan::Fault;
using tavik::vorlan::onvif::MediaHelper;
using tavik::vorlan::onvif::OnvifSoapContext;
using tavik::vorlan::onvif::media::kMediaPermission;
using tavik::vorlan::onvif::media::kPtzPermission;
using tavik::vorlan::onvif::media::Operation;
using tavik::vorlan::onvif::media::Require;
using tavik::vorlan::onvif::media::Run;

namespace {

// An absent token that is not tested is taken as the empty text.
std::string Text(const char* token) {
  return token != nullptr ? token : "";
}

}  // namespace

int __Media__GetVideoSources(struct soap* soap, _Media__GetVideoSources*,
                             _Media__GetVideoSourcesResponse* response) {
  return Run(
      soap, Operation{"GetVideoSources", nullptr}, [&] { Require(response, Fault::kResponse); },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetVideoSources(&response->__sizeVideoSources, &response->VideoSources);
      });
}

int __Media__GetAudioSources(struct soap* soap, _Media__GetAudioSources*,
                             _Media__GetAudioSourcesResponse* response) {
  return Run(
      soap, Operation{"GetAudioSources", nullptr}, [&] { Require(response, Fault::kResponse); },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetAudioSources(&response->__sizeAudioSources, &response->AudioSources);
      });
}

int __Media__CreateProfile(struct soap* soap, _Media__CreateProfile* request,
                           _Media__CreateProfileResponse* response) {
  return Run(
      soap, Operation{"CreateProfile", kMediaPermission, true},
      [&] {
        Require(request, Fault::kRequest);
        Require(request->Name, "Name");
        Require(response, Fault::kResponse);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.CreateMediaProfile(Text(request->Token), request->Name, &response->Profile);
      });
}

int __Media__GetProfile(struct soap* soap, _Media__GetProfile* request,
                        _Media__GetProfileResponse* response) {
  return Run(
      soap, Operation{"GetProfile", nullptr, true},
      [&] {
        Require(request, Fault::kRequest);
        Require(response, Fault::kResponse);
        // The subcode of a missing request, as the operation always gave.
        Require(request->ProfileToken, Fault::kRequest);
      },
      [&](MediaHelper& helper, OnvifSoapContext& ctx) {
        response->Profile = static_cast<tt__Profile*>(ctx.AllocInit(sizeof(tt__Profile)));
        helper.GetMediaProfile(request->ProfileToken, response->Profile);
      });
}

int __Media__GetProfiles(struct soap* soap, _Media__GetProfiles*,
                         _Media__GetProfilesResponse* response) {
  return Run(
      soap, Operation{"GetProfiles", nullptr, true, true},
      [&] { Require(response, Fault::kResponse); },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetMediaProfiles(&response->__sizeProfiles, &response->Profiles);
      });
}

int __Media__DeleteProfile(struct soap* soap, _Media__DeleteProfile* request,
                           _Media__DeleteProfileResponse*) {
  return Run(
      soap, Operation{"DeleteProfile", kMediaPermission},
      [&] { Require(request, Fault::kRequest); },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.DeleteMediaProfile(Text(request->ProfileToken));
      });
}

// The Add operations hand the profile and configuration tokens to the
// store (through the helper), the Remove operations the profile token.
#define VORLAN_MEDIA_ADD(Op, Permission, Call)                                           \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response*) { \
    return Run(                                                                          \
        soap, Operation{#Op, Permission}, [&] { Require(request, Fault::kRequest); },    \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                    \
          helper.Call(Text(request->ProfileToken), Text(request->ConfigurationToken));   \
        });                                                                              \
  }

#define VORLAN_MEDIA_REMOVE(Op, Permission, Call)                                        \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response*) { \
    return Run(                                                                          \
        soap, Operation{#Op, Permission}, [&] { Require(request, Fault::kRequest); },    \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                    \
          helper.Call(Text(request->ProfileToken));                                      \
        });                                                                              \
  }

// Not supported with a request present, whatever its tokens.
#define VORLAN_MEDIA_NOT_SUPPORTED(Op)                                                      \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response*) {    \
    return Run(                                                                             \
        soap, Operation{#Op, kMediaPermission}, [&] { Require(request, Fault::kRequest); }, \
        [&](MediaHelper&, OnvifSoapContext&) {                                              \
          throw Fault::Generate(Fault::ActionNotImplemented);                               \
        });                                                                                 \
  }

VORLAN_MEDIA_ADD(AddVideoSourceConfiguration, kMediaPermission, AddVideoSourceConfiguration)
VORLAN_MEDIA_ADD(AddVideoEncoderConfiguration, kMediaPermission, AddVideoEncoderConfiguration)
VORLAN_MEDIA_ADD(AddAudioSourceConfiguration, kMediaPermission, AddAudioSourceConfiguration)
VORLAN_MEDIA_ADD(AddAudioEncoderConfiguration, kMediaPermission, AddAudioEncoderConfiguration)
VORLAN_MEDIA_ADD(AddPTZConfiguration, kPtzPermission, AddPtzConfiguration)
VORLAN_MEDIA_REMOVE(RemoveVideoSourceConfiguration, kMediaPermission,
                    RemoveVideoSourceConfiguration)
VORLAN_MEDIA_REMOVE(RemoveVideoEncoderConfiguration, kMediaPermission,
                    RemoveVideoEncoderConfiguration)
VORLAN_MEDIA_REMOVE(RemoveAudioSourceConfiguration, kMediaPermission,
                    RemoveAudioSourceConfiguration)
VORLAN_MEDIA_REMOVE(RemoveAudioEncoderConfiguration, kMediaPermission,
                    RemoveAudioEncoderConfiguration)
VORLAN_MEDIA_REMOVE(RemovePTZConfiguration, kPtzPermission, RemovePtzConfiguration)
VORLAN_MEDIA_NOT_SUPPORTED(AddVideoAnalyticsConfiguration)
VORLAN_MEDIA_NOT_SUPPORTED(RemoveVideoAnalyticsConfiguration)
VORLAN_MEDIA_NOT_SUPPORTED(AddMetadataConfiguration)
VORLAN_MEDIA_NOT_SUPPORTED(RemoveMetadataConfiguration)

namespace {

#define VORLAN_MEDIA_OP(Op) \
  { #Op, &soap_serve___Media__##Op }

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_MEDIA_OP(GetVideoSources),
      VORLAN_MEDIA_OP(GetAudioSources),
      VORLAN_MEDIA_OP(CreateProfile),
      VORLAN_MEDIA_OP(GetProfile),
      VORLAN_MEDIA_OP(GetProfiles),
      VORLAN_MEDIA_OP(DeleteProfile),
      VORLAN_MEDIA_OP(AddVideoSourceConfiguration),
      VORLAN_MEDIA_OP(AddVideoEncoderConfiguration),
      VORLAN_MEDIA_OP(AddAudioSourceConfiguration),
      VORLAN_MEDIA_OP(AddAudioEncoderConfiguration),
      VORLAN_MEDIA_OP(AddPTZConfiguration),
      VORLAN_MEDIA_OP(RemoveVideoSourceConfiguration),
      VORLAN_MEDIA_OP(RemoveVideoEncoderConfiguration),
      VORLAN_MEDIA_OP(RemoveAudioSourceConfiguration),
      VORLAN_MEDIA_OP(RemoveAudioEncoderConfiguration),
      VORLAN_MEDIA_OP(RemovePTZConfiguration),
      VORLAN_MEDIA_OP(AddVideoAnalyticsConfiguration),
      VORLAN_MEDIA_OP(RemoveVideoAnalyticsConfiguration),
      VORLAN_MEDIA_OP(AddMetadataConfiguration),
      VORLAN_MEDIA_OP(RemoveMetadataConfiguration),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("Media", op.name, op.handler) && all;
  return all;
}();

}  // namespace
