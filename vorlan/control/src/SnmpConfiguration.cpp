// The SnmpConfiguration service's agent settings and SNMPv3 users: every
// operation reads and writes groups of the settings server and nothing else.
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

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// Takes "false" for an "Enabled" that is neither exactly "true" nor exactly
// "false" (writing it into the fetched group); true when it did.
bool NormalizeEnabled(core::IniFile::Group& group) {
  const auto it = group.find("Enabled");
  if (it != group.end() && (it->second == "true" || it->second == "false"))
    return false;
  group["Enabled"] = "false";
  return true;
}

class SnmpConfigurationSetV2ConfigurationCommand
    : public SnmpCommand<SnmpConfiguration__SetV2Configuration,
                         SnmpConfiguration__SetV2ConfigurationResponse> {
 public:
  SnmpConfigurationSetV2ConfigurationCommand(
      struct soap* soap, SnmpConfiguration__SetV2Configuration* request,
      SnmpConfiguration__SetV2ConfigurationResponse* response)
      : SnmpCommand("SnmpConfiguration:SetV2Configuration", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    const SnmpConfiguration__V2Configuration* configuration = request_->configuration;
    if (configuration == nullptr)
      ThrowMissing("configuration");
    core::IniFile ini;
    auto& group = ini[kV2Group];
    if (configuration->enabled) {
      ValidateText("readCommunityString", kMaxName, configuration->readCommunityString);
      group["ReadCommunityString"] = configuration->readCommunityString;
      ValidateText("writeCommunityString", kMaxName, configuration->writeCommunityString);
      group["WriteCommunityString"] = configuration->writeCommunityString;
    }
    group["Enabled"] = BoolText(configuration->enabled);
    Settings(context).MergeSettings(ini);
    return SOAP_OK;
  }
};

class SnmpConfigurationGetV2ConfigurationCommand
    : public SnmpCommand<SnmpConfiguration__GetV2Configuration,
                         SnmpConfiguration__GetV2ConfigurationResponse> {
 public:
  SnmpConfigurationGetV2ConfigurationCommand(
      struct soap* soap, SnmpConfiguration__GetV2Configuration* request,
      SnmpConfiguration__GetV2ConfigurationResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV2Configuration", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      ThrowMissing("response");
    auto* configuration = soap_new_SnmpConfiguration__V2Configuration(soap);
    if (configuration == nullptr)
      throw std::bad_alloc();
    configuration->readCommunityString = Community("ReadCommunityString", &configuration->enabled);
    configuration->writeCommunityString =
        Community("WriteCommunityString", &configuration->enabled);
    response_->configuration = configuration;
    return SOAP_OK;
  }

 private:
  // One pass over a fresh fetch of the group: the community of `key` (the
  // configured default, stored, when it is missing or empty), completing
  // "Enabled" on the way. Writes back only what it completed.
  char* Community(const std::string& key, bool* enabled) {
    auto& settings = Settings(context);
    core::IniFile ini;
    settings.GetSettings(kV2Group, ini);
    auto& group = ini[kV2Group];
    bool changed = NormalizeEnabled(group);
    *enabled = group["Enabled"] != "false";
    std::string community;
    const auto it = group.find(key);
    if (it != group.end() && !it->second.empty()) {
      community = it->second;
    } else {
      community = settings.GetValue(std::string("[") + kDefaultsGroup + "]Default" + key);
      if (!community.empty()) {
        group[key] = community;
        changed = true;
      }
    }
    if (changed)
      settings.MergeSettings(ini);
    return context.new_string(community);
  }
};

class SnmpConfigurationSetV3ConfigurationCommand
    : public SnmpCommand<SnmpConfiguration__SetV3Configuration,
                         SnmpConfiguration__SetV3ConfigurationResponse> {
 public:
  SnmpConfigurationSetV3ConfigurationCommand(
      struct soap* soap, SnmpConfiguration__SetV3Configuration* request,
      SnmpConfiguration__SetV3ConfigurationResponse* response)
      : SnmpCommand("SnmpConfiguration:SetV3Configuration", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    if (request_->configuration == nullptr)
      ThrowMissing("configuration");
    auto& settings = Settings(context);
    core::IniFile ini;
    settings.GetSettings(kV3Group, ini);
    auto& group = ini[kV3Group];
    // The engine id is the camera's own: a request's id is not taken.
    group["LocalEngineId"] = GetLocalEngineId(context);
    group["Enabled"] = BoolText(request_->configuration->enabled);
    settings.MergeSettings(ini);
    return SOAP_OK;
  }
};

class SnmpConfigurationGetV3ConfigurationCommand
    : public SnmpCommand<SnmpConfiguration__GetV3Configuration,
                         SnmpConfiguration__GetV3ConfigurationResponse> {
 public:
  SnmpConfigurationGetV3ConfigurationCommand(
      struct soap* soap, SnmpConfiguration__GetV3Configuration* request,
      SnmpConfiguration__GetV3ConfigurationResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV3Configuration", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      ThrowMissing("response");
    const std::string computed = GetLocalEngineId(context);
    auto& settings = Settings(context);
    core::IniFile ini;
    settings.GetSettings(kV3Group, ini);
    auto& group = ini[kV3Group];
    bool changed = NormalizeEnabled(group);
    auto* configuration = soap_new_SnmpConfiguration__V3Configuration(soap);
    if (configuration == nullptr)
      throw std::bad_alloc();
    configuration->enabled = group["Enabled"] != "false";
    const auto it = group.find("LocalEngineId");
    if (it != group.end() && !it->second.empty()) {
      configuration->localEngineId = context.new_string(it->second);
    } else {
      group["LocalEngineId"] = computed;
      configuration->localEngineId = context.new_string(computed);
      changed = true;
    }
    if (changed)
      settings.MergeSettings(ini);
    response_->configuration = configuration;
    return SOAP_OK;
  }
};

class SnmpConfigurationSetV3UserCommand
    : public SnmpCommand<SnmpConfiguration__SetV3User, SnmpConfiguration__SetV3UserResponse> {
 public:
  SnmpConfigurationSetV3UserCommand(struct soap* soap, SnmpConfiguration__SetV3User* request,
                                    SnmpConfiguration__SetV3UserResponse* response)
      : SnmpCommand("SnmpConfiguration:SetV3User", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    const SnmpConfiguration__SnmpAuth* auth = request_->auth;
    if (auth == nullptr)
      ThrowMissing("auth");
    const std::string username = auth->username ? auth->username : "";
    if (username.empty())
      throw ClientFaultException("missing username");
    if (username.size() > kMaxName)
      throw ClientFaultException("username too long");
    auto& settings = Settings(context);
    guid_ = DecideGuid(settings, kUserPrefix, "Username", username.c_str(), request_->guid);
    group_ = kUserPrefix + guid_;
    authentication_ =
        ResolveMethodAndPassword(auth->authentication, settings, group_, "Authentication");
    // Without authentication there is no privacy to keep.
    if (authentication_.method == "NONE" && auth->privacy && auth->privacy->type &&
        std::string(auth->privacy->type) == "UNCHANGED") {
      privacy_ = {"NONE", ""};
    } else {
      privacy_ = ResolveMethodAndPassword(auth->privacy, settings, group_, "Privacy");
    }
    auto& group = ini_[group_];
    group["Username"] = username;
    group["AuthenticationMethod"] = authentication_.method;
    group["AuthenticationPassword"] = authentication_.password;
    group["PrivacyMethod"] = privacy_.method;
    group["PrivacyPassword"] = privacy_.password;
    group["SecurityType"] = GetSecurityType(authentication_.method, privacy_.method);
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

class SnmpConfigurationGetV3UserCommand
    : public SnmpCommand<SnmpConfiguration__GetV3User, SnmpConfiguration__GetV3UserResponse> {
 public:
  SnmpConfigurationGetV3UserCommand(struct soap* soap, SnmpConfiguration__GetV3User* request,
                                    SnmpConfiguration__GetV3UserResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV3User", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    if (response_ == nullptr)
      ThrowMissing("response");
    auto& settings = Settings(context);
    const std::string group = kUserPrefix + NamedGuid(settings, kUserPrefix, request_->guid);
    core::IniFile ini;
    settings.GetSettings(group, ini);
    const std::string username = ini.GetValueOrDefault(group, "Username");
    if (username.empty())
      throw ClientFaultException(group + " is undefined");
    auto* auth = soap_new_SnmpConfiguration__SnmpAuth(soap);
    auto* authentication = soap_new_SnmpConfiguration__Password(soap);
    auto* privacy = soap_new_SnmpConfiguration__Password(soap);
    if (auth == nullptr || authentication == nullptr || privacy == nullptr)
      throw std::bad_alloc();
    auth->username = context.new_string(username);
    const std::string auth_method = Method(ini, group, "AuthenticationMethod");
    authentication->type = context.new_string(auth_method);
    privacy->type =
        context.new_string(auth_method == "NONE" ? "NONE" : Method(ini, group, "PrivacyMethod"));
    auth->authentication = authentication;
    auth->privacy = privacy;
    response_->auth = auth;
    return SOAP_OK;
  }

 private:
  static std::string Method(const core::IniFile& ini, const std::string& group,
                            const std::string& key) {
    const std::string& method = ini.GetValueOrDefault(group, key);
    return method.empty() ? "NONE" : method;
  }
};

class SnmpConfigurationRemoveV3UserCommand
    : public SnmpCommand<SnmpConfiguration__RemoveV3User, SnmpConfiguration__RemoveV3UserResponse> {
 public:
  SnmpConfigurationRemoveV3UserCommand(struct soap* soap, SnmpConfiguration__RemoveV3User* request,
                                       SnmpConfiguration__RemoveV3UserResponse* response)
      : SnmpCommand("SnmpConfiguration:RemoveV3User", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (request_ == nullptr)
      ThrowMissing("request");
    auto& settings = Settings(context);
    const std::string group = kUserPrefix + NamedGuid(settings, kUserPrefix, request_->guid);
    settings.OverwriteSettings(group, core::IniFile());
    return SOAP_OK;
  }
};

class SnmpConfigurationGetV3UserListCommand
    : public SnmpCommand<SnmpConfiguration__GetV3UserList,
                         SnmpConfiguration__GetV3UserListResponse> {
 public:
  SnmpConfigurationGetV3UserListCommand(struct soap* soap,
                                        SnmpConfiguration__GetV3UserList* request,
                                        SnmpConfiguration__GetV3UserListResponse* response)
      : SnmpCommand("SnmpConfiguration:GetV3UserList", soap, request, response) {}

 protected:
  int DoExecute() override {
    if (response_ == nullptr)
      ThrowMissing("response");
    response_->guidList = GetGuidList(context, kUserPrefix);
    return SOAP_OK;
  }
};

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"SetV2Configuration", &soap_serve___SnmpConfiguration__SetV2Configuration},
      {"GetV2Configuration", &soap_serve___SnmpConfiguration__GetV2Configuration},
      {"SetV3Configuration", &soap_serve___SnmpConfiguration__SetV3Configuration},
      {"GetV3Configuration", &soap_serve___SnmpConfiguration__GetV3Configuration},
      {"SetV3User", &soap_serve___SnmpConfiguration__SetV3User},
      {"GetV3User", &soap_serve___SnmpConfiguration__GetV3User},
      {"RemoveV3User", &soap_serve___SnmpConfiguration__RemoveV3User},
      {"GetV3UserList", &soap_serve___SnmpConfiguration__GetV3UserList},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kServiceNamespace, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan::snmp

using namespace tavik::vorlan::snmp;

int __SnmpConfiguration__SetV2Configuration(
    struct soap* soap, SnmpConfiguration__SetV2Configuration* request,
    SnmpConfiguration__SetV2ConfigurationResponse* response) {
  return SnmpConfigurationSetV2ConfigurationCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV2Configuration(
    struct soap* soap, SnmpConfiguration__GetV2Configuration* request,
    SnmpConfiguration__GetV2ConfigurationResponse* response) {
  if (response)
    response->configuration = nullptr;
  return SnmpConfigurationGetV2ConfigurationCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__SetV3Configuration(
    struct soap* soap, SnmpConfiguration__SetV3Configuration* request,
    SnmpConfiguration__SetV3ConfigurationResponse* response) {
  return SnmpConfigurationSetV3ConfigurationCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV3Configuration(
    struct soap* soap, SnmpConfiguration__GetV3Configuration* request,
    SnmpConfiguration__GetV3ConfigurationResponse* response) {
  if (response)
    response->configuration = nullptr;
  return SnmpConfigurationGetV3ConfigurationCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__SetV3User(struct soap* soap, SnmpConfiguration__SetV3User* request,
                                   SnmpConfiguration__SetV3UserResponse* response) {
  if (response)
    response->guid = nullptr;
  return SnmpConfigurationSetV3UserCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV3User(struct soap* soap, SnmpConfiguration__GetV3User* request,
                                   SnmpConfiguration__GetV3UserResponse* response) {
  if (response)
    response->auth = nullptr;
  return SnmpConfigurationGetV3UserCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__RemoveV3User(struct soap* soap, SnmpConfiguration__RemoveV3User* request,
                                      SnmpConfiguration__RemoveV3UserResponse* response) {
  return SnmpConfigurationRemoveV3UserCommand(soap, request, response).Execute();
}

int __SnmpConfiguration__GetV3UserList(struct soap* soap, SnmpConfiguration__GetV3UserList* request,
                                       SnmpConfiguration__GetV3UserListResponse* response) {
  if (response)
    response->guidList = nullptr;
  return SnmpConfigurationGetV3UserListCommand(soap, request, response).Execute();
}
