// GetUsers, CreateUsers, SetUser and DeleteUsers over the authentication
// service's security interface, which keeps the users, their passwords and
// the rules for both; GetRemoteUser and SetRemoteUser refuse.
//
// Passwords go into the user list sent over the bus and nowhere else: no
// log line, no fault text and no reply carries one.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/elements.h"
#include "json/reader.h"
#include "json/writer.h"
#include "soapH.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kUsersPermission = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";
const char* const kRemoteUserPermission = "{1b4cfb02-3576-4800-9987-8f9f2e84ccf2}";

using Security = imp::ProviderImp<interfaces::ISecurityProvider>;

// The group the authentication service keeps for a level; a level outside
// the enumeration gets a group no account may have, which the service
// refuses.
unsigned GroupOf(enum tt__UserLevel level) {
  switch (level) {
    case tt__UserLevel__Administrator:
      return 1;
    case tt__UserLevel__Operator:
      return 4;
    case tt__UserLevel__User:
      return 8;
    case tt__UserLevel__Anonymous:
      return 0;
    case tt__UserLevel__Extended:
      return 2;
  }
  return 1073741824;
}

enum tt__UserLevel LevelOf(int group) {
  switch (group) {
    case 1:
      return tt__UserLevel__Administrator;
    case 4:
      return tt__UserLevel__Operator;
    case 8:
      return tt__UserLevel__User;
    case 2:
      return tt__UserLevel__Extended;
    default:
      return tt__UserLevel__Anonymous;
  }
}

// Runs one call of the security interface; a service that cannot be summoned
// or a failing bus call fails the action.
template <class Call>
auto CallSecurity(const char* operation, Call&& call) {
  interfaces::ISecurityProvider* provider = nullptr;
  try {
    provider = VorlanEnv::Get()->SummonImpAs<Security>().GetProvider();
    return call(*provider);
  } catch (const std::exception& e) {
    core::Logger::GetLogger(std::string("Device:") + operation)
        ->Warning("The security service failed: %s", e.what());
  } catch (...) {
    core::Logger::GetLogger(std::string("Device:") + operation)
        ->Warning("The security service failed");
  }
  throw Fault::Generate(Fault::ActionFailed);
}

// The user list of the security interface, in request order: Name, then
// Password when given, then Group, written on one line.
std::string BuildUserListJson(const tt__User* users, int count, bool password_required) {
  json::Array list;
  for (int i = 0; i < count; ++i) {
    const tt__User& user = users[i];
    RequireElement(user.Username, Fault::kRequest);
    if (password_required)
      RequireElement(user.Password, Fault::kRequest);
    // Without a level the runtime would leave the first one, Administrator.
    RequireElement(user.UserLevel, Fault::kRequest);
    json::Object entry;
    entry["Name"] = json::String(user.Username);
    if (user.Password)
      entry["Password"] = json::String(user.Password);
    entry["Group"] = json::Number(GroupOf(*user.UserLevel));
    list.Insert(entry);
  }
  json::Object document;
  document["Users"] = list;
  return json::Writer::ToOneLineString(document);
}

// The user lists of CreateUsers and SetUser, checked before anything is sent.
void RequireUserList(const void* request, int count, const tt__User* users) {
  RequireRequest(request);
  if (count > 0 && !users)
    throw ClientFaultException("No Tag", "ter:Tag", Fault::kRequest);
}

[[noreturn]] void Prohibited(const char* reason) {
  throw Fault::Generate(Fault::OperationProhibitedText, reason);
}

// The answer of CreateUsers (add) or SetUser (modify) to a status.
void CheckChangeStatus(int status, bool add) {
  switch (status) {
    case 0:
      return;
    case 1:
      if (add)
        Prohibited("The username is too short.");
      break;
    case 2:
      if (add)
        throw Fault::Generate(Fault::UsernameTooLong);
      break;
    case 3:
      if (add)
        throw Fault::Generate(Fault::InvalidArgValText, "Invalid username");
      break;
    case 4:
      if (add)
        throw Fault::Generate(Fault::UsernameClash);
      break;
    case 5:
    case 13:
      throw Fault::Generate(Fault::PasswordTooWeak);
    case 6:
      throw Fault::Generate(Fault::PasswordTooLong);
    case 7:
      Prohibited("User level is not allowed.");
    case 8:
      throw Fault::Generate(Fault::AnonymousNotAllowed);
    case 9:
      if (add)
        throw Fault::Generate(Fault::TooManyUsers);
      break;
    case 10:
      if (!add)
        throw Fault::Generate(Fault::UsernameMissing);
      break;
    case 14:
      Prohibited("Password has already been used");
    case 15:
      Prohibited("Password has been changed too recently");
    default:
      break;
  }
  throw Fault::Generate(Fault::ActionFailed);
}

int ChangeUsers(struct soap* soap, const char* operation, const void* request, int count,
                const tt__User* users, bool add) {
  return RunDeviceOperation(soap, operation, [&] {
    OnvifSoapContext context(soap, "Device", kUsersPermission);
    RequireUserList(request, count, users);
    if (count <= 0)
      return SOAP_OK;
    const std::string list = BuildUserListJson(users, count, add);
    const int status = CallSecurity(operation, [&](interfaces::ISecurityProvider& security) {
      return add ? security.AddUsers(list) : security.ModifyUsers(list);
    });
    CheckChangeStatus(status, add);
    return SOAP_OK;
  });
}

// The users of the security service's answer by name, a later entry of a
// name replacing an earlier one. Throws json::Exception for an answer that is
// no JSON object or holds members of other types.
std::map<std::string, int> ReadUsers(const std::string& answer) {
  json::Object document;
  std::istringstream in(answer);
  json::Reader::Read(document, in);
  std::map<std::string, int> users;
  const auto list = document.Find("Users");
  if (list == document.End() || list->element.GetKind() != json::UnknownElement::Kind::kArray)
    return users;
  const json::Array& entries = list->element;
  for (std::size_t i = 0; i < entries.Size(); ++i) {
    const json::Object& entry = entries[i];
    const auto name = entry.Find("Name");
    const auto group = entry.Find("Group");
    if (name == entry.End() || group == entry.End())
      throw Fault::Generate(Fault::ActionFailed);
    const json::String& name_text = name->element;
    const json::Number& group_number = group->element;
    users[name_text.Value()] = core::JsonUtils::AsInt(group_number);
  }
  return users;
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik;
using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetUsers(struct soap* soap, struct _Device__GetUsers*,
                                             struct _Device__GetUsersResponse* response) {
  return RunDeviceOperation(soap, "GetUsers", [&] {
    OnvifSoapContext context(soap, "Device", kUsersPermission);
    RequireResponse(response);
    const std::string answer = CallSecurity(
        "GetUsers", [](interfaces::ISecurityProvider& security) { return security.GetUsers(); });
    const std::map<std::string, int> users = ReadUsers(answer);
    if (users.empty())
      return SOAP_OK;
    auto* list = static_cast<tt__User*>(
        context.AllocInit(static_cast<unsigned>(users.size() * sizeof(tt__User))));
    int n = 0;
    for (const auto& [name, group] : users) {
      list[n].Username = context.new_string(name);
      auto* level = static_cast<enum tt__UserLevel*>(context.AllocInit(sizeof(enum tt__UserLevel)));
      *level = LevelOf(group);
      list[n].UserLevel = level;
      ++n;
    }
    response->User = list;
    response->__sizeUser = n;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__CreateUsers(struct soap* soap,
                                                struct _Device__CreateUsers* request,
                                                struct _Device__CreateUsersResponse*) {
  return ChangeUsers(soap, "CreateUsers", request, request ? request->__sizeUser : 0,
                     request ? request->User : nullptr, true);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetUser(struct soap* soap, struct _Device__SetUser* request,
                                            struct _Device__SetUserResponse*) {
  return ChangeUsers(soap, "SetUser", request, request ? request->__sizeUser : 0,
                     request ? request->User : nullptr, false);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__DeleteUsers(struct soap* soap,
                                                struct _Device__DeleteUsers* request,
                                                struct _Device__DeleteUsersResponse*) {
  return RunDeviceOperation(soap, "DeleteUsers", [&] {
    OnvifSoapContext context(soap, "Device", kUsersPermission);
    RequireRequest(request);
    if (request->__sizeUsername <= 0)
      return SOAP_OK;
    RequireElement(request->Username, Fault::kRequest);
    std::vector<std::string> names;
    for (int i = 0; i < request->__sizeUsername; ++i) {
      // A nil entry names no user: refused like a user without Username.
      RequireElement(request->Username[i], Fault::kRequest);
      names.emplace_back(request->Username[i]);
    }
    const int status = CallSecurity("DeleteUsers", [&](interfaces::ISecurityProvider& security) {
      return security.DeleteUsers(names);
    });
    switch (status) {
      case 0:
        return SOAP_OK;
      case 10:
        throw Fault::Generate(Fault::UsernameMissing);
      case 11:
        throw Fault::Generate(Fault::FixedUser);
      default:
        // The service deleted nothing: not a success.
        throw Fault::Generate(Fault::ActionFailed);
    }
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetRemoteUser(struct soap* soap, struct _Device__GetRemoteUser*,
                                                  struct _Device__GetRemoteUserResponse* response) {
  return RunDeviceOperation(soap, "GetRemoteUser", [&]() -> int {
    OnvifSoapContext context(soap, "Device", kRemoteUserPermission);
    RequireResponse(response);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetRemoteUser(struct soap* soap,
                                                  struct _Device__SetRemoteUser* request,
                                                  struct _Device__SetRemoteUserResponse*) {
  return RunDeviceOperation(soap, "SetRemoteUser", [&]() -> int {
    OnvifSoapContext context(soap, "Device", kRemoteUserPermission);
    RequireRequest(request);
    throw Fault::Generate(Fault::ActionNotImplemented);
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "GetUsers", &soap_serve___Device__GetUsers) &&
    RegisterSoapOperation("Device", "CreateUsers", &soap_serve___Device__CreateUsers) &&
    RegisterSoapOperation("Device", "SetUser", &soap_serve___Device__SetUser) &&
    RegisterSoapOperation("Device", "DeleteUsers", &soap_serve___Device__DeleteUsers) &&
    RegisterSoapOperation("Device", "GetRemoteUser", &soap_serve___Device__GetRemoteUser) &&
    RegisterSoapOperation("Device", "SetRemoteUser", &soap_serve___Device__SetRemoteUser);
}  // namespace
