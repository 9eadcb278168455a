#include "castrel/events/DeviceRegistryApi.h"

#include <stdexcept>

#include "VmsSoap.h"
#include "castrel/events/CastrelEventsEnv.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/Exception.h"

namespace castrel::events {
namespace {

constexpr const char* kRegistryPath = "/control/DeviceRegistry-1";
constexpr const char* kDescUrlAttribute = "SYS_UpnpDevDescUrl";
constexpr const char* kSystemLogDevice = "urn:schemas-vantrel-com:device:SystemLogDevice:1";
constexpr const char* kSysCfgQuery[] = {"SYS_CFG_NtpAddr", "SYS_CFG_TzInfo", "SYS_CFG_UPnPRenewal",
                                        "SYS_CFG_UPnPStartup"};

}  // namespace

DeviceRegistryApi::DeviceRegistryApi()
    : logger_(tavik::core::Logger::GetLogger("DeviceRegistryApi")) {}

DeviceRegistryApi::~DeviceRegistryApi() = default;

void DeviceRegistryApi::SetSystemManagerUrl(const std::string& url, bool forced) {
  tavik::inet::Url parsed(url);
  parsed.SetPath(kRegistryPath);
  const std::string text = parsed.ToString();
  if (text == registry_url_ && forced == forced_) {
    return;
  }
  registry_url_ = text;
  forced_ = forced;
  system_log_url_.clear();
  logger_->Information("Talking to SystemManger__DeviceRegistry service at %s", text.c_str());
}

std::string DeviceRegistryApi::TryGetDeviceUrl(const std::string& device_type) const {
  if (registry_url_.empty()) {
    return "";
  }
  Vms::DeviceRegistryProxy proxy;
  vms::PrepareContext(proxy.soap);
  vms::EvHeader header(vms::EvHeader::kDeviceRegistry, ucn_);
  header.Attach(proxy.soap);

  Vms::_DeviceRegistry__GetDevices request;
  request.upnpDvcQuery.upnpStates.upnpState = 2;
  request.upnpDvcQuery.attrQueryStrs.item.resize(1);
  request.upnpDvcQuery.attrQueryStrs.item[0].str = kDescUrlAttribute;
  request.upnpDvcQuery.dvcTypeQueryStrs.item.resize(1);
  request.upnpDvcQuery.dvcTypeQueryStrs.item[0].str = device_type;
  request.pageReq.dontKnow.emplace_back();
  Vms::_DeviceRegistry__GetDevicesResponse response;
  if (proxy.GetDevices(registry_url_.c_str(), nullptr, &request, response) != SOAP_OK) {
    logger_->Warning("__DeviceRegistry__GetDevices(): SOAP error: %s",
                     vms::FaultText(proxy.soap).c_str());
    return "";
  }
  if (response.page == nullptr || response.page->item == nullptr ||
      response.page->item->attrs == nullptr) {
    return "";
  }
  for (const auto& item : response.page->item->attrs->item) {
    if (item.name != nullptr && *item.name == kDescUrlAttribute) {
      return item.value != nullptr ? *item.value : "";
    }
  }
  return "";
}

std::string DeviceRegistryApi::TryGetSystemLogUrl() const {
  if (!system_log_url_.empty() || registry_url_.empty()) {
    return system_log_url_;
  }
  system_log_url_ = TryGetDeviceUrl(kSystemLogDevice);
  if (!system_log_url_.empty() && forced_) {
    // A forced manager may report its system log device under an address
    // the camera cannot reach: talk to it where the registry is.
    logger_->Trace("Translating sysLogDevUrl from: %s", system_log_url_.c_str());
    try {
      tavik::inet::Url log_url(system_log_url_);
      const tavik::inet::Url registry(registry_url_);
      log_url.SetHost(registry.GetHost());
      system_log_url_ = log_url.ToString();
    } catch (const std::invalid_argument&) {
    }
    logger_->Trace("                           to: %s", system_log_url_.c_str());
  }
  return system_log_url_;
}

int DeviceRegistryApi::SendDeviceAlive2(int flags, int renewal_timeout,
                                        std::map<std::string, std::string>& sys_cfg) const {
  if (registry_url_.empty()) {
    return 1;
  }
  logger_->Information(
      "Sending DeviceAlive2 to sm at %s (flags = 0x%x, renewalTimeout = %d seconds)",
      registry_url_.c_str(), static_cast<unsigned>(flags), renewal_timeout);
  Vms::DeviceRegistryProxy proxy;
  vms::PrepareContext(proxy.soap);
  vms::EvHeader header(vms::EvHeader::kDeviceRegistry, ucn_);
  header.Attach(proxy.soap);

  Vms::_DeviceRegistry__DeviceAlive2 request;
  request.renewal.flags = flags;
  request.renewal.udn = ucn_;
  request.renewal.devDescUrl = CastrelEventsEnv::GetDeviceUrl();
  logger_->Debug("sending deviceDescUrl as %s", request.renewal.devDescUrl.c_str());
  request.renewal.timeout = renewal_timeout;
  for (const char* name : kSysCfgQuery) {
    request.renewal.sysCfgQuery.item.emplace_back();
    request.renewal.sysCfgQuery.item.back().str = name;
  }
  Vms::_DeviceRegistry__DeviceAlive2Response response;
  if (proxy.DeviceAlive2(registry_url_.c_str(), nullptr, &request, response) != SOAP_OK) {
    const std::string fault = vms::FaultText(proxy.soap);
    logger_->Warning("__DeviceRegistry__DeviceAlive2(): SOAP error: %s", fault.c_str());
    throw tavik::osa::Exception("__DeviceRegistry__DeviceAlive2(): SOAP error: %s", fault.c_str());
  }
  if (response.page != nullptr) {
    // The first of repeated names wins.
    std::map<std::string, std::string> page;
    for (const auto& item : response.page->item) {
      if (item.name != nullptr) {
        page.emplace(*item.name, item.value != nullptr ? *item.value : "");
      }
    }
    for (auto& [name, value] : page) {
      sys_cfg[name] = value;
    }
  }
  return response.eResult;
}

void DeviceRegistryApi::SendDeviceByeBye() const {
  if (registry_url_.empty()) {
    return;
  }
  Vms::DeviceRegistryProxy proxy;
  vms::PrepareContext(proxy.soap);
  vms::EvHeader header(vms::EvHeader::kDeviceRegistry, ucn_);
  header.Attach(proxy.soap);
  Vms::_DeviceRegistry__DeviceByeBye request;
  request.deviceUdn = ucn_;
  Vms::_DeviceRegistry__DeviceByeByeResponse response;
  if (proxy.DeviceByeBye(registry_url_.c_str(), nullptr, &request, response) != SOAP_OK) {
    logger_->Warning("__DeviceRegistry__DeviceByeBye(): SOAP error: %s",
                     vms::FaultText(proxy.soap).c_str());
  }
}

void DeviceRegistryApi::SendSystemLogMsg(const UpnpRootDevice& root,
                                         SystemLogApi::MessageId id) const {
  const std::string url = TryGetSystemLogUrl();
  if (url.empty()) {
    logger_->Information("Didn't find SystemLog Device");
    return;
  }
  SystemLogApi(url, &root).SendLog(id);
}

}  // namespace castrel::events
