// The configuration backup: the maintenance scripts "checkpoint.sh" and
// "restore.sh" (found on PATH) make and apply the backup file in the working
// folder; these operations only move its bytes between the working file and
// an MTOM attachment and map the scripts' failures to faults. The file is
// opaque here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <string>

#include "Attachment.h"
#include "DeviceOperation.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/imp/RestartImp.h"

namespace tavik::vorlan::onvif {
namespace {

const char* const kMaintenancePermission = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";
const char* const kWorkingFolder = "/tmp/backup";
const char* const kWorkingName = "backupfile";
const std::set<std::string> kAttachmentNamespaces = {"Device", "xop", "xmime5"};
// The process runner's text for a script that ended with a non-zero status.
const char* const kFailureStatus = "Process exited with failure status";

std::string WorkingFile() {
  return std::string(kWorkingFolder) + "/" + kWorkingName;
}

template <class T>
T* New(const SoapContext& context) {
  auto* out = static_cast<T*>(context.AllocInit(sizeof(T)));
  if (out == nullptr)
    throw std::bad_alloc();
  return out;
}

[[noreturn]] void ActionFailed(const core::Logger* logger, const std::string& what, int error) {
  logger->Error("%s%s%s", what.c_str(), error ? ": " : "", error ? std::strerror(error) : "");
  throw Fault::Generate(Fault::ActionFailed);
}

// Each folder of the working path from the root down, made with mode 0755
// where missing; each must be a folder.
void MakeWorkingFolder(const core::Logger* logger) {
  const std::string path = kWorkingFolder;
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string prefix = at == std::string::npos ? path : path.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      ActionFailed(logger, "Can't make " + prefix, errno);
    struct stat status {};
    if (stat(prefix.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      ActionFailed(logger, "Not a folder: " + prefix, 0);
    if (at == std::string::npos)
      break;
  }
}

// The attachment's bytes as the working file; a failed write leaves no
// file. A backup holds the camera's settings, secrets among them, and the
// file stays in a shared folder: only its owner may read it, also when an
// older file was there.
void WriteWorkingFile(const core::Logger* logger, const unsigned char* bytes, int size) {
  const std::string path = WorkingFile();
  // A link put in the file's place is never followed.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    ActionFailed(logger, "Can't open " + path, errno);
  int done = 0;
  int error = fchmod(fd, 0600) == 0 ? 0 : errno;
  while (error == 0 && done < size) {
    const ssize_t n = write(fd, bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<int>(n);
  }
  if (close(fd) != 0 && error == 0)
    error = errno;
  if (error != 0) {
    unlink(path.c_str());
    ActionFailed(logger, "Can't write " + path, error);
  }
}

const core::Logger* LoggerOf(const char* name) {
  return core::Logger::GetLogger(std::string("Device:") + name);
}

}  // namespace
}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetSystemBackup(struct soap* soap, struct _Device__GetSystemBackup*,
                          struct _Device__GetSystemBackupResponse* response) {
  return RunDeviceOperation(soap, "GetSystemBackup", [&] {
    const tavik::core::Logger* logger = LoggerOf("GetSystemBackup");
    OnvifSoapContext context(soap, kAttachmentNamespaces, kMaintenancePermission);
    RequireResponse(response);
    // An old file must never pass for the new backup.
    const std::string path = WorkingFile();
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      ActionFailed(logger, "Can't remove " + path, errno);
    try {
      tavik::osa::Process("checkpoint.sh").AddArgument(kWorkingName).Run();
    } catch (const std::exception& e) {
      ActionFailed(logger, std::string("checkpoint.sh: ") + e.what(), 0);
    }
    tt__AttachmentData* data = ReadAttachment(context, logger, path);

    tavik::core::IniFile ini;
    context.getTavikSettingsClient()->GetSettings("Device/ReadOnly", ini);
    const std::string name = ini.GetValueOrDefault("Device/ReadOnly", "ModelName") + "-" +
                             ini.GetValueOrDefault("Device/ReadOnly", "MacAddress") + "-backup";
    auto* file = New<tt__BackupFile>(context);
    file->Name = context.new_string(name);
    file->Data = data;
    response->__sizeBackupFiles = 1;
    response->BackupFiles = file;
    ReplyWithAttachments(soap);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__RestoreSystem(struct soap* soap,
                                                  struct _Device__RestoreSystem* request,
                                                  struct _Device__RestoreSystemResponse*) {
  return RunDeviceOperation(soap, "RestoreSystem", [&] {
    const tavik::core::Logger* logger = LoggerOf("RestoreSystem");
    OnvifSoapContext context(soap, "Device", kMaintenancePermission);
    RequireRequest(request);
    if (request->__sizeBackupFiles != 1)
      throw Fault::Generate(Fault::InvalidBackupFile);
    RequireElement(request->BackupFiles, "BackupFiles");
    const tt__AttachmentData* data = request->BackupFiles[0].Data;
    RequireElement(data, "Data");
    if (data->xop__Include.__ptr == nullptr || data->xop__Include.__size < 1)
      throw Fault::Generate(Fault::InvalidBackupFile);

    MakeWorkingFolder(logger);
    WriteWorkingFile(logger, data->xop__Include.__ptr, data->xop__Include.__size);
    try {
      tavik::osa::Process("restore.sh").AddArgument(kWorkingName).Run();
    } catch (const tavik::osa::Exception& e) {
      logger->Error("restore.sh: %s", e.what());
      if (std::strcmp(e.what(), kFailureStatus) == 0)
        throw Fault::Generate(Fault::InvalidBackupFile);
      throw Fault::Generate(Fault::ActionFailed);
    }
    try {
      imp::RestartImp::SummonFrom(context.getEnv()).RequestRestart();
    } catch (const std::exception& e) {
      ActionFailed(logger, std::string("Restart request: ") + e.what(), 0);
    }
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__StartSystemRestore(struct soap* soap, struct _Device__StartSystemRestore*,
                             struct _Device__StartSystemRestoreResponse* response) {
  return RunDeviceOperation(soap, "StartSystemRestore", [&] {
    OnvifSoapContext context(soap, "Device", kMaintenancePermission);
    RequireResponse(response);
    response->UploadUri = context.new_string(context.getSchemeAndHost() + "/onvif/backup/post");
    response->ExpectedDownTime = context.new_string("PT10M");
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetSystemBackup", &soap_serve___Device__GetSystemBackup) &&
    RegisterSoapOperation("Device", "RestoreSystem", &soap_serve___Device__RestoreSystem) &&
    RegisterSoapOperation("Device", "StartSystemRestore", &soap_serve___Device__StartSystemRestore);
}  // namespace
