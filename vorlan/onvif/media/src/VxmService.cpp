// The maker's media extension service beside the media service: the DSCP,
// largest RTP packet, H.264 rate-control mode and frame signing of the two
// video encoder configurations ("0" the primary stream, "1" the secondary).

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

constexpr const char* kNamespace = "vxm";
constexpr const char* kLoggerPrefix = "vm";

Operation VxmOperation(const char* name, const char* permission) {
  return Operation{name, permission, false, false, kNamespace, kLoggerPrefix};
}

}  // namespace

int __vxm__GetVideoEncoderConfigurations(struct soap* soap, _vxm__GetVideoEncoderConfigurations*,
                                         _vxm__GetVideoEncoderConfigurationsResponse* response) {
  return Run(
      soap, VxmOperation("GetVideoEncoderConfigurations", nullptr),
      [&] { Require(response, Fault::kResponse); },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.GetVideoEncoderConfigurations(response->__sizeConfigurations,
                                             response->Configurations);
      });
}

int __vxm__GetVideoEncoderConfiguration(struct soap* soap,
                                        _vxm__GetVideoEncoderConfiguration* request,
                                        _vxm__GetVideoEncoderConfigurationResponse* response) {
  return Run(
      soap, VxmOperation("GetVideoEncoderConfiguration", nullptr),
      [&] {
        Require(request, Fault::kRequest);
        Require(response, Fault::kResponse);
        // A missing token is an unknown configuration, not a missing tag.
        if (request->ConfigurationToken == nullptr)
          throw Fault::Generate(Fault::NoConfig);
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        response->Configuration = nullptr;
        helper.GetVideoEncoderConfiguration(request->ConfigurationToken, response->Configuration,
                                            true);
      });
}

int __vxm__SetVideoEncoderConfiguration(struct soap* soap,
                                        _vxm__SetVideoEncoderConfiguration* request,
                                        _vxm__SetVideoEncoderConfigurationResponse*) {
  return Run(
      soap, VxmOperation("SetVideoEncoderConfiguration", kMediaPermission),
      [&] {
        Require(request, Fault::kRequest);
        Require(request->Configuration, "Configuration");
      },
      [&](MediaHelper& helper, OnvifSoapContext&) {
        helper.SetVideoEncoderConfiguration(*request->Configuration);
      });
}

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  const struct {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  } kOperations[] = {
      {"GetVideoEncoderConfigurations", &soap_serve___vxm__GetVideoEncoderConfigurations},
      {"GetVideoEncoderConfiguration", &soap_serve___vxm__GetVideoEncoderConfiguration},
      {"SetVideoEncoderConfiguration", &soap_serve___vxm__SetVideoEncoderConfiguration},
  };
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation(kNamespace, op.name, op.handler) && all;
  return all;
}();

}  // namespace
