#include "castrel/events/SystemLogApi.h"

#include <time.h>

#include <list>

#include "VmsSoap.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/TimeStruct.h"

namespace castrel::events {
namespace {

constexpr const char* kCameraDevice = "urn:schemas-vantrel-com:device:Camera:1";
constexpr const char* kAlarmService = "urn:schemas-vantrel-com:service:AlarmControl:1";
constexpr const char* kMotionService = "urn:schemas-vantrel-com:service:MotionDetection:1";
constexpr const char* kAnalyticsService = "urn:schemas-vantrel-com:service:VideoAnalytics:1";
constexpr const char* kDiagnosticsService = "urn:schemas-vantrel-com:service:DiagnosticReporting:1";

struct LogInfo {
  const char* file_id;
  int identifier;
};

// Indexed by message id. The analytic alarms share the alarm identifiers:
// the manager tells them apart by the entry's service URN.
constexpr LogInfo kLogInfo[] = {
    {"System/MsgSystemUpnp", 0x11007934},  {"System/MsgSystemUpnp", 0x11007935},
    {"System/MsgDiagnostics", 0x330027E2}, {"System/MsgEvAlarm", 0x02004E20},
    {"System/MsgEvAlarm", 0x02004E21},     {"System/MsgEvAlarm", 0x02004E22},
    {"System/MsgEvAlarm", 0x02004E23},     {"System/MsgEvAlarm", 0x02004E20},
    {"System/MsgEvAlarm", 0x02004E21},
};

std::string UtcNow() {
  const time_t seconds = tavik::osa::TimeStruct(true).GetSeconds();
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

SystemLogApi::SystemLogApi(const std::string& device_url, const UpnpRootDevice* root)
    : logger_(tavik::core::Logger::GetLogger("SystemLogApi")), root_(root) {
  if (!device_url.empty()) {
    const auto slash = device_url.rfind('/');
    control_url_ = (slash == std::string::npos ? device_url : device_url.substr(0, slash)) +
                   "/control/SystemLog-1";
  }
  logger_->Debug("sysLogCtrlUrl = %s", control_url_.c_str());
  tavik::osa::MutexAutoLock lock(&root_->GetLock());
  const UpnpDevice& device = root_->GetRootDevice();
  udn_ = device.UDN;
  model_name_ = device.modelName;
}

std::vector<SystemLogApi::Entry> SystemLogApi::BuildEntries(MessageId id) const {
  std::vector<Entry> entries;
  tavik::osa::MutexAutoLock lock(&root_->GetLock());
  switch (id) {
    case kSystemUpnpAlive:
    case kSystemUpnpByeBye: {
      std::list<const UpnpDevice*> devices;
      root_->GetDeviceList(devices);
      for (const UpnpDevice* device : devices) {
        entries.push_back({device->UDN, device->deviceType, "", {model_name_}});
      }
      break;
    }
    case kVideoLoss: {
      const UpnpDevice* camera = root_->GetDevice(kCameraDevice);
      if (camera == nullptr) {
        logger_->Debug("No Camera device found, not sending DiagnosticReporting message");
        break;
      }
      entries.push_back({camera->UDN,
                         kCameraDevice,
                         kDiagnosticsService,
                         {model_name_, camera->friendlyName, camera->UDN}});
      break;
    }
    case kAlarmActive:
    case kAlarmClear:
    case kMotionAlarmActive:
    case kMotionAlarmClear:
    case kAnalyticAlarmActive:
    case kAnalyticAlarmClear: {
      const char* service = kAlarmService;
      if (id == kAlarmActive || id == kAlarmClear) {
        logger_->Debug("LogAlarm(%d)", static_cast<int>(id));
      } else if (id == kMotionAlarmActive || id == kMotionAlarmClear) {
        logger_->Debug("LogMotionAlarm(%d)", static_cast<int>(id));
        service = kMotionService;
      } else {
        logger_->Debug("LogAnalyticAlarm(%d)", static_cast<int>(id));
        service = kAnalyticsService;
      }
      const UpnpDevice* camera = root_->GetDevice(kCameraDevice);
      if (camera == nullptr) {
        logger_->Debug("No Camera device found, not sending Alarm message");
        break;
      }
      entries.push_back({camera->UDN, kCameraDevice, service, {}});
      break;
    }
  }
  return entries;
}

void SystemLogApi::SendLog(MessageId id) const {
  if (control_url_.empty()) {
    logger_->Information("Didn't find SystemLog Device");
    return;
  }
  // Built under the model's lock, sent without it: a slow manager must not
  // hold up search answers and description requests.
  for (const Entry& entry : BuildEntries(id)) {
    SendSystemLog(id, entry.device_udn, entry.device_urn,
                  entry.service_urn.empty() ? nullptr : entry.service_urn.c_str(), entry.params);
  }
}

void SystemLogApi::SendSystemLog(MessageId id, const std::string& device_udn,
                                 const std::string& device_urn, const char* service_urn,
                                 const std::vector<std::string>& params) const {
  const int index = static_cast<int>(id);
  if (index < 0 || index >= static_cast<int>(std::size(kLogInfo))) {
    throw tavik::osa::Exception("s_logInfo missing MessageId %d", index);
  }
  const LogInfo& info = kLogInfo[index];

  Vms::SystemLogProxy proxy;
  vms::PrepareContext(proxy.soap);
  vms::EvHeader header(vms::EvHeader::kSystemLog, udn_);
  header.Attach(proxy.soap);

  Vms::SystemLog__LogType request;
  std::string service;
  Vms::SystemLog__Params param_list;
  request.logEntry.time = UtcNow();
  request.logEntry.deviceUDN = device_udn;
  request.logEntry.deviceURN = device_urn;
  if (service_urn != nullptr) {
    service = service_urn;
    request.logEntry.serviceURN = &service;
  }
  request.logEntry.logMessage.fileId = info.file_id;
  request.logEntry.logMessage.identifier = info.identifier;
  if (!params.empty()) {
    param_list.param = params;
    request.logEntry.logMessage.params = &param_list;
  }
  logger_->Debug("SystemLog { fileId: %s, identifier: 0x%02x, deviceUDN: %s, deviceURN: %s }",
                 info.file_id, static_cast<unsigned>(info.identifier), device_udn.c_str(),
                 device_urn.c_str());
  Vms::SystemLog__LogResponseType response;
  if (proxy.Log(control_url_.c_str(), nullptr, &request, response) != SOAP_OK) {
    logger_->Error("SystemLog:Log call failed: %s", vms::FaultText(proxy.soap).c_str());
  }
}

void SystemLogApi::SendSystemLog(MessageId id, const std::string& device_udn,
                                 const std::string& device_urn, const char* service_urn) const {
  SendSystemLog(id, device_udn, device_urn, service_urn, std::vector<std::string>{});
}

void SystemLogApi::SendSystemLog(MessageId id, const std::string& device_udn,
                                 const std::string& device_urn, const char* service_urn,
                                 const std::string& param) const {
  SendSystemLog(id, device_udn, device_urn, service_urn, std::vector<std::string>{param});
}

void SystemLogApi::SendSystemLog(MessageId id, const std::string& device_udn,
                                 const std::string& device_urn, const char* service_urn,
                                 const std::string& param1, const std::string& param2,
                                 const std::string& param3) const {
  SendSystemLog(id, device_udn, device_urn, service_urn,
                std::vector<std::string>{param1, param2, param3});
}

}  // namespace castrel::events
