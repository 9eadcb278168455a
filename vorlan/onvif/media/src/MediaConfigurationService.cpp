// The ONVIF media service's configuration operations: the lists, single
// configurations, compatible configurations, changes and options of the
// video source, video encoder, audio source and audio encoder
// configurations. Video analytics configurations are not offered; the
// metadata configurations are an empty list and otherwise not offered.
//
// Each operation is one row of the shared runner: its permission, the parts
// it tests in order, and its work. The tokens and configurations go to the
// media helper as they came; a Set request's ForcePersistence and a
// GetCompatible request's profile are never read, and a Set writes no reply.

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
using tavik::vorlan::onvif::media::Operation;
using tavik::vorlan::onvif::media::Require;
using tavik::vorlan::onvif::media::Run;

namespace {

// An absent optional token reaches the helper as the empty text.
std::string Text(const char* token) {
  return token != nullptr ? token : "";
}

}  // namespace

// The lists, and the compatible lists that answer the same whatever profile
// the request names.
#define VORLAN_MEDIA_LIST(Op, Call)                                                       \
  int __Media__##Op(struct soap* soap, _Media__##Op*, _Media__##Op##Response* response) { \
    return Run(                                                                           \
        soap, Operation{#Op, nullptr}, [&] { Require(response, Fault::kResponse); },      \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                     \
          helper.Call(&response->__sizeConfigurations, &response->Configurations);        \
        });                                                                               \
  }

VORLAN_MEDIA_LIST(GetVideoSourceConfigurations, GetVideoSourceConfigurations)
VORLAN_MEDIA_LIST(GetAudioSourceConfigurations, GetAudioSourceConfigurations)
VORLAN_MEDIA_LIST(GetAudioEncoderConfigurations, GetAudioEncoderConfigurations)
VORLAN_MEDIA_LIST(GetMetadataConfigurations, GetMetadataConfigurations)
VORLAN_MEDIA_LIST(GetCompatibleVideoSourceConfigurations, GetVideoSourceConfigurations)
VORLAN_MEDIA_LIST(GetCompatibleAudioSourceConfigurations, GetAudioSourceConfigurations)
VORLAN_MEDIA_LIST(GetCompatibleAudioEncoderConfigurations, GetAudioEncoderConfigurations)

// The video encoder list takes its count and array by reference.
#define VORLAN_MEDIA_ENCODER_LIST(Op)                                                     \
  int __Media__##Op(struct soap* soap, _Media__##Op*, _Media__##Op##Response* response) { \
    return Run(                                                                           \
        soap, Operation{#Op, nullptr}, [&] { Require(response, Fault::kResponse); },      \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                     \
          helper.GetVideoEncoderConfigurations(response->__sizeConfigurations,            \
                                               response->Configurations);                 \
        });                                                                               \
  }

VORLAN_MEDIA_ENCODER_LIST(GetVideoEncoderConfigurations)
VORLAN_MEDIA_ENCODER_LIST(GetCompatibleVideoEncoderConfigurations)

// The video source configuration passes an absent token as the empty text,
// which the helper refuses as naming no configuration.
int __Media__GetVideoSourceConfiguration(struct soap* soap,
                                         _Media__GetVideoSourceConfiguration* request,
                                         _Media__GetVideoSourceConfigurationResponse* response) {
  return Run(
      soap, Operation{"GetVideoSourceConfiguration", nullptr},
      [&] {
        Require(request, Fault::kRequest);
        Require(response, Fault::kResponse);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetVideoSourceConfiguration(Text(request->ConfigurationToken),
                                           &response->Configuration, true);
      });
}

// The other single configurations require the token; its absence gives the
// subcode of a missing request.
#define VORLAN_MEDIA_SINGLE(Op)                                                                   \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response* response) { \
    return Run(                                                                                   \
        soap, Operation{#Op, nullptr},                                                            \
        [&] {                                                                                     \
          Require(request, Fault::kRequest);                                                      \
          Require(response, Fault::kResponse);                                                    \
          Require(request->ConfigurationToken, Fault::kRequest);                                  \
        },                                                                                        \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                             \
          helper.Op(request->ConfigurationToken, &response->Configuration, true);                 \
        });                                                                                       \
  }

VORLAN_MEDIA_SINGLE(GetAudioSourceConfiguration)
VORLAN_MEDIA_SINGLE(GetVideoEncoderConfiguration)
VORLAN_MEDIA_SINGLE(GetAudioEncoderConfiguration)

// The source configurations hand the Configuration on present or absent (the
// helper refuses an absent one as naming no configuration).
#define VORLAN_MEDIA_SET_SOURCE(Op)                                                          \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response*) {     \
    return Run(                                                                              \
        soap, Operation{#Op, kMediaPermission}, [&] { Require(request, Fault::kRequest); },  \
        [&](MediaHelper& helper, OnvifSoapContext&) { helper.Op(request->Configuration); }); \
  }

VORLAN_MEDIA_SET_SOURCE(SetVideoSourceConfiguration)
VORLAN_MEDIA_SET_SOURCE(SetAudioSourceConfiguration)

// The encoder configurations require the Configuration element.
#define VORLAN_MEDIA_SET_ENCODER(Op)                                                          \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response*) {      \
    return Run(                                                                               \
        soap, Operation{#Op, kMediaPermission},                                               \
        [&] {                                                                                 \
          Require(request, Fault::kRequest);                                                  \
          Require(request->Configuration, "Configuration");                                   \
        },                                                                                    \
        [&](MediaHelper& helper, OnvifSoapContext&) { helper.Op(*request->Configuration); }); \
  }

VORLAN_MEDIA_SET_ENCODER(SetVideoEncoderConfiguration)
VORLAN_MEDIA_SET_ENCODER(SetAudioEncoderConfiguration)

// The options: the source options take the profile first, the encoder
// options the configuration first.
#define VORLAN_MEDIA_OPTIONS(Op, First, Second)                                                   \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response* response) { \
    return Run(                                                                                   \
        soap, Operation{#Op, nullptr},                                                            \
        [&] {                                                                                     \
          Require(request, Fault::kRequest);                                                      \
          Require(response, Fault::kResponse);                                                    \
        },                                                                                        \
        [&](MediaHelper& helper, OnvifSoapContext&) {                                             \
          response->Options = helper.Op(Text(request->First), Text(request->Second));             \
        });                                                                                       \
  }

VORLAN_MEDIA_OPTIONS(GetVideoSourceConfigurationOptions, ProfileToken, ConfigurationToken)
VORLAN_MEDIA_OPTIONS(GetAudioSourceConfigurationOptions, ProfileToken, ConfigurationToken)
VORLAN_MEDIA_OPTIONS(GetVideoEncoderConfigurationOptions, ConfigurationToken, ProfileToken)
VORLAN_MEDIA_OPTIONS(GetAudioEncoderConfigurationOptions, ConfigurationToken, ProfileToken)

// Not offered: the not-supported fault once the row's records are there.
constexpr auto kNotSupported = Fault::ActionNotImplemented;

VORLAN_MEDIA_REFUSED(GetVideoAnalyticsConfigurations, nullptr, kResponse, kNotSupported)
VORLAN_MEDIA_REFUSED(GetVideoAnalyticsConfiguration, nullptr, kBoth, kNotSupported)
VORLAN_MEDIA_REFUSED(GetMetadataConfiguration, nullptr, kBoth, kNotSupported)
VORLAN_MEDIA_REFUSED(GetCompatibleVideoAnalyticsConfigurations, nullptr, kBoth, kNotSupported)
VORLAN_MEDIA_REFUSED(GetCompatibleMetadataConfigurations, nullptr, kBoth, kNotSupported)
VORLAN_MEDIA_REFUSED(SetVideoAnalyticsConfiguration, kMediaPermission, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(SetMetadataConfiguration, kMediaPermission, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(GetMetadataConfigurationOptions, nullptr, kBoth, kNotSupported)

namespace {

#define VORLAN_MEDIA_OP(Op) \
  { #Op, &soap_serve___Media__##Op }

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_MEDIA_OP(GetVideoSourceConfigurations),
      VORLAN_MEDIA_OP(GetVideoEncoderConfigurations),
      VORLAN_MEDIA_OP(GetAudioSourceConfigurations),
      VORLAN_MEDIA_OP(GetAudioEncoderConfigurations),
      VORLAN_MEDIA_OP(GetVideoAnalyticsConfigurations),
      VORLAN_MEDIA_OP(GetMetadataConfigurations),
      VORLAN_MEDIA_OP(GetVideoSourceConfiguration),
      VORLAN_MEDIA_OP(GetAudioSourceConfiguration),
      VORLAN_MEDIA_OP(GetVideoEncoderConfiguration),
      VORLAN_MEDIA_OP(GetAudioEncoderConfiguration),
      VORLAN_MEDIA_OP(GetVideoAnalyticsConfiguration),
      VORLAN_MEDIA_OP(GetMetadataConfiguration),
      VORLAN_MEDIA_OP(GetCompatibleVideoEncoderConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleVideoSourceConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleAudioEncoderConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleAudioSourceConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleVideoAnalyticsConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleMetadataConfigurations),
      VORLAN_MEDIA_OP(SetVideoSourceConfiguration),
      VORLAN_MEDIA_OP(SetAudioSourceConfiguration),
      VORLAN_MEDIA_OP(SetVideoEncoderConfiguration),
      VORLAN_MEDIA_OP(SetAudioEncoderConfiguration),
      VORLAN_MEDIA_OP(SetVideoAnalyticsConfiguration),
      VORLAN_MEDIA_OP(SetMetadataConfiguration),
      VORLAN_MEDIA_OP(GetVideoSourceConfigurationOptions),
      VORLAN_MEDIA_OP(GetAudioSourceConfigurationOptions),
      VORLAN_MEDIA_OP(GetVideoEncoderConfigurationOptions),
      VORLAN_MEDIA_OP(GetAudioEncoderConfigurationOptions),
      VORLAN_MEDIA_OP(GetMetadataConfigurationOptions),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("Media", op.name, op.handler) && all;
  return all;
}();

}  // namespace
