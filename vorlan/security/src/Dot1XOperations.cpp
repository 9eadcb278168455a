// CreateDot1XConfiguration, SetDot1XConfiguration, GetDot1XConfiguration,
// GetDot1XConfigurations and DeleteDot1XConfiguration of the device service:
// the IEEE 802.1X configuration of the wired interface, kept by the
// certificate store, which turns the configuration's certificate identifiers
// into a certification path and its files.
//
// The inner authentication of a tunnelled EAP method travels as the vendor
// element "InnerAuthentication" in the EAP method's Extension. A password is
// taken in and stored, never answered, and never reaches a log line or a
// fault text.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/imp/CertificatesImp.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kDot1XPermission = "{669136e6-db83-47f3-ba13-92553225a528}";
// The namespace-table identifier of the vendor elements.
const char* const kVendorId = "vxapi";
const char* const kInnerAuthentication = "InnerAuthentication";

const char* const kInvalidToken = "Invalid Dot1XConfigurationToken error";
const char* const kInvalidCertificate = "Invalid Certificate ID error.";

// EAP method numbers (IANA) and the store's protocol names.
const struct {
  int method;
  const char* protocol;
} kMethods[] = {
    {4, "EAP-MD5"}, {13, "EAP-TLS"}, {21, "EAP-TTLS"}, {25, "EAP-PEAP"}, {43, "EAP-FAST"},
};

std::string ProtocolOf(int method) {
  for (const auto& m : kMethods) {
    if (m.method == method)
      return m.protocol;
  }
  throw Fault::Generate(Fault::EapMethodNotSupported);
}

int MethodOf(const std::string& protocol) {
  for (const auto& m : kMethods) {
    if (protocol == m.protocol)
      return m.method;
  }
  return 43;
}

std::string Text(const char* text) {
  return text ? text : "";
}

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

const char* VendorNamespace() {
  for (const Namespace* row = namespaces; row->id; ++row) {
    if (std::strcmp(row->id, kVendorId) == 0)
      return row->ns;
  }
  return nullptr;
}

const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// The text of the first vendor element "InnerAuthentication"; empty when
// there is none.
std::string InnerAuthenticationOf(const tt__EAPMethodConfiguration* method) {
  const char* vendor = VendorNamespace();
  if (!method || !method->Extension || !method->Extension->__any || !vendor)
    return "";
  const tt__EapMethodExtension& extension = *method->Extension;
  for (int i = 0; i < extension.__size; ++i) {
    const soap_dom_element& element = extension.__any[i];
    if (!element.nstr || !element.name)
      continue;
    if (std::strcmp(element.nstr, vendor) == 0 &&
        std::strcmp(LocalName(element.name), kInnerAuthentication) == 0)
      return Text(element.text);
  }
  return "";
}

imp::CertificatesImp& Store() {
  try {
    return *imp::CertificatesImp::Get();
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

// The fault of a store refusal in Create (modify false) and Set.
IFaultException ChangeFault(int code, bool modify) {
  switch (code) {
    case 17:
      return Fault::Generate(Fault::ReferenceToken,
                             modify ? kInvalidToken : "Dot1XConfigurationToken already exists.");
    case 28:
      return Fault::Generate(Fault::MaxDot1X);
    case 57:
      return Fault::Generate(Fault::CertificateIdProhibited, kInvalidCertificate);
    case 95:
      return Fault::Generate(Fault::EapMethodNotSupported);
    default:
      return Fault::Generate(Fault::InvalidDot1X);
  }
}

// Runs a call of the store: a refusal becomes the fault `refused` makes of
// its code; anything else but a fault fails the action.
template <class Call, class Refused>
void CallStore(Call&& call, Refused&& refused) {
  try {
    call();
  } catch (int code) {
    throw refused(code);
  } catch (const IFaultException&) {
    throw;
  } catch (...) {
    throw Fault::Generate(Fault::ActionFailed);
  }
}

int CreateOrModify(struct soap* soap, const char* operation,
                   const tt__Dot1XConfiguration* const* configuration_field, bool modify) {
  return RunDeviceOperation(soap, operation, [&] {
    OnvifSoapContext context(soap, "Device", kDot1XPermission);
    RequireRequest(configuration_field);
    const tt__Dot1XConfiguration* configuration = *configuration_field;
    if (!configuration)
      throw Fault::Generate(Fault::InvalidArgValText, "Missing Dot1XConfiguration");
    if (!configuration->Dot1XConfigurationToken)
      throw Fault::Generate(Fault::InvalidArgValText, "Missing Dot1XConfigurationToken");
    const std::string token = configuration->Dot1XConfigurationToken;
    const std::string protocol = ProtocolOf(configuration->EAPMethod);
    const tt__EAPMethodConfiguration* method = configuration->EAPMethodConfiguration;
    const std::string inner = InnerAuthenticationOf(method);
    const std::string user_name = Text(configuration->Identity);
    const std::string password = method ? Text(method->Password) : "";
    const std::string anonymous_id = Text(configuration->AnonymousID);

    std::vector<std::string> certificates;
    certificates.push_back(
        method && method->TLSConfiguration ? Text(method->TLSConfiguration->CertificateID) : "");
    if (configuration->CACertificateID) {
      for (int i = 0; i < configuration->__sizeCACertificateID; ++i)
        certificates.push_back(Text(configuration->CACertificateID[i]));
    }
    imp::CertificatesImp& store = Store();
    std::string path_id;
    if (certificates.size() > 1 || !certificates.front().empty()) {
      try {
        path_id = store.AddPath("", certificates, true);
      } catch (...) {
        throw Fault::Generate(Fault::CertificateIdProhibited, kInvalidCertificate);
      }
    }
    CallStore(
        [&] {
          store.CreateOrModifyDot1XConfiguration(token, protocol, inner, user_name, password,
                                                 anonymous_id, path_id, modify);
        },
        [&](int code) { return ChangeFault(code, modify); });
    return SOAP_OK;
  });
}

IFaultException TokenFault(int) {
  return Fault::Generate(Fault::ReferenceToken, kInvalidToken);
}

// One answer record of a stored configuration; the password stays in the
// store.
void Fill(const SoapContext& context, imp::CertificatesImp& store, const std::string& token,
          tt__Dot1XConfiguration& out) {
  std::string protocol, inner, user_name, password, anonymous_id, path_id;
  std::vector<std::string> path;
  CallStore(
      [&] {
        store.GetDot1XConfiguration(token, protocol, inner, user_name, password, anonymous_id,
                                    path_id);
        if (!path_id.empty())
          path = store.GetPath(path_id);
      },
      [](int code) { return code == 2 ? TokenFault(code) : Fault::Generate(Fault::ActionFailed); });
  out.Dot1XConfigurationToken = context.new_string(token);
  out.EAPMethod = MethodOf(protocol);
  if (!user_name.empty())
    out.Identity = context.new_string(user_name);
  if (!anonymous_id.empty())
    out.AnonymousID = context.new_string(anonymous_id);
  const bool certificate = !path.empty() && !path.front().empty();
  if (certificate || !inner.empty()) {
    auto* method = New<tt__EAPMethodConfiguration>(context);
    if (certificate) {
      method->TLSConfiguration = New<tt__TLSConfiguration>(context);
      method->TLSConfiguration->CertificateID = context.new_string(path.front());
    }
    if (!inner.empty()) {
      method->Extension = New<tt__EapMethodExtension>(context);
      soap_dom_element* element =
          context.CreateNewArray(&method->Extension->__any, &method->Extension->__size, 1);
      element->nstr = VendorNamespace();
      element->name = context.new_string(std::string(kVendorId) + ":" + kInnerAuthentication);
      element->text = context.new_string(inner);
    }
    out.EAPMethodConfiguration = method;
  }
  if (path.size() >= 2) {
    const std::vector<std::string> authorities(path.begin() + 1, path.end());
    context.CopyArray(&out.CACertificateID, &out.__sizeCACertificateID, authorities);
  }
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6 __Device__CreateDot1XConfiguration(
    struct soap* soap, struct _Device__CreateDot1XConfiguration* request,
    struct _Device__CreateDot1XConfigurationResponse*) {
  return CreateOrModify(soap, "CreateDot1XConfiguration",
                        request ? &request->Dot1XConfiguration : nullptr, false);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetDot1XConfiguration(struct soap* soap, struct _Device__SetDot1XConfiguration* request,
                                struct _Device__SetDot1XConfigurationResponse*) {
  return CreateOrModify(soap, "SetDot1XConfiguration",
                        request ? &request->Dot1XConfiguration : nullptr, true);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDot1XConfiguration(struct soap* soap, struct _Device__GetDot1XConfiguration* request,
                                struct _Device__GetDot1XConfigurationResponse* response) {
  return RunDeviceOperation(soap, "GetDot1XConfiguration", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireRequest(request);
    RequireResponse(response);
    if (!request->Dot1XConfigurationToken)
      throw Fault::Generate(Fault::InvalidArgValText, "Missing Dot1XConfigurationToken");
    auto* configuration = New<tt__Dot1XConfiguration>(context);
    Fill(context, Store(), request->Dot1XConfigurationToken, *configuration);
    response->Dot1XConfiguration = configuration;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetDot1XConfigurations(struct soap* soap, struct _Device__GetDot1XConfigurations*,
                                 struct _Device__GetDot1XConfigurationsResponse* response) {
  return RunDeviceOperation(soap, "GetDot1XConfigurations", [&] {
    OnvifSoapContext context(soap, "Device");
    RequireResponse(response);
    imp::CertificatesImp& store = Store();
    std::set<std::string> tokens;
    CallStore([&] { tokens = store.GetDot1XIds(); },
              [](int) { return Fault::Generate(Fault::ActionFailed); });
    if (tokens.empty())
      return SOAP_OK;
    auto* list = static_cast<tt__Dot1XConfiguration*>(
        context.AllocInit(static_cast<unsigned>(tokens.size() * sizeof(tt__Dot1XConfiguration))));
    int n = 0;
    for (const std::string& token : tokens)
      Fill(context, store, token, list[n++]);
    response->Dot1XConfiguration = list;
    response->__sizeDot1XConfiguration = n;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__DeleteDot1XConfiguration(
    struct soap* soap, struct _Device__DeleteDot1XConfiguration* request,
    struct _Device__DeleteDot1XConfigurationResponse*) {
  return RunDeviceOperation(soap, "DeleteDot1XConfiguration", [&] {
    OnvifSoapContext context(soap, "Device", kDot1XPermission);
    RequireRequest(request);
    if (!request->Dot1XConfigurationToken || request->__sizeDot1XConfigurationToken <= 0)
      throw Fault::Generate(Fault::InvalidArgValText, "Missing Dot1XConfigurationToken");
    imp::CertificatesImp& store = Store();
    std::set<std::string> tokens;
    CallStore([&] { tokens = store.GetDot1XIds(); },
              [](int) { return Fault::Generate(Fault::ActionFailed); });
    // Every token is checked before any is deleted; one named twice fails
    // the second time.
    std::vector<std::string> requested;
    for (int i = 0; i < request->__sizeDot1XConfigurationToken; ++i) {
      const std::string token = Text(request->Dot1XConfigurationToken[i]);
      if (tokens.erase(token) == 0)
        throw TokenFault(0);
      requested.push_back(token);
    }
    for (const std::string& token : requested)
      CallStore([&] { store.DeleteDot1XConfiguration(token); }, &TokenFault);
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered = RegisterSoapOperation("Device", "CreateDot1XConfiguration",
                                               &soap_serve___Device__CreateDot1XConfiguration) &&
                         RegisterSoapOperation("Device", "SetDot1XConfiguration",
                                               &soap_serve___Device__SetDot1XConfiguration) &&
                         RegisterSoapOperation("Device", "GetDot1XConfiguration",
                                               &soap_serve___Device__GetDot1XConfiguration) &&
                         RegisterSoapOperation("Device", "GetDot1XConfigurations",
                                               &soap_serve___Device__GetDot1XConfigurations) &&
                         RegisterSoapOperation("Device", "DeleteDot1XConfiguration",
                                               &soap_serve___Device__DeleteDot1XConfiguration);
}  // namespace
