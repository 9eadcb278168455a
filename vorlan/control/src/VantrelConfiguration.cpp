// The VantrelConfiguration service: the camera's identity for the VMS (device
// description address, model name and number), its manual NTP server over
// the networking service, its registration with the VMS system manager over
// the registration service, and the restart and factory reset. No state of
// its own: each operation forwards to a registry object, a bus client or a
// job that runs after the reply.
#include <exception>
#include <sstream>
#include <string>

#include "VantrelNtpJson.h"
#include "json/elements.h"
#include "json/reader.h"
#include "json/writer.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapCommand.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/FactoryDefaultsJob.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RestartImp.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kService = "VantrelConfiguration";
constexpr const char* kActionFailed = "Action failed";
constexpr const char* kNtpEnabled = "[NTP]Enabled";
constexpr const char* kNtpManualEnabled = "[NTP/Manual]Enabled";
constexpr const char* kNtpManualServers = "[NTP/Manual]Servers";

using Networking = imp::ProviderImp<interfaces::INetworkingV2Provider>;
using Registration = imp::ProviderImp<interfaces::ISmRegistrationProvider>;

// The operation's logger is "<Operation>/VantrelConfiguration": this service
// names its operations first, unlike the other control services.
std::string LoggerName(const char* operation) {
  return std::string(operation) + "/" + kService;
}

template <class Work>
int Run(const char* operation, struct soap* soap, Work work) {
  return SoapWorkCommand<Work>(LoggerName(operation), soap, kService, std::move(work)).Execute();
}

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

interfaces::ISmRegistrationProvider& RegistrationProvider(const SoapContext& context) {
  interfaces::ISmRegistrationProvider* provider =
      context.getEnv()->SummonImpAs<Registration>().GetProvider();
  if (provider == nullptr)
    throw osa::Exception("provider is NULL");
  return *provider;
}

interfaces::INetworkingV2Provider& NetworkingProvider(const SoapContext& context) {
  interfaces::INetworkingV2Provider* provider =
      context.getEnv()->SummonImpAs<Networking>().GetProvider();
  if (provider == nullptr)
    throw osa::Exception("provider is NULL");
  return *provider;
}

std::string JsonString(const std::string& text) {
  std::ostringstream out;
  json::Writer::WriteOneLine(json::String(text), out);
  return out.str();
}

json::Object ParseObject(const std::string& text) {
  std::istringstream in(text);
  json::Object object;
  json::Reader::Read(object, in);
  return object;
}

// The member's element; json::Exception when the object lacks it.
const json::UnknownElement& Member(const json::Object& object, const char* name) {
  const auto it = object.Find(name);
  if (it == object.end())
    throw json::Exception(std::string("Object member not found: ") + name);
  return it->element;
}

bool BoolMember(const json::Object& object, const char* name) {
  const json::Boolean& value = Member(object, name);
  return value.Value();
}

}  // namespace

std::string VantrelNtpSetRequest(const char* ntpAddress) {
  if (ntpAddress == nullptr || *ntpAddress == '\0')
    return R"({"[NTP]Enabled":false})";
  return std::string(R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,)"
                     R"("[NTP/IPv4/DHCP]Enabled":false,"[NTP/IPv6/DHCP]Enabled":false,)"
                     R"("[NTP/IPv6/Discovery]Enabled":false,"[NTP/Manual]Servers":[)") +
         JsonString(ntpAddress) + "]}";
}

std::string VantrelNtpAddressFromAnswer(const std::string& answer) {
  const json::Object object = ParseObject(answer);
  if (!BoolMember(object, kNtpEnabled) || !BoolMember(object, kNtpManualEnabled))
    return "";
  const json::Array& servers = Member(object, kNtpManualServers);
  if (servers.Empty())
    return "";
  const json::String& first = servers[0];
  return first.Value();
}

bool VantrelSetSucceeded(const std::string& answer) {
  try {
    return BoolMember(ParseObject(answer), "success");
  } catch (const json::Exception&) {
    return false;
  }
}

namespace {

[[maybe_unused]] const bool registered = [] {
  const struct {
    const char* operation;
    SoapHandler handler;
  } kOperations[] = {
      {"GetLocation", &soap_serve___VantrelConfiguration__GetLocation},
      {"SetDescription", &soap_serve___VantrelConfiguration__SetDescription},
      {"SetConfiguration", &soap_serve___VantrelConfiguration__SetConfiguration},
      {"ResetConfiguration", &soap_serve___VantrelConfiguration__ResetConfiguration},
      {"Restart", &soap_serve___VantrelConfiguration__Restart},
      {"GetConfiguration", &soap_serve___VantrelConfiguration__GetConfiguration},
      {"GetModelName", &soap_serve___VantrelConfiguration__GetModelName},
      {"GetModelNumber", &soap_serve___VantrelConfiguration__GetModelNumber},
      {"ResetSecurity", &soap_serve___VantrelConfiguration__ResetSecurity},
      {"ResetSynced", &soap_serve___VantrelConfiguration__ResetSynced},
      {"IsRegistered", &soap_serve___VantrelConfiguration__IsRegistered},
  };
  bool all = true;
  for (const auto& o : kOperations)
    all = RegisterSoapOperation(kService, o.operation, o.handler) && all;
  return all;
}();

}  // namespace
}  // namespace tavik::vorlan

using namespace tavik::vorlan;

int __VantrelConfiguration__GetLocation(struct soap* soap, VantrelConfiguration__GetLocation*,
                                        VantrelConfiguration__GetLocationResponse* response) {
  return Run("GetLocation", soap, [response](const SoapContext& context) {
    response->location = context.new_string(context.getDeviceDescription().getDeviceUrl(&context));
  });
}

int __VantrelConfiguration__SetDescription(struct soap* soap, VantrelConfiguration__SetDescription*,
                                           VantrelConfiguration__SetDescriptionResponse*) {
  return Run("SetDescription", soap,
             [](const SoapContext&) { throw ServerFaultException("not implemented"); });
}

int __VantrelConfiguration__SetConfiguration(struct soap* soap,
                                             VantrelConfiguration__SetConfiguration* request,
                                             VantrelConfiguration__SetConfigurationResponse*) {
  return Run("SetConfiguration", soap, [request](const SoapContext& context) {
    if (request == nullptr || request->vantrelConfig == nullptr)
      throw ClientFaultException("Missing: vantrelConfig");
    const std::string text = VantrelNtpSetRequest(request->vantrelConfig->ntpAddress);
    std::string answer;
    try {
      answer = NetworkingProvider(context).Set(text);
    } catch (const std::exception& e) {
      tavik::core::Logger::GetLogger(LoggerName("SetConfiguration"))
          ->Warning("Networking Set failed: %s", e.what());
      throw ServerFaultException(kActionFailed);
    }
    if (!VantrelSetSucceeded(answer))
      throw ServerFaultException(kActionFailed);
  });
}

int __VantrelConfiguration__ResetConfiguration(struct soap* soap,
                                               VantrelConfiguration__ResetConfiguration*,
                                               VantrelConfiguration__ResetConfigurationResponse*) {
  return Run("ResetConfiguration", soap, [](const SoapContext& context) {
    // Runs after the reply has left and the connection is closed; its
    // success stops the web service.
    imp::JobQueueManager::SummonFrom(context.getEnv())
        .RegisterJob(new imp::FactoryDefaultsJob(), imp::JobQueueManager::PostRequest);
  });
}

int __VantrelConfiguration__Restart(struct soap* soap, VantrelConfiguration__Restart*,
                                    VantrelConfiguration__RestartResponse*) {
  return Run("Restart", soap, [](const SoapContext& context) {
    // A restart object of this request's own; a refused request queues the
    // reboot script, which the client is not told of.
    imp::RestartImp restart(context.getEnv());
    restart.RequestRestart();
  });
}

int __VantrelConfiguration__GetConfiguration(
    struct soap* soap, VantrelConfiguration__GetConfiguration*,
    VantrelConfiguration__GetConfigurationResponse* response) {
  return Run("GetConfiguration", soap, [response](const SoapContext& context) {
    const std::string request = std::string(R"({"settings":[")") + kNtpEnabled + R"(",")" +
                                kNtpManualEnabled + R"(",")" + kNtpManualServers + R"("]})";
    std::string address;
    try {
      address = VantrelNtpAddressFromAnswer(NetworkingProvider(context).Get(request));
    } catch (const std::exception& e) {
      tavik::core::Logger::GetLogger(LoggerName("GetConfiguration"))
          ->Warning("Reading the NTP settings failed: %s", e.what());
      throw ServerFaultException(kActionFailed);
    }
    bool synced = false;
    try {
      synced = RegistrationProvider(context).IsSynced();
    } catch (const std::exception& e) {
      tavik::core::Logger::GetLogger(LoggerName("GetConfiguration"))
          ->Warning("Failed to get a value for isSynced: %s", e.what());
    }
    auto* config = New<VantrelConfiguration__VantrelConfig>(context);
    config->renewInterval = 1800;
    config->startupInterval = 0;
    config->ntpAddress = context.new_string(address);
    config->shutdownWatchdogTimeout = false;
    config->allowSystemUpdate = New<bool>(context);
    *config->allowSystemUpdate = true;
    config->isSynced = New<bool>(context);
    *config->isSynced = synced;
    response->vantrelConfig = config;
  });
}

int __VantrelConfiguration__GetModelName(struct soap* soap, VantrelConfiguration__GetModelName*,
                                         VantrelConfiguration__GetModelNameResponse* response) {
  return Run("GetModelName", soap, [response](const SoapContext& context) {
    response->modelName = context.new_string(context.getDeviceDescription().getModelName());
  });
}

int __VantrelConfiguration__GetModelNumber(struct soap* soap, VantrelConfiguration__GetModelNumber*,
                                           VantrelConfiguration__GetModelNumberResponse* response) {
  return Run("GetModelNumber", soap, [response](const SoapContext& context) {
    response->modelNumber = context.new_string(context.getDeviceDescription().getModelNumber());
  });
}

int __VantrelConfiguration__ResetSecurity(struct soap* soap, VantrelConfiguration__ResetSecurity*,
                                          VantrelConfiguration__ResetSecurityResponse*) {
  return Run("ResetSecurity", soap,
             [](const SoapContext& context) { RegistrationProvider(context).ResetSecurity(); });
}

int __VantrelConfiguration__ResetSynced(struct soap* soap, VantrelConfiguration__ResetSynced*,
                                        VantrelConfiguration__ResetSyncedResponse*) {
  return Run("ResetSynced", soap,
             [](const SoapContext& context) { RegistrationProvider(context).ResetSynced(); });
}

int __VantrelConfiguration__IsRegistered(struct soap* soap, VantrelConfiguration__IsRegistered*,
                                         VantrelConfiguration__IsRegisteredResponse* response) {
  return Run("IsRegistered", soap, [response](const SoapContext& context) {
    response->isRegistered = RegistrationProvider(context).IsRegistered() ? 1 : 0;
  });
}
