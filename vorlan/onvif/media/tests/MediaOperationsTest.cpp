// The media service's operations called in-process with absent request and
// response records, which the generated reader never passes: one row per
// operation with the parts it tests in order and, for an operation that
// refuses whatever it is asked, its refusal. What needs the camera (the
// answers to complete requests, permissions, element checks) is tested
// through the front web server by hosts/vorlan-host/tests/media_operations_test.py.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace {

using tavik::vorlan::SoapData;
using tavik::vorlan::VorlanEnv;

// One operation called as the SOAP dispatcher would, on a request of its own.
class Call {
 public:
  Call() : soap_(soap_new()) {
    soap_->version = 2;
    SoapData(soap_).SaveHttps(false);
  }
  ~Call() {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  soap* get() { return soap_; }
  // The fault's code, subcodes and reason, "none" without fault.
  std::string Fault() const {
    if (soap_->fault == nullptr || soap_->fault->SOAP_ENV__Code == nullptr)
      return "none";
    const SOAP_ENV__Code* code = soap_->fault->SOAP_ENV__Code;
    std::string out = code->SOAP_ENV__Value != nullptr ? code->SOAP_ENV__Value : "";
    for (const SOAP_ENV__Code* sub = code->SOAP_ENV__Subcode; sub != nullptr;
         sub = sub->SOAP_ENV__Subcode)
      out += std::string(" ") + (sub->SOAP_ENV__Value != nullptr ? sub->SOAP_ENV__Value : "");
    const SOAP_ENV__Reason* reason = soap_->fault->SOAP_ENV__Reason;
    if (reason != nullptr && reason->SOAP_ENV__Text != nullptr)
      out += std::string(": ") + reason->SOAP_ENV__Text;
    return out;
  }

 private:
  soap* soap_;
};

// A part an operation tests: its request record, its response record, or an
// element of the request (absent from an empty request) with its subcode.
struct Check {
  enum Part { kRequest, kResponse, kElement } part;
  const char* subcode;
};

const Check kReq{Check::kRequest, "ter:request"};
const Check kResp{Check::kResponse, "ter:response"};
Check Element(const char* subcode) {
  return {Check::kElement, subcode};
}

// Calls `op` with an empty request and response record, either left out.
using Invoke = std::function<int(soap*, bool withRequest, bool withResponse)>;
template <class Request, class Response>
Invoke Calls(int (*op)(soap*, Request*, Response*)) {
  return [op](soap* s, bool withRequest, bool withResponse) {
    Request request{};
    Response response{};
    return op(s, withRequest ? &request : nullptr, withResponse ? &response : nullptr);
  };
}

const std::string kTag = "SOAP-ENV:Sender ter:Tag ";
const std::string kNoTag = ": No Tag";
const std::string kNotSupported =
    "SOAP-ENV:Receiver ter:ActionNotSupported: Optional Action Not Implemented";
const std::string kOutput =
    "SOAP-ENV:Receiver ter:ActionNotSupported ter:AudioOutputNotSupported: "
    "Audio Output is not supported.";
const std::string kDecoder =
    "SOAP-ENV:Receiver ter:ActionNotSupported ter:AudioDecodingNotSupported: "
    "Audio Decoding is not supported.";

struct Row {
  const char* name;
  Invoke call;
  std::vector<Check> checks;  // in the order of testing
  std::string refusal = {};   // empty: the answer needs the camera
};

#define MEDIA_ROW(Op, ...)                  \
  Row {                                     \
#Op, Calls(&__Media__##Op), __VA_ARGS__ \
  }

// The maker's media extension beside the media service.
#define VXM_ROW(Op, ...)                         \
  Row {                                          \
    "vxm:" #Op, Calls(&__vxm__##Op), __VA_ARGS__ \
  }

// Every media operation built so far. Later operations add their rows.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Sources and profiles.
      MEDIA_ROW(GetVideoSources, {kResp}),
      MEDIA_ROW(GetAudioSources, {kResp}),
      MEDIA_ROW(CreateProfile, {kReq, Element("Name"), kResp}),
      MEDIA_ROW(GetProfile, {kReq, kResp, Element("ter:request")}),
      MEDIA_ROW(GetProfiles, {kResp}),
      MEDIA_ROW(DeleteProfile, {kReq}),
      MEDIA_ROW(AddVideoSourceConfiguration, {kReq}),
      MEDIA_ROW(AddVideoEncoderConfiguration, {kReq}),
      MEDIA_ROW(AddAudioSourceConfiguration, {kReq}),
      MEDIA_ROW(AddAudioEncoderConfiguration, {kReq}),
      MEDIA_ROW(AddPTZConfiguration, {kReq}),
      MEDIA_ROW(RemoveVideoSourceConfiguration, {kReq}),
      MEDIA_ROW(RemoveVideoEncoderConfiguration, {kReq}),
      MEDIA_ROW(RemoveAudioSourceConfiguration, {kReq}),
      MEDIA_ROW(RemoveAudioEncoderConfiguration, {kReq}),
      MEDIA_ROW(RemovePTZConfiguration, {kReq}),
      MEDIA_ROW(AddVideoAnalyticsConfiguration, {kReq}, kNotSupported),
      MEDIA_ROW(RemoveVideoAnalyticsConfiguration, {kReq}, kNotSupported),
      MEDIA_ROW(AddMetadataConfiguration, {kReq}, kNotSupported),
      MEDIA_ROW(RemoveMetadataConfiguration, {kReq}, kNotSupported),
      // Configurations and their options.
      MEDIA_ROW(GetVideoSourceConfigurations, {kResp}),
      MEDIA_ROW(GetVideoEncoderConfigurations, {kResp}),
      MEDIA_ROW(GetAudioSourceConfigurations, {kResp}),
      MEDIA_ROW(GetAudioEncoderConfigurations, {kResp}),
      MEDIA_ROW(GetVideoAnalyticsConfigurations, {kResp}, kNotSupported),
      MEDIA_ROW(GetMetadataConfigurations, {kResp}),
      MEDIA_ROW(GetVideoSourceConfiguration, {kReq, kResp}),
      MEDIA_ROW(GetAudioSourceConfiguration, {kReq, kResp, Element("ter:request")}),
      MEDIA_ROW(GetVideoEncoderConfiguration, {kReq, kResp, Element("ter:request")}),
      MEDIA_ROW(GetAudioEncoderConfiguration, {kReq, kResp, Element("ter:request")}),
      MEDIA_ROW(GetVideoAnalyticsConfiguration, {kReq, kResp}, kNotSupported),
      MEDIA_ROW(GetMetadataConfiguration, {kReq, kResp}, kNotSupported),
      MEDIA_ROW(GetCompatibleVideoEncoderConfigurations, {kResp}),
      MEDIA_ROW(GetCompatibleVideoSourceConfigurations, {kResp}),
      MEDIA_ROW(GetCompatibleAudioEncoderConfigurations, {kResp}),
      MEDIA_ROW(GetCompatibleAudioSourceConfigurations, {kResp}),
      MEDIA_ROW(GetCompatibleVideoAnalyticsConfigurations, {kReq, kResp}, kNotSupported),
      MEDIA_ROW(GetCompatibleMetadataConfigurations, {kReq, kResp}, kNotSupported),
      MEDIA_ROW(SetVideoSourceConfiguration, {kReq}),
      MEDIA_ROW(SetAudioSourceConfiguration, {kReq}),
      MEDIA_ROW(SetVideoEncoderConfiguration, {kReq, Element("Configuration")}),
      MEDIA_ROW(SetAudioEncoderConfiguration, {kReq, Element("Configuration")}),
      MEDIA_ROW(SetVideoAnalyticsConfiguration, {kReq}, kNotSupported),
      MEDIA_ROW(SetMetadataConfiguration, {kReq}, kNotSupported),
      MEDIA_ROW(GetVideoSourceConfigurationOptions, {kReq, kResp}),
      MEDIA_ROW(GetAudioSourceConfigurationOptions, {kReq, kResp}),
      MEDIA_ROW(GetVideoEncoderConfigurationOptions, {kReq, kResp}),
      MEDIA_ROW(GetAudioEncoderConfigurationOptions, {kReq, kResp}),
      MEDIA_ROW(GetMetadataConfigurationOptions, {kReq, kResp}, kNotSupported),
      // OSDs.
      MEDIA_ROW(GetOSDs, {kReq}, kNotSupported),
      MEDIA_ROW(GetOSD, {kReq}, kNotSupported),
      MEDIA_ROW(GetOSDOptions, {kReq}, kNotSupported),
      MEDIA_ROW(SetOSD, {kReq}, kNotSupported),
      MEDIA_ROW(CreateOSD, {kReq}, kNotSupported),
      MEDIA_ROW(DeleteOSD, {kReq}, kNotSupported),
      // Audio outputs and decoders.
      MEDIA_ROW(GetAudioOutputs, {kResp}, kOutput),
      MEDIA_ROW(AddAudioOutputConfiguration, {kReq}, kOutput),
      MEDIA_ROW(RemoveAudioOutputConfiguration, {kReq}, kOutput),
      MEDIA_ROW(AddAudioDecoderConfiguration, {kReq}, kDecoder),
      MEDIA_ROW(RemoveAudioDecoderConfiguration, {kReq}, kDecoder),
      MEDIA_ROW(GetAudioOutputConfigurations, {kResp}, kOutput),
      MEDIA_ROW(GetAudioDecoderConfigurations, {kResp}, kDecoder),
      MEDIA_ROW(GetAudioOutputConfiguration, {kReq, kResp}, kOutput),
      MEDIA_ROW(GetAudioDecoderConfiguration, {kReq, kResp}, kDecoder),
      MEDIA_ROW(GetCompatibleAudioOutputConfigurations, {kReq, kResp}, kOutput),
      MEDIA_ROW(GetCompatibleAudioDecoderConfigurations, {kReq, kResp}, kDecoder),
      MEDIA_ROW(SetAudioOutputConfiguration, {kReq}, kOutput),
      MEDIA_ROW(SetAudioDecoderConfiguration, {kReq}, kDecoder),
      MEDIA_ROW(GetAudioOutputConfigurationOptions, {kReq, kResp}, kOutput),
      MEDIA_ROW(GetAudioDecoderConfigurationOptions, {kReq, kResp}, kDecoder),
      // Stream URIs, multicast, synchronization points, capabilities, source
      // modes and encoder instances.
      MEDIA_ROW(GetStreamUri, {kReq, Element("StreamSetup"), Element("Transport"), kResp,
                               Element("ProfileToken")}),
      MEDIA_ROW(GetSnapshotUri, {kReq, kResp, Element("ProfileToken")}),
      MEDIA_ROW(StartMulticastStreaming, {kReq, Element("ter:request")}),
      MEDIA_ROW(StopMulticastStreaming, {kReq, Element("ter:request")}),
      MEDIA_ROW(SetSynchronizationPoint, {kReq, Element("ProfileToken")}),
      MEDIA_ROW(GetServiceCapabilities, {kResp}),
      MEDIA_ROW(GetVideoSourceModes, {kReq, kResp, Element("ter:request")}),
      MEDIA_ROW(SetVideoSourceMode, {kReq, Element("ter:request"), Element("ter:request"), kResp}),
      MEDIA_ROW(GetGuaranteedNumberOfVideoEncoderInstances, {kReq, Element("ter:request"), kResp}),
      // The extension; a missing configuration token of the single read is
      // an unknown configuration, which needs the camera.
      VXM_ROW(GetVideoEncoderConfigurations, {kResp}),
      VXM_ROW(GetVideoEncoderConfiguration, {kReq, kResp}),
      VXM_ROW(SetVideoEncoderConfiguration, {kReq, Element("Configuration")}),
  };
  return rows;
}

// The first of the row's checks that fails on an empty request (its
// elements absent), or nullptr when all pass.
const Check* FirstFailing(const Row& row, bool withRequest, bool withResponse) {
  for (const Check& check : row.checks) {
    if ((check.part == Check::kRequest && !withRequest) ||
        (check.part == Check::kResponse && !withResponse) || check.part == Check::kElement)
      return &check;
  }
  return nullptr;
}

TEST(MediaOperationsTest, EachAbsentRecordGivesItsSubcodeInTheRowsOrder) {
  // No settings server: nothing here gets as far as reading a setting.
  VorlanEnv env(tavik::core::IniFile(), nullptr);
  for (const Row& row : Rows()) {
    for (bool withRequest : {false, true}) {
      for (bool withResponse : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (withRequest ? " with" : " without") + " request," +
                     (withResponse ? " with" : " without") + " response");
        const Check* failing = FirstFailing(row, withRequest, withResponse);
        if (failing == nullptr && row.refusal.empty())
          continue;  // the answer needs the camera
        Call call;
        EXPECT_NE(row.call(call.get(), withRequest, withResponse), 0);
        EXPECT_EQ(call.Fault(),
                  failing != nullptr ? kTag + failing->subcode + kNoTag : row.refusal);
      }
    }
  }
}

}  // namespace
