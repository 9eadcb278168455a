#pragma once

// The course every media service operation shares: the logger "Media:" +
// operation with its trace line, the request context with the operation's
// permission (refused before anything of the request is tested), the tests
// of the request's parts in the operation's order, a media helper on the
// context for the work, the reply's float format where the operation asks
// for it, and every exception turned into the reply's fault. The maker's
// media extension runs the same course as "vm:" + operation.

#include <exception>
#include <string>
#include <type_traits>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/MediaHelper.h"

namespace tavik::vorlan::onvif::media {

constexpr const char* kService = "Media";
constexpr const char* kMediaPermission = "{ab71abef-6bae-40c7-ac38-3e44b368d00c}";
constexpr const char* kPtzPermission = "{8df9502b-e1fe-4207-9780-636ca26d4737}";
// Two significant digits for every float of a profile reply.
constexpr const char* kFloatFormat = "%.2G";

// One operation's row: its name, its permission (null: none), whether the
// reply's floats take kFloatFormat, whether the steps are logged at debug
// level, and the service: the reply's namespace and its loggers' prefix (the
// maker's extension replies as "vxm" and logs as "vm").
struct Operation {
  const char* name;
  const char* permission;
  bool shortFloats = false;
  bool debugSteps = false;
  const char* service = kService;
  const char* loggerPrefix = kService;
};

// The missing-element fault for the part named `subcode` when it is absent.
template <class T>
void Require(const T* part, const char* subcode) {
  if (part == nullptr)
    throw ClientFaultException("No Tag", "ter:Tag", subcode);
}

// The refusal of an operation the camera does not offer (Fault::Generate type).
inline auto Refuse(Fault::FaultType type) {
  return [type](OnvifSoapContext&) { throw Fault::Generate(type); };
}

// Runs one operation: `check()` tests the request's parts in order,
// `work(helper, ctx)` does the operation's work. A `work(ctx)` that needs no
// helper (an operation that only refuses) runs without one, so it reads no
// settings.
template <class Check, class Work>
int Run(struct soap* soap, const Operation& op, Check&& check, Work&& work) {
  core::Logger* logger = nullptr;
  try {
    logger = core::Logger::GetLogger(std::string(op.loggerPrefix) + ":" + op.name);
  } catch (...) {
    return HandleSoapFault(soap, nullptr).Execute();
  }
  logger->Trace("Executing soap request");
  try {
    if (op.debugSteps)
      logger->Debug("Before OnvifSoapContext creation");
    OnvifSoapContext ctx = op.permission != nullptr
                               ? OnvifSoapContext(soap, op.service, op.permission)
                               : OnvifSoapContext(soap, op.service);
    if (op.debugSteps)
      logger->Debug("Created OnvifSoapContext");
    check();
    if (op.debugSteps)
      logger->Debug("Response is not null");
    if constexpr (std::is_invocable_v<Work, OnvifSoapContext&>) {
      work(ctx);
    } else {
      MediaHelper helper(&ctx);
      work(helper, ctx);
    }
    if (op.shortFloats)
      soap->float_format = soap_strdup(soap, kFloatFormat);
    return 0;
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

// The records an operation that only refuses tests, in this order: the
// request, the response, or the request and then the response.
enum class Tested { kRequest, kResponse, kBoth };

// An operation the camera does not offer: the fault `refusal` once the
// tested records are there.
inline int RunRefused(struct soap* soap, const Operation& op, Tested tested, const void* request,
                      const void* response, Fault::FaultType refusal) {
  return Run(
      soap, op,
      [&] {
        if (tested != Tested::kResponse)
          Require(request, Fault::kRequest);
        if (tested != Tested::kRequest)
          Require(response, Fault::kResponse);
      },
      Refuse(refusal));
}

}  // namespace tavik::vorlan::onvif::media

// The operation function of a refused operation of the media service.
#define VORLAN_MEDIA_REFUSED(Op, Permission, TestedRecords, Refusal)                              \
  int __Media__##Op(struct soap* soap, _Media__##Op* request, _Media__##Op##Response* response) { \
    return tavik::vorlan::onvif::media::RunRefused(                                               \
        soap, tavik::vorlan::onvif::media::Operation{#Op, Permission},                            \
        tavik::vorlan::onvif::media::Tested::TestedRecords, request, response, Refusal);          \
  }
