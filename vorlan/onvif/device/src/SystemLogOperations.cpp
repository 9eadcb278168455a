// The device's diagnostic data: the system log and the support information,
// both the archive of the diagnostic report script sent as an MTOM
// attachment, and the addresses announced for fetching them by HTTP (which
// nothing of the web service serves).

#include <unistd.h>

#include <exception>
#include <new>
#include <set>
#include <string>

#include "Attachment.h"
#include "DeviceOperation.h"
#include "soapH.h"
#include "tavik/osa/Process.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {
namespace {

const char* const kMaintenancePermission = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";
const char* const kArchive = "/tmp/bugreport.tgz";
// The script is found on PATH; the shell writes its standard output.
const char* const kReportCommand = "bugreport.sh > /tmp/bugreport.tgz";
const std::set<std::string> kAttachmentNamespaces = {"Device", "xop", "xmime5"};

template <class T>
T* New(const SoapContext& context) {
  auto* out = static_cast<T*>(context.AllocInit(sizeof(T)));
  if (out == nullptr)
    throw std::bad_alloc();
  return out;
}

// Removes the archive however the request ends: a failed run or read never
// leaves it for the next one.
class ArchiveRemoval {
 public:
  ArchiveRemoval() = default;
  ~ArchiveRemoval() { unlink(kArchive); }
  ArchiveRemoval(const ArchiveRemoval&) = delete;
  ArchiveRemoval& operator=(const ArchiveRemoval&) = delete;
};

tt__AttachmentData* DiagnosticArchive(const SoapContext& context, const core::Logger* logger) {
  ArchiveRemoval removal;
  try {
    osa::Process(kReportCommand).Run();
  } catch (const std::exception& e) {
    logger->Error("%s: %s", kReportCommand, e.what());
    throw Fault::Generate(Fault::ActionFailed);
  }
  tt__AttachmentData* archive = ReadAttachment(context, logger, kArchive);
  ReplyWithAttachments(context.getSoap());
  return archive;
}

const core::Logger* LoggerOf(const char* name) {
  return core::Logger::GetLogger(std::string("Device:") + name);
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetSystemLog(struct soap* soap,
                                                 struct _Device__GetSystemLog* request,
                                                 struct _Device__GetSystemLogResponse* response) {
  return RunDeviceOperation(soap, "GetSystemLog", [&] {
    OnvifSoapContext context(soap, kAttachmentNamespaces, kMaintenancePermission);
    RequireRequest(request);
    RequireResponse(response);
    if (request->LogType == tt__SystemLogType__Access)
      throw Fault::Generate(Fault::AccessLogUnavailable);
    auto* log = New<tt__SystemLog>(context);
    log->Binary = DiagnosticArchive(context, LoggerOf("GetSystemLog"));
    response->SystemLog = log;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetSystemSupportInformation(
    struct soap* soap, struct _Device__GetSystemSupportInformation*,
    struct _Device__GetSystemSupportInformationResponse* response) {
  return RunDeviceOperation(soap, "GetSystemSupportInformation", [&] {
    OnvifSoapContext context(soap, kAttachmentNamespaces, kMaintenancePermission);
    RequireResponse(response);
    auto* information = New<tt__SupportInformation>(context);
    information->Binary = DiagnosticArchive(context, LoggerOf("GetSystemSupportInformation"));
    response->SupportInformation = information;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetSystemUris(struct soap* soap, struct _Device__GetSystemUris*,
                                                  struct _Device__GetSystemUrisResponse* response) {
  return RunDeviceOperation(soap, "GetSystemUris", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    const std::string base = context.getSchemeAndHost();
    auto* list = New<tt__SystemLogUriList>(context);
    list->SystemLog = New<tt__SystemLogUri>(context);
    list->__sizeSystemLog = 1;
    list->SystemLog->Type = tt__SystemLogType__System;
    list->SystemLog->Uri = context.new_string(base + "/onvif/systemlog/get");
    response->SystemLogUris = list;
    response->SupportInfoUri = context.new_string(base + "/onvif/supportlog/get");
    response->SystemBackupUri = context.new_string(base + "/onvif/backup/get");
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetSystemLog", &soap_serve___Device__GetSystemLog) &&
    RegisterSoapOperation("Device", "GetSystemSupportInformation",
                          &soap_serve___Device__GetSystemSupportInformation) &&
    RegisterSoapOperation("Device", "GetSystemUris", &soap_serve___Device__GetSystemUris);
}  // namespace
