// The certificate operations of the device service: self-signed certificates
// over a new key, PKCS#10 requests for a certificate's key, uploads of
// certificates (with or without a private key, and CA certificates), their
// lists, details and TLS status, their deletion, and the client certificate
// mode. The operations keep no state: everything lives in the certificate
// store, whose error numbers each operation turns into its own faults.
//
// The device keeps no client certificate mode of its own: the mode is the
// front web server's HTTPS switch, read from and set through the network
// configuration daemon.

#include <openssl/x509.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/CertificateUtil.h"
#include "tavik/vorlan/imp/CertificatesImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/DeviceOperation.h"

namespace tavik::vorlan::onvif {

namespace {

using imp::CertificatesImp;
using imp::CertificateUtil;

// Either of the two grants the creating, loading and deleting operations;
// the second alone guards the TLS status and the client certificate mode.
const char* const kCertificatePermission = "{669136e6-db83-47f3-ba13-92553225a528}";
const char* const kKeystorePermission = "{6138ed72-3613-458a-b1a8-79cba62ae49c}";

const char* const kUnknownReference = "Unknown certificate reference";
const char* const kIdTaken = "CertificateID already exists or is not of type xsd:ID.";
const char* const kInvalidSubject = "Invalid Subject";
const char* const kTooManyKeys = "Too many keys";
const char* const kTooManyCertificates = "Too many certificates";

// The request context of the certificate operations, which may accept
// either of two permissions.
class OnvifCertificateSoapContext : public OnvifSoapContext {
 public:
  explicit OnvifCertificateSoapContext(struct soap* soap) : OnvifSoapContext(soap, "Device") {}
  OnvifCertificateSoapContext(struct soap* soap, const char* permission)
      : OnvifSoapContext(soap, "Device", permission) {}
  ~OnvifCertificateSoapContext() override = default;

  void RequireEitherPermission() const {
    if (!HasPermission(kCertificatePermission) && !HasPermission(kKeystorePermission))
      throw Fault::Generate(Fault::NotAuthorized);
  }
};

struct CertificateLoadItem {
  std::optional<std::string> certificateId;
  std::string certificate;
  std::string privateKey;
  std::string password;
  bool withPrivateKey = false;
  bool authority = false;
};

std::string Bytes(const tt__BinaryData* data) {
  if (!data || !data->Data.__ptr || data->Data.__size <= 0)
    return "";
  return std::string(reinterpret_cast<const char*>(data->Data.__ptr),
                     static_cast<size_t>(data->Data.__size));
}

std::string Text(const char* text) {
  return text ? text : "";
}

template <class T>
T* New(const SoapContext& context) {
  return static_cast<T*>(context.AllocInit(sizeof(T)));
}

tt__BinaryData* NewBinaryData(const SoapContext& context, const std::string& bytes) {
  auto* data = New<tt__BinaryData>(context);
  data->Data.__ptr = context.new_data(bytes, data->Data.__size);
  return data;
}

// Appends one element to a list in the request's memory.
template <class T>
T& Append(const SoapContext& context, T*& list, int& size) {
  const auto old_size = static_cast<unsigned>(size) * sizeof(T);
  list = static_cast<T*>(context.Realloc(list, static_cast<unsigned>(old_size),
                                         static_cast<unsigned>(old_size + sizeof(T))));
  return list[size++];
}

using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

Name ParseSubject(const std::string& subject) {
  return Name(CertificateUtil::CreateX509NameFromSubject(subject), &X509_NAME_free);
}

// Runs a store call; a thrown error number, or any exception but a fault,
// becomes the fault `fault` makes of it (-1 for no error number).
template <class Call, class Map>
auto Translate(Call&& call, Map&& fault) -> decltype(call()) {
  try {
    return call();
  } catch (int code) {
    throw fault(code);
  } catch (const IFaultException&) {
    throw;
  } catch (...) {
    throw fault(-1);
  }
}

// The password of an upload: the text of the first extension element when
// it is named "Password" without namespace.
std::string PasswordOf(const tt__CertificateWithPrivateKey& item) {
  if (!item.__any || item.__size <= 0)
    return "";
  const soap_dom_element& first = item.__any[0];
  if ((first.nstr && *first.nstr) || !first.name || std::strcmp(first.name, "Password") != 0)
    return "";
  return Text(first.text);
}

IFaultException LoadFault(int code, const std::string& text) {
  switch (code) {
    case 7:
      return Fault::Generate(Fault::MaximumNumberOfCertificatesReached, kTooManyCertificates);
    case 14:
      return Fault::Generate(Fault::InvalidArgValText, text);
    case 17:
      return Fault::Generate(Fault::InvalidCertificateId, kIdTaken);
    case 22:
      return Fault::Generate(Fault::CertificateFormat);
    case 28:
      return Fault::Generate(Fault::MaximumNumberOfKeysReached, kTooManyKeys);
    case 129:
      return Fault::Generate(Fault::KeysNotMatching);
    default:
      return Fault::Generate(Fault::ActionFailed);
  }
}

// Stores every item or none: on the first failure the certificates this
// call stored are removed again.
void LoadCertificateItems(const std::vector<CertificateLoadItem>& items) {
  CertificatesImp& store = *CertificatesImp::Get();
  std::vector<std::string> stored;
  std::set<std::string> given;
  std::string text;
  try {
    for (const CertificateLoadItem& item : items) {
      if (!item.certificateId) {
        text = "Missing CertificateID";
        throw 14;
      }
      if (store.HasCertificateId(*item.certificateId))
        throw 17;
      if (item.certificate.empty()) {
        text = "Missing Certificate Data";
        throw 14;
      }
      if (item.withPrivateKey && item.privateKey.empty()) {
        text = "Missing PrivateKey Data";
        throw 14;
      }
      if (!given.insert(*item.certificateId).second) {
        text = "Duplicate ID";
        throw 14;
      }
      stored.push_back(store.LoadCertificate(*item.certificateId, "", item.certificate,
                                             item.privateKey, item.password, false));
      if (store.IsCertificateAuthority(stored.back()) != item.authority)
        throw 22;
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    for (const std::string& id : stored) {
      try {
        store.DeleteCertificate(id);
      } catch (...) {
      }
    }
    try {
      std::rethrow_exception(failure);
    } catch (int code) {
      throw LoadFault(code, text);
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
  }
}

int LoadCertificateList(struct soap* soap, const char* operation, const void* request, int size,
                        const tt__Certificate* list, bool authority) {
  return RunDeviceOperation(soap, operation, [&] {
    OnvifCertificateSoapContext context(soap);
    context.RequireEitherPermission();
    RequireRequest(request);
    std::vector<CertificateLoadItem> items;
    for (int i = 0; list && i < size; ++i) {
      CertificateLoadItem item;
      if (list[i].CertificateID)
        item.certificateId = list[i].CertificateID;
      item.certificate = Bytes(list[i].Certificate);
      item.authority = authority;
      items.push_back(std::move(item));
    }
    LoadCertificateItems(items);
    return SOAP_OK;
  });
}

void FillCertificate(const SoapContext& context, CertificatesImp& store, const std::string& id,
                     tt__Certificate& out) {
  out.CertificateID = context.new_string(id);
  out.Certificate = NewBinaryData(context, store.GetData(id));
}

template <class Entry, class Fill>
int ListCertificates(struct soap* soap, const char* operation, const void* response, Entry*& list,
                     int& size, Fill&& fill) {
  return RunDeviceOperation(soap, operation, [&] {
    OnvifCertificateSoapContext context(soap);
    RequireResponse(response);
    CertificatesImp& store = *CertificatesImp::Get();
    list = nullptr;
    size = 0;
    for (const std::string& id : store.GetCertificateIds())
      fill(context, store, id, list, size);
    return SOAP_OK;
  });
}

// Whether the front web server's HTTPS is on, asked from the network
// configuration daemon; false when that fails.
bool HttpsEnabled(VorlanEnv* env) {
  try {
    if (env == nullptr)
      throw 5;
    auto& networking = env->SummonImpAs<imp::ProviderImp<interfaces::INetworkingV2Provider>>();
    std::istringstream in(
        networking.GetProvider()->Get("{\"settings\":[\"[Webserver/HTTPS]Enabled\"]}"));
    json::Object reply;
    json::Reader::Read(reply, in);
    return static_cast<const json::Boolean&>(std::as_const(reply)["[Webserver/HTTPS]Enabled"])
        .Value();
  } catch (...) {
    core::Logger::GetLogger("Certificates")
        ->Warning("HttpsEnabled can't get HTTPS flag: assuming disabled");
    return false;
  }
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

SOAP_FMAC5 int SOAP_FMAC6
__Device__CreateCertificate(struct soap* soap, struct _Device__CreateCertificate* request,
                            struct _Device__CreateCertificateResponse* response) {
  return RunDeviceOperation(soap, "CreateCertificate", [&] {
    OnvifCertificateSoapContext context(soap);
    context.RequireEitherPermission();
    RequireRequest(request);
    RequireResponse(response);
    const std::string requested_id = Text(request->CertificateID);
    const std::string subject = Text(request->Subject);
    VorlanTime not_before;
    VorlanTime not_after;
    try {
      not_before = context.getEnv()->Now();
      not_after = not_before + Duration::FromDays(365);
      if (request->ValidNotBefore)
        not_before = VorlanTime(std::string(request->ValidNotBefore));
      if (request->ValidNotAfter)
        not_after = VorlanTime(std::string(request->ValidNotAfter));
    } catch (...) {
      throw Fault::Generate(Fault::InvalidDateTime);
    }
    CertificatesImp& store = *CertificatesImp::Get();
    std::string key_id;
    try {
      store.CreateKey("", true, 1024, true, key_id);
    } catch (int code) {
      if (code == 22)
        throw Fault::Generate(Fault::KeyLength);
      if (code == 28)
        throw Fault::Generate(Fault::MaximumNumberOfKeysReached, kTooManyKeys);
      throw Fault::Generate(Fault::ActionFailed);
    }
    // A subject that cannot be parsed, or a refusal before the store starts
    // (16 certificates, an id not conformant), leaves the new key; later
    // failures let the store remove it.
    const std::string id = Translate(
        [&] {
          Name name = ParseSubject(subject);
          return store.CreateCertificate(requested_id, key_id, name.get(), not_before, not_after);
        },
        [](int code) {
          switch (code) {
            case 2:
              return Fault::Generate(Fault::KeyId, "No key is stored under the requested KeyID.");
            case 17:
              return Fault::Generate(Fault::InvalidCertificateId, kIdTaken);
            case 22:
              return Fault::Generate(Fault::InvalidArgValText, kInvalidSubject);
            case 28:
              return Fault::Generate(Fault::MaximumNumberOfCertificatesReached,
                                     kTooManyCertificates);
            default:
              return Fault::Generate(Fault::ActionFailed);
          }
        });
    auto* certificate = New<tt__Certificate>(context);
    FillCertificate(context, store, id, *certificate);
    response->NvtCertificate = certificate;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetPkcs10Request(struct soap* soap, struct _Device__GetPkcs10Request* request,
                           struct _Device__GetPkcs10RequestResponse* response) {
  return RunDeviceOperation(soap, "GetPkcs10Request", [&] {
    OnvifCertificateSoapContext context(soap);
    context.RequireEitherPermission();
    RequireRequest(request);
    RequireResponse(response);
    if (!request->CertificateID)
      throw Fault::Generate(Fault::InvalidCertificateId, kUnknownReference);
    CertificatesImp& store = *CertificatesImp::Get();
    const std::string key_id = Translate(
        [&] { return store.GetKeyId(request->CertificateID); },
        [](int) { return Fault::Generate(Fault::InvalidCertificateId, kUnknownReference); });
    // A certificate without a key in the store fails here with the store's
    // error number, which no fault of this operation names.
    if (!store.HasPrivateKey(key_id))
      throw Fault::Generate(Fault::InvalidArgValText, "Certificate has no matching private key");
    const std::string der = Translate(
        [&] {
          Name name = ParseSubject(Text(request->Subject));
          return store.CreateRequest(key_id, name.get());
        },
        [](int code) {
          if (code == 1 || code == 2)
            return Fault::Generate(Fault::InvalidCertificateId, kUnknownReference);
          if (code == 22)
            return Fault::Generate(Fault::InvalidArgValText, kInvalidSubject);
          return Fault::Generate(Fault::ActionFailed);
        });
    response->Pkcs10Request = NewBinaryData(context, der);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__LoadCertificates(struct soap* soap,
                                                     struct _Device__LoadCertificates* request,
                                                     struct _Device__LoadCertificatesResponse*) {
  return LoadCertificateList(soap, "LoadCertificates", request,
                             request ? request->__sizeNVTCertificate : 0,
                             request ? request->NVTCertificate : nullptr, false);
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__LoadCACertificates(struct soap* soap, struct _Device__LoadCACertificates* request,
                             struct _Device__LoadCACertificatesResponse*) {
  return LoadCertificateList(soap, "LoadCACertificates", request,
                             request ? request->__sizeCACertificate : 0,
                             request ? request->CACertificate : nullptr, true);
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__LoadCertificateWithPrivateKey(
    struct soap* soap, struct _Device__LoadCertificateWithPrivateKey* request,
    struct _Device__LoadCertificateWithPrivateKeyResponse*) {
  return RunDeviceOperation(soap, "LoadCertificateWithPrivateKey", [&] {
    OnvifCertificateSoapContext context(soap);
    context.RequireEitherPermission();
    RequireRequest(request);
    std::vector<CertificateLoadItem> items;
    for (int i = 0;
         request->CertificateWithPrivateKey && i < request->__sizeCertificateWithPrivateKey; ++i) {
      const tt__CertificateWithPrivateKey& element = request->CertificateWithPrivateKey[i];
      CertificateLoadItem item;
      if (element.CertificateID)
        item.certificateId = element.CertificateID;
      item.certificate = Bytes(element.Certificate);
      item.privateKey = Bytes(element.PrivateKey);
      item.password = PasswordOf(element);
      item.withPrivateKey = true;
      items.push_back(std::move(item));
    }
    LoadCertificateItems(items);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__DeleteCertificates(struct soap* soap, struct _Device__DeleteCertificates* request,
                             struct _Device__DeleteCertificatesResponse*) {
  return RunDeviceOperation(soap, "DeleteCertificates", [&] {
    OnvifCertificateSoapContext context(soap);
    context.RequireEitherPermission();
    RequireRequest(request);
    if (request->__sizeCertificateID > 0 && !request->CertificateID)
      throw ClientFaultException("No Tag", "ter:Tag", "CertificateID");
    CertificatesImp& store = *CertificatesImp::Get();
    // Every id is checked before anything is deleted.
    std::vector<std::pair<std::string, bool>> ids;
    for (int i = 0; i < request->__sizeCertificateID; ++i) {
      const char* id = request->CertificateID[i];
      if (!id || !store.HasCertificateId(id))
        throw Fault::Generate(Fault::InvalidCertificateId, kUnknownReference);
      const bool referenced = store.IsCertificateReferenced(id);
      if (referenced) {
        for (const std::string& path : store.FindPathIdsFor(id)) {
          if (store.IsPathReferenced(path))
            throw Fault::Generate(Fault::OperationProhibitedText,
                                  "\"" + std::string(id) + "\" is in use");
        }
      }
      ids.emplace_back(id, referenced);
    }
    const auto failed = [](int) { return Fault::Generate(Fault::ActionFailed); };
    for (const auto& entry : ids) {
      // A plain name: clang does not let lambdas capture structured bindings.
      const std::string& id = entry.first;
      if (entry.second) {
        for (const std::string& path : store.FindPathIdsFor(id))
          Translate([&] { store.DeletePath(path); }, failed);
      }
      const std::string key_id = store.GetKeyId(id);
      Translate([&] { store.DeleteCertificate(id); }, failed);
      // The key may serve another certificate, or there may be none.
      try {
        store.DeleteKey(key_id);
      } catch (...) {
      }
    }
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__SetCertificatesStatus(struct soap* soap, struct _Device__SetCertificatesStatus* request,
                                struct _Device__SetCertificatesStatusResponse*) {
  return RunDeviceOperation(soap, "SetCertificatesStatus", [&] {
    OnvifCertificateSoapContext context(soap, kKeystorePermission);
    RequireRequest(request);
    if (request->__sizeCertificateStatus <= 0)
      return SOAP_OK;
    if (!request->CertificateStatus)
      throw ClientFaultException("No Tag", "ter:Tag", "CertificateStatus");
    CertificatesImp& store = *CertificatesImp::Get();
    for (int i = 0; i < request->__sizeCertificateStatus; ++i) {
      const char* id = request->CertificateStatus[i].CertificateID;
      if (!id || !store.HasCertificateId(id) || !store.IsValidForTls(id))
        throw Fault::Generate(Fault::InvalidCertificateId, kUnknownReference);
    }
    for (int i = 0; i < request->__sizeCertificateStatus; ++i)
      store.SetEnabled(request->CertificateStatus[i].CertificateID,
                       request->CertificateStatus[i].Status);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__SetClientCertificateMode(
    struct soap* soap, struct _Device__SetClientCertificateMode* request,
    struct _Device__SetClientCertificateModeResponse*) {
  return RunDeviceOperation(soap, "SetClientCertificateMode", [&] {
    OnvifCertificateSoapContext context(soap, kKeystorePermission);
    RequireRequest(request);
    if (request->Enabled == HttpsEnabled(context.getEnv()))
      return SOAP_OK;
    CertificatesImp& store = *CertificatesImp::Get();
    std::string path_id;
    if (request->Enabled) {
      path_id = store.GetLegacyPathId();
      if (path_id.empty())
        throw Fault::Generate(Fault::ClientAuth);
    }
    if (!store.SetTls(path_id))
      throw Fault::Generate(Fault::ActionFailed);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetCertificates(struct soap* soap, struct _Device__GetCertificates*,
                          struct _Device__GetCertificatesResponse* response) {
  tt__Certificate* unused_list = nullptr;
  int unused_size = 0;
  return ListCertificates(soap, "GetCertificates", response,
                          response ? response->NvtCertificate : unused_list,
                          response ? response->__sizeNvtCertificate : unused_size,
                          [](const SoapContext& context, CertificatesImp& store,
                             const std::string& id, tt__Certificate*& list, int& size) {
                            if (!store.IsCertificateAuthority(id))
                              FillCertificate(context, store, id, Append(context, list, size));
                          });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetCACertificates(struct soap* soap, struct _Device__GetCACertificates*,
                            struct _Device__GetCACertificatesResponse* response) {
  tt__Certificate* unused_list = nullptr;
  int unused_size = 0;
  return ListCertificates(soap, "GetCACertificates", response,
                          response ? response->CACertificate : unused_list,
                          response ? response->__sizeCACertificate : unused_size,
                          [](const SoapContext& context, CertificatesImp& store,
                             const std::string& id, tt__Certificate*& list, int& size) {
                            if (store.IsCertificateAuthority(id))
                              FillCertificate(context, store, id, Append(context, list, size));
                          });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetCertificatesStatus(struct soap* soap, struct _Device__GetCertificatesStatus*,
                                struct _Device__GetCertificatesStatusResponse* response) {
  tt__CertificateStatus* unused_list = nullptr;
  int unused_size = 0;
  return ListCertificates(soap, "GetCertificatesStatus", response,
                          response ? response->CertificateStatus : unused_list,
                          response ? response->__sizeCertificateStatus : unused_size,
                          [](const SoapContext& context, CertificatesImp& store,
                             const std::string& id, tt__CertificateStatus*& list, int& size) {
                            if (!store.IsValidForTls(id))
                              return;
                            tt__CertificateStatus& status = Append(context, list, size);
                            status.CertificateID = context.new_string(id);
                            status.Status = store.IsEnabled(id);
                          });
}

SOAP_FMAC5 int SOAP_FMAC6 __Device__GetCertificateInformation(
    struct soap* soap, struct _Device__GetCertificateInformation* request,
    struct _Device__GetCertificateInformationResponse* response) {
  return RunDeviceOperation(soap, "GetCertificateInformation", [&] {
    OnvifCertificateSoapContext context(soap);
    RequireRequest(request);
    RequireResponse(response);
    CertificatesImp& store = *CertificatesImp::Get();
    if (!request->CertificateID || !store.HasCertificateId(request->CertificateID))
      throw Fault::Generate(Fault::InvalidCertificateId, "Invalid CertificateID");
    const std::string id = request->CertificateID;
    auto* info = New<tt__CertificateInformation>(context);
    info->CertificateID = context.new_string(id);
    info->IssuerDN = context.new_string(store.GetIssuer(id));
    info->SubjectDN = context.new_string(store.GetSubject(id));
    const std::string usage = store.GetUsage(id);
    if (!usage.empty()) {
      info->KeyUsage = New<tt__CertificateUsage>(context);
      info->KeyUsage->__item = context.new_string(usage);
      info->KeyUsage->Critical = store.IsUsageCritical(id);
    }
    const std::string extended = store.GetExtendedUsage(id);
    if (!extended.empty()) {
      info->ExtendedKeyUsage = New<tt__CertificateUsage>(context);
      info->ExtendedKeyUsage->__item = context.new_string(extended);
      info->ExtendedKeyUsage->Critical = store.IsExtendedUsageCritical(id);
    }
    info->KeyLength = New<int>(context);
    *info->KeyLength = static_cast<int>(store.GetKeyLength(id));
    info->Version = context.new_string(store.GetVersion(id));
    info->SerialNum = context.new_string(store.GetSerialNumber(id));
    info->SignatureAlgorithm = context.new_string(store.GetSignatureAlgorithm(id));
    info->Validity = New<tt__DateTimeRange>(context);
    info->Validity->From = context.new_string(store.GetValidFrom(id).ToXsd(false));
    info->Validity->Until = context.new_string(store.GetValidUntil(id).ToXsd(false));
    response->CertificateInformation = info;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__Device__GetClientCertificateMode(struct soap* soap, struct _Device__GetClientCertificateMode*,
                                   struct _Device__GetClientCertificateModeResponse* response) {
  return RunDeviceOperation(soap, "GetClientCertificateMode", [&] {
    OnvifCertificateSoapContext context(soap);
    RequireResponse(response);
    response->Enabled = HttpsEnabled(context.getEnv());
    return SOAP_OK;
  });
}

namespace {
const bool kRegistered =
    RegisterSoapOperation("Device", "CreateCertificate", &soap_serve___Device__CreateCertificate) &&
    RegisterSoapOperation("Device", "GetPkcs10Request", &soap_serve___Device__GetPkcs10Request) &&
    RegisterSoapOperation("Device", "LoadCertificates", &soap_serve___Device__LoadCertificates) &&
    RegisterSoapOperation("Device", "LoadCACertificates",
                          &soap_serve___Device__LoadCACertificates) &&
    RegisterSoapOperation("Device", "LoadCertificateWithPrivateKey",
                          &soap_serve___Device__LoadCertificateWithPrivateKey) &&
    RegisterSoapOperation("Device", "DeleteCertificates",
                          &soap_serve___Device__DeleteCertificates) &&
    RegisterSoapOperation("Device", "SetCertificatesStatus",
                          &soap_serve___Device__SetCertificatesStatus) &&
    RegisterSoapOperation("Device", "SetClientCertificateMode",
                          &soap_serve___Device__SetClientCertificateMode) &&
    RegisterSoapOperation("Device", "GetCertificates", &soap_serve___Device__GetCertificates) &&
    RegisterSoapOperation("Device", "GetCACertificates", &soap_serve___Device__GetCACertificates) &&
    RegisterSoapOperation("Device", "GetCertificatesStatus",
                          &soap_serve___Device__GetCertificatesStatus) &&
    RegisterSoapOperation("Device", "GetCertificateInformation",
                          &soap_serve___Device__GetCertificateInformation) &&
    RegisterSoapOperation("Device", "GetClientCertificateMode",
                          &soap_serve___Device__GetClientCertificateMode);
}  // namespace
