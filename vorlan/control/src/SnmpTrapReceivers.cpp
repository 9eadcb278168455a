// The SnmpConfiguration service's trap and inform receivers of SNMPv2c and
// SNMPv3: one settings group per receiver, named by its GUID; an SNMPv3
// receiver's security settings in the sub-group "/SnmpAuth".
#include <string>

#include "SnmpCommand.h"
#include "SnmpConfigurationCommon.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan::snmp {

namespace {

constexpr std::size_t kMaxAddress = 253;
constexpr unsigned kMaxTimeout = 5;
constexpr unsigned kMaxRetries = 5;
constexpr int kDefaultTimeout = 1;
constexpr int kDefaultRetries = 2;

// The checks and keys both versions share: receiver address, notification
// type, time-out and retries (compared unsigned, so negative ones fail).
void SetDelivery(core::IniFile::Group& group, const char* address, const char* type, int timeout,
                 int retries) {
  ValidateText("receiverAddress", kMaxAddress, address);
  const std::string notification = NormalizeNotificationType(type);
  if (static_cast<unsigned>(timeout) > kMaxTimeout)
    throw ClientFaultException("invalid timeout");
  if (static_cast<unsigned>(retries) > kMaxRetries)
    throw ClientFaultException("invalid retries");
  group["ReceiverAddress"] = address;
  group["NotificationType"] = notification;
  group["Timeout.sec"] = std::to_string(timeout);
  group["Retries"] = std::to_string(retries);
}

// The receiver's group and its sub-groups; "<group> is undefined" without a
// receiver address.
core::IniFile FetchReceiver(const settings::TavikSettingsClient& settings,
                            const std::string& group) {
  core::IniFile ini;
  settings.GetSettings(settings::GroupNameCollection{group + "*"}, ini);
  if (ini.GetValueOrDefault(group, "ReceiverAddress").empty())
    throw ClientFaultException(group + " is undefined");
  return ini;
}

std::string ValueOr(const core::IniFile& ini, const std::string& group, const std::string& key,
                    const std::string& fallback) {
  const std::string& value = ini.GetValueOrDefault(group, key);
  return value.empty() ? fallback : value;
}

class SnmpConfigurationSetV2TrapCommand
    : public SnmpCommand<SnmpConfiguration__SetV2Trap, SnmpConfiguration__SetV2TrapResponse> {
 public:
  SnmpConfigurationSetV2TrapCommand(struct soap* soap, SnmpConfiguration__SetV2Trap* request,
                                    SnmpConfiguration__SetV2TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:SetV2Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    const SnmpConfiguration__V2Trap* trap = request_->trap;
    if (trap == nullptr)
      ThrowMissing("trap");
    ValidateText("trapCommunityString", kMaxName, trap->trapCommunityString);
    auto& settings = Settings(context);
    guid_ = DecideGuid(settings, kV2ReceiverPrefix, nullptr, nullptr, trap->guid);
    group_ = kV2ReceiverPrefix + guid_;
    auto& group = ini_[group_];
    SetDelivery(group, trap->receiverAddress, trap->notificationType, trap->timeout, trap->retries);
    group["TrapCommunityString"] = trap->trapCommunityString;
    settings.MergeSettings(ini_);
    if (response_ != nullptr)
      response_->guid = context.new_string(guid_);
    return SOAP_OK;
  }

 private:
  std::string guid_;
  std::string group_;
  core::IniFile ini_;
};

class SnmpConfigurationGetV2TrapCommand
    : public SnmpCommand<SnmpConfiguration__GetV2Trap, SnmpConfiguration__GetV2TrapResponse> {
 public:
  SnmpConfigurationGetV2TrapCommand(struct soap* soap, SnmpConfiguration__GetV2Trap* request,
                                    SnmpConfiguration__GetV2TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV2Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    if (response_ == nullptr)
      ThrowMissing("response");
    auto& settings = Settings(context);
    const std::string guid = NamedGuid(settings, kV2ReceiverPrefix, request_->guid);
    const std::string group = kV2ReceiverPrefix + guid;
    const core::IniFile ini = FetchReceiver(settings, group);
    auto* trap = soap_new_SnmpConfiguration__V2Trap(soap);
    if (trap == nullptr)
      throw std::bad_alloc();
    trap->guid = context.new_string(guid);
    trap->trapCommunityString =
        context.new_string(ini.GetValueOrDefault(group, "TrapCommunityString"));
    trap->receiverAddress = context.new_string(ini.GetValueOrDefault(group, "ReceiverAddress"));
    trap->notificationType = context.new_string(ValueOr(ini, group, "NotificationType", "trap"));
    trap->timeout = ini.GetIntOrDefault(group, "Timeout.sec", kDefaultTimeout);
    trap->retries = ini.GetIntOrDefault(group, "Retries", kDefaultRetries);
    response_->trap = trap;
    return SOAP_OK;
  }
};

class SnmpConfigurationRemoveV2TrapCommand
    : public SnmpCommand<SnmpConfiguration__RemoveV2Trap, SnmpConfiguration__RemoveV2TrapResponse> {
 public:
  SnmpConfigurationRemoveV2TrapCommand(struct soap* soap, SnmpConfiguration__RemoveV2Trap* request,
                                       SnmpConfiguration__RemoveV2TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:RemoveV2Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    auto& settings = Settings(context);
    const std::string group =
        kV2ReceiverPrefix + NamedGuid(settings, kV2ReceiverPrefix, request_->guid);
    settings.OverwriteSettings(settings::GroupNameCollection{group + "*"}, core::IniFile());
    return SOAP_OK;
  }
};

class SnmpConfigurationGetV2TrapListCommand
    : public SnmpCommand<SnmpConfiguration__GetV2TrapList,
                         SnmpConfiguration__GetV2TrapListResponse> {
 public:
  SnmpConfigurationGetV2TrapListCommand(struct soap* soap,
                                        SnmpConfiguration__GetV2TrapList* request,
                                        SnmpConfiguration__GetV2TrapListResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV2TrapList", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      ThrowMissing("response");
    response_->guidList = GetGuidList(context, kV2ReceiverPrefix);
    return SOAP_OK;
  }
};

class SnmpConfigurationSetV3TrapCommand
    : public SnmpCommand<SnmpConfiguration__SetV3Trap, SnmpConfiguration__SetV3TrapResponse> {
 public:
  SnmpConfigurationSetV3TrapCommand(struct soap* soap, SnmpConfiguration__SetV3Trap* request,
                                    SnmpConfiguration__SetV3TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:SetV3Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    const SnmpConfiguration__V3Trap* trap = request_->trap;
    if (trap == nullptr)
      ThrowMissing("trap");
    const SnmpConfiguration__SnmpAuth* auth = trap->auth;
    if (auth == nullptr)
      ThrowMissing("auth");
    const std::string engine_id = trap->remoteEngineId ? trap->remoteEngineId : "";
    if (!engine_id.empty())
      ValidateText("remoteEngineId", kMaxName, engine_id.c_str());
    auto& settings = Settings(context);
    guid_ = DecideGuid(settings, kV3ReceiverPrefix, nullptr, nullptr, trap->guid);
    group_ = kV3ReceiverPrefix + guid_;
    auto& group = ini_[group_];
    SetDelivery(group, trap->receiverAddress, trap->notificationType, trap->timeout, trap->retries);
    group["RemoteEngineId"] = engine_id;

    const std::string auth_group = group_ + kAuthSuffix;
    const std::string username = auth->username ? auth->username : "";
    authentication_ = {"NONE", ""};
    privacy_ = {"NONE", ""};
    if (!username.empty()) {
      if (username.size() > kMaxName)
        throw ClientFaultException("username too long");
      authentication_ =
          ResolveMethodAndPassword(auth->authentication, settings, auth_group, "Authentication");
      if (!(authentication_.method == "NONE" && auth->privacy && auth->privacy->type &&
            std::string(auth->privacy->type) == "UNCHANGED")) {
        privacy_ = ResolveMethodAndPassword(auth->privacy, settings, auth_group, "Privacy");
      }
    }
    auto& credentials = ini_[auth_group];
    credentials["SecurityType"] = GetSecurityType(authentication_.method, privacy_.method);
    credentials["Username"] = username;
    credentials["AuthenticationMethod"] = authentication_.method;
    credentials["AuthenticationPassword"] = authentication_.password;
    credentials["PrivacyMethod"] = privacy_.method;
    credentials["PrivacyPassword"] = privacy_.password;
    settings.MergeSettings(ini_);
    if (response_ != nullptr)
      response_->guid = context.new_string(guid_);
    return SOAP_OK;
  }

 private:
  std::string guid_;
  std::string group_;
  MethodAndPassword authentication_;
  MethodAndPassword privacy_;
  core::IniFile ini_;
};

class SnmpConfigurationGetV3TrapCommand
    : public SnmpCommand<SnmpConfiguration__GetV3Trap, SnmpConfiguration__GetV3TrapResponse> {
 public:
  SnmpConfigurationGetV3TrapCommand(struct soap* soap, SnmpConfiguration__GetV3Trap* request,
                                    SnmpConfiguration__GetV3TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV3Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    if (response_ == nullptr)
      ThrowMissing("response");
    auto& settings = Settings(context);
    const std::string guid = NamedGuid(settings, kV3ReceiverPrefix, request_->guid);
    const std::string group = kV3ReceiverPrefix + guid;
    const std::string auth_group = group + kAuthSuffix;
    const core::IniFile ini = FetchReceiver(settings, group);
    auto* trap = soap_new_SnmpConfiguration__V3Trap(soap);
    auto* auth = soap_new_SnmpConfiguration__SnmpAuth(soap);
    auto* authentication = soap_new_SnmpConfiguration__Password(soap);
    auto* privacy = soap_new_SnmpConfiguration__Password(soap);
    if (trap == nullptr || auth == nullptr || authentication == nullptr || privacy == nullptr)
      throw std::bad_alloc();
    trap->guid = context.new_string(guid);
    trap->receiverAddress = context.new_string(ini.GetValueOrDefault(group, "ReceiverAddress"));
    trap->remoteEngineId = context.new_string(ini.GetValueOrDefault(group, "RemoteEngineId"));
    trap->notificationType = context.new_string(ValueOr(ini, group, "NotificationType", "trap"));
    trap->timeout = ini.GetIntOrDefault(group, "Timeout.sec", kDefaultTimeout);
    trap->retries = ini.GetIntOrDefault(group, "Retries", kDefaultRetries);
    auth->username = context.new_string(ini.GetValueOrDefault(auth_group, "Username"));
    authentication->type =
        context.new_string(ValueOr(ini, auth_group, "AuthenticationMethod", "NONE"));
    privacy->type = context.new_string(ValueOr(ini, auth_group, "PrivacyMethod", "NONE"));
    auth->authentication = authentication;
    auth->privacy = privacy;
    trap->auth = auth;
    response_->trap = trap;
    return SOAP_OK;
  }
};

class SnmpConfigurationRemoveV3TrapCommand
    : public SnmpCommand<SnmpConfiguration__RemoveV3Trap, SnmpConfiguration__RemoveV3TrapResponse> {
 public:
  SnmpConfigurationRemoveV3TrapCommand(struct soap* soap, SnmpConfiguration__RemoveV3Trap* request,
                                       SnmpConfiguration__RemoveV3TrapResponse* response)
      : SnmpCommand("SnmpConfiguration:RemoveV3Trap", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    auto& settings = Settings(context);
    const std::string group =
        kV3ReceiverPrefix + NamedGuid(settings, kV3ReceiverPrefix, request_->guid);
    // The pattern takes the "/SnmpAuth" sub-group too.
    settings.OverwriteSettings(settings::GroupNameCollection{group + "*"}, core::IniFile());
    return SOAP_OK;
  }
};

class SnmpConfigurationGetV3TrapListCommand
    : public SnmpCommand<SnmpConfiguration__GetV3TrapList,
                         SnmpConfiguration__GetV3TrapListResponse> {
 public:
  SnmpConfigurationGetV3TrapListCommand(struct soap* soap,
                                        SnmpConfiguration__GetV3TrapList* request,
                                        SnmpConfiguration__GetV3TrapListResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV3TrapList", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      ThrowMissing("response");
    response_->guidList = GetGuidList(context, kV3ReceiverPrefix);
    return SOAP_OK;
  }
};

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"SetV2Trap", &soap_serve___SnmpConfiguration__SetV2Trap},
      {"GetV2Trap", &soap_serve___SnmpConfiguration__GetV2Trap},
      {"RemoveV2Trap", &soap_serve___SnmpConfiguration__RemoveV2Trap},
      {"GetV2TrapList", &soap_serve___SnmpConfiguration__GetV2TrapList},
      {"SetV3Trap", &soap_serve___SnmpConfiguration__SetV3Trap},
      {"GetV3Trap", &soap_serve___SnmpConfiguration__GetV3Trap},
      {"RemoveV3Trap", &soap_serve___SnmpConfiguration__RemoveV3Trap},
      {"GetV3TrapList", &soap_serve___SnmpConfiguration__GetV3TrapList},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kServiceNamespace, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan::snmp

using namespace tavik::vorlan::snmp;

int __SnmpConfiguration__SetV2Trap(struct soap* soap, SnmpConfiguration__SetV2Trap* request,
                                   SnmpConfiguration__SetV2TrapResponse* response) {
  if (response)
    response->guid = nullptr;
  return SnmpConfigurationSetV2TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV2Trap(struct soap* soap, SnmpConfiguration__GetV2Trap* request,
                                   SnmpConfiguration__GetV2TrapResponse* response) {
  if (response)
    response->trap = nullptr;
  return SnmpConfigurationGetV2TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__RemoveV2Trap(struct soap* soap, SnmpConfiguration__RemoveV2Trap* request,
                                      SnmpConfiguration__RemoveV2TrapResponse* response) {
  return SnmpConfigurationRemoveV2TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV2TrapList(struct soap* soap, SnmpConfiguration__GetV2TrapList* request,
                                       SnmpConfiguration__GetV2TrapListResponse* response) {
  if (response)
    response->guidList = nullptr;
  return SnmpConfigurationGetV2TrapListCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__SetV3Trap(struct soap* soap, SnmpConfiguration__SetV3Trap* request,
                                   SnmpConfiguration__SetV3TrapResponse* response) {
  if (response)
    response->guid = nullptr;
  return SnmpConfigurationSetV3TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV3Trap(struct soap* soap, SnmpConfiguration__GetV3Trap* request,
                                   SnmpConfiguration__GetV3TrapResponse* response) {
  if (response)
    response->trap = nullptr;
  return SnmpConfigurationGetV3TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__RemoveV3Trap(struct soap* soap, SnmpConfiguration__RemoveV3Trap* request,
                                      SnmpConfiguration__RemoveV3TrapResponse* response) {
  return SnmpConfigurationRemoveV3TrapCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV3TrapList(struct soap* soap, SnmpConfiguration__GetV3TrapList* request,
                                       SnmpConfiguration__GetV3TrapListResponse* response) {
  if (response)
    response->guidList = nullptr;
  return SnmpConfigurationGetV3TrapListCommand(soap, request, response).Execute();
}
