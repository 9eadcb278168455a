// The media service's OSD, audio output and audio decoder operations. The
// camera offers none of them here: once an operation's records are there it
// refuses, and no element of the request is read nor any reply written. Only
// the operations that would add, remove or change ask for the media
// permission, and only among the audio ones: an OSD change refuses even a
// viewer with the not-supported fault.

#include "MediaOperation.h"
#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"

using tavik::vorlan::Fault;
using tavik::vorlan::onvif::media::kMediaPermission;

namespace {

constexpr auto kNotSupported = Fault::ActionNotImplemented;
constexpr auto kOutput = Fault::AudioOutputNotSupported;
constexpr auto kDecoder = Fault::AudioDecodingNotSupported;

}  // namespace

VORLAN_MEDIA_REFUSED(GetOSDs, nullptr, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(GetOSD, nullptr, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(GetOSDOptions, nullptr, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(SetOSD, nullptr, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(CreateOSD, nullptr, kRequest, kNotSupported)
VORLAN_MEDIA_REFUSED(DeleteOSD, nullptr, kRequest, kNotSupported)

VORLAN_MEDIA_REFUSED(GetAudioOutputs, nullptr, kResponse, kOutput)
VORLAN_MEDIA_REFUSED(AddAudioOutputConfiguration, kMediaPermission, kRequest, kOutput)
VORLAN_MEDIA_REFUSED(RemoveAudioOutputConfiguration, kMediaPermission, kRequest, kOutput)
VORLAN_MEDIA_REFUSED(AddAudioDecoderConfiguration, kMediaPermission, kRequest, kDecoder)
VORLAN_MEDIA_REFUSED(RemoveAudioDecoderConfiguration, kMediaPermission, kRequest, kDecoder)
VORLAN_MEDIA_REFUSED(GetAudioOutputConfigurations, nullptr, kResponse, kOutput)
VORLAN_MEDIA_REFUSED(GetAudioDecoderConfigurations, nullptr, kResponse, kDecoder)
VORLAN_MEDIA_REFUSED(GetAudioOutputConfiguration, nullptr, kBoth, kOutput)
VORLAN_MEDIA_REFUSED(GetAudioDecoderConfiguration, nullptr, kBoth, kDecoder)
VORLAN_MEDIA_REFUSED(GetCompatibleAudioOutputConfigurations, nullptr, kBoth, kOutput)
VORLAN_MEDIA_REFUSED(GetCompatibleAudioDecoderConfigurations, nullptr, kBoth, kDecoder)
VORLAN_MEDIA_REFUSED(SetAudioOutputConfiguration, kMediaPermission, kRequest, kOutput)
VORLAN_MEDIA_REFUSED(SetAudioDecoderConfiguration, kMediaPermission, kRequest, kDecoder)
VORLAN_MEDIA_REFUSED(GetAudioOutputConfigurationOptions, nullptr, kBoth, kOutput)
VORLAN_MEDIA_REFUSED(GetAudioDecoderConfigurationOptions, nullptr, kBoth, kDecoder)

namespace {

#define VORLAN_MEDIA_OP(Op) \
  { #Op, &soap_serve___Media__##Op }

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      VORLAN_MEDIA_OP(GetOSDs),
      VORLAN_MEDIA_OP(GetOSD),
      VORLAN_MEDIA_OP(GetOSDOptions),
      VORLAN_MEDIA_OP(SetOSD),
      VORLAN_MEDIA_OP(CreateOSD),
      VORLAN_MEDIA_OP(DeleteOSD),
      VORLAN_MEDIA_OP(GetAudioOutputs),
      VORLAN_MEDIA_OP(AddAudioOutputConfiguration),
      VORLAN_MEDIA_OP(RemoveAudioOutputConfiguration),
      VORLAN_MEDIA_OP(AddAudioDecoderConfiguration),
      VORLAN_MEDIA_OP(RemoveAudioDecoderConfiguration),
      VORLAN_MEDIA_OP(GetAudioOutputConfigurations),
      VORLAN_MEDIA_OP(GetAudioDecoderConfigurations),
      VORLAN_MEDIA_OP(GetAudioOutputConfiguration),
      VORLAN_MEDIA_OP(GetAudioDecoderConfiguration),
      VORLAN_MEDIA_OP(GetCompatibleAudioOutputConfigurations),
      VORLAN_MEDIA_OP(GetCompatibleAudioDecoderConfigurations),
      VORLAN_MEDIA_OP(SetAudioOutputConfiguration),
      VORLAN_MEDIA_OP(SetAudioDecoderConfiguration),
      VORLAN_MEDIA_OP(GetAudioOutputConfigurationOptions),
      VORLAN_MEDIA_OP(GetAudioDecoderConfigurationOptions),
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("Media", op.name, op.handler) && all;
  return all;
}();

}  // namespace
