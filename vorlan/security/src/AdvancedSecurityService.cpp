// The ONVIF advanced security service (prefix "tas"): key pairs,
// certificates, certification paths and the certification path of the front
// web server's HTTPS, over the certificate store. The service keeps no state;
// each operation checks its request, calls the store and turns the store's
// error numbers into the operation's faults. A code an operation does not
// translate reaches the generic handler ("Unknown exception").

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AdvancedSecurity.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/CertificateUtil.h"
#include "tavik/vorlan/imp/CertificatesImp.h"

namespace tavik::vorlan::onvif {

std::string EstimatedCreationTime(unsigned seconds) {
  if (seconds < 60)
    return "PT" + std::to_string(seconds) + "S";
  const unsigned minutes = (seconds + 30) / 60;
  if (minutes < 60)
    return "PT" + std::to_string(minutes) + "M";
  return "PT" + std::to_string((minutes + 30) / 60) + "H";
}

namespace {

using imp::CertificatesImp;
using imp::CertificateUtil;

const char* const kPermission = "{6138ed72-3613-458a-b1a8-79cba62ae49c}";
const char* const kNamespace = "tas";

const char* const kNoKey = "No key is stored under the requested KeyID.";
const char* const kNoKeyPair =
    "No key is stored under the requested KeyID or the key specified by the requested KeyID is "
    "not an asymmetric key pair.";
const char* const kNoCertificate = "No certificate is stored under the requested CertificateID.";
const char* const kUnknownCertificate =
    "For at least one of the supplied certificate IDs, there exists no certificate in the "
    "device's keystore.";
const char* const kSubjectIncomplete = "The specified subject is invalid or incomplete.";
const char* const kUnsupportedAlgorithm =
    "The specified signature algorithm is not supported by the device.";

// The frame of every operation: its logger "<PortType>:<Operation>", the
// trace line, and every exception turned into the request's fault.
template <class Body>
int Run(struct soap* soap, const char* port_type, const char* operation, Body&& body) {
  const core::Logger* logger =
      core::Logger::GetLogger(std::string(port_type) + ":" + std::string(operation));
  logger->Trace("Executing soap request");
  try {
    return body();
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (const std::exception& e) {
    return HandleSoapFault(soap, logger, e).Execute();
  } catch (...) {
    return HandleSoapFault(soap, logger).Execute();
  }
}

void RequireRequest(const void* request) {
  if (!request)
    throw ClientFaultException("No Tag", "ter:Tag", Fault::kRequest);
}

void RequireResponse(const void* response) {
  if (!response)
    throw ClientFaultException("No Tag", "ter:Tag", Fault::kResponse);
}

std::string Text(const char* text) {
  return text ? text : "";
}

std::string Bytes(const tas__DERBytes* bytes) {
  if (!bytes || !bytes->__ptr || bytes->__size <= 0)
    return "";
  return std::string(reinterpret_cast<const char*>(bytes->__ptr),
                     static_cast<size_t>(bytes->__size));
}

template <class T>
T* New(const SoapContext& context, size_t count = 1) {
  return static_cast<T*>(context.AllocInit(static_cast<unsigned>(count * sizeof(T))));
}

void SetBytes(const SoapContext& context, const std::string& bytes, tas__DERBytes& out) {
  out.__ptr = context.new_data(bytes, out.__size);
}

// Runs a store call; a thrown error number becomes the fault `fault` makes of
// it.
template <class Call, class Map>
auto Translate(Call&& call, Map&& fault) -> decltype(call()) {
  try {
    return call();
  } catch (int code) {
    throw fault(code);
  }
}

// ------------------------------------------------------------ subject names

using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;
using Groups = std::map<int, std::vector<const char*>>;

// Decodes one value and appends it as a relative name of its own.
void AddSubjectValue(X509_NAME* name, int nid, const char* value) {
  if (!value)
    throw Fault::Generate(Fault::InvalidSubject, kSubjectIncomplete);
  std::string text = value;
  try {
    CertificateUtil::DecodeHexString(text);
    CertificateUtil::AddRDNToX509Name(name, nid, text, false);
  } catch (int code) {
    if (code == 22)
      throw Fault::Generate(Fault::InvalidSubject, kSubjectIncomplete);
    throw Fault::Generate(Fault::ActionFailed);
  }
}

// The values of one named list, then the generic values of its type, which
// are then used up.
void AddSubjectAttribute(X509_NAME* name, int nid, Groups& groups, char* const* values, int count) {
  for (int i = 0; values && i < count; ++i)
    AddSubjectValue(name, nid, values[i]);
  auto group = groups.find(nid);
  if (group == groups.end())
    return;
  for (const char* value : group->second)
    AddSubjectValue(name, nid, value);
  groups.erase(group);
}

const struct {
  int tas__DistinguishedName::*size;
  char** tas__DistinguishedName::*values;
  int nid;
} kNamedLists[] = {
    {&tas__DistinguishedName::__sizeCountry, &tas__DistinguishedName::Country, NID_countryName},
    {&tas__DistinguishedName::__sizeStateOrProvinceName,
     &tas__DistinguishedName::StateOrProvinceName, NID_stateOrProvinceName},
    {&tas__DistinguishedName::__sizeLocality, &tas__DistinguishedName::Locality, NID_localityName},
    {&tas__DistinguishedName::__sizeOrganization, &tas__DistinguishedName::Organization,
     NID_organizationName},
    {&tas__DistinguishedName::__sizeOrganizationalUnit, &tas__DistinguishedName::OrganizationalUnit,
     NID_organizationalUnitName},
    {&tas__DistinguishedName::__sizeCommonName, &tas__DistinguishedName::CommonName,
     NID_commonName},
    {&tas__DistinguishedName::__sizeSerialNumber, &tas__DistinguishedName::SerialNumber,
     NID_serialNumber},
    {&tas__DistinguishedName::__sizeDistinguishedNameQualifier,
     &tas__DistinguishedName::DistinguishedNameQualifier, NID_dnQualifier},
    {&tas__DistinguishedName::__sizeTitle, &tas__DistinguishedName::Title, NID_title},
    {&tas__DistinguishedName::__sizeSurname, &tas__DistinguishedName::Surname, NID_surname},
    {&tas__DistinguishedName::__sizeGivenName, &tas__DistinguishedName::GivenName, NID_givenName},
    {&tas__DistinguishedName::__sizeGenerationQualifier,
     &tas__DistinguishedName::GenerationQualifier, NID_generationQualifier},
    {&tas__DistinguishedName::__sizeInitials, &tas__DistinguishedName::Initials, NID_initials},
    {&tas__DistinguishedName::__sizePseudonym, &tas__DistinguishedName::Pseudonym, NID_pseudonym},
};

// The X.509 name of a requested subject; empty for none. Every value is a
// relative name of its own: the named lists in a fixed order, each followed
// by the generic values of its type, then the other generic values by type.
Name CreateX509NameFromDistinguishedName(const tas__DistinguishedName* subject) {
  Name name(X509_NAME_new(), &X509_NAME_free);
  if (!name)
    throw Fault::Generate(Fault::ActionFailed);
  if (!subject)
    return name;
  Groups groups;
  for (int i = 0; subject->GenericAttribute && i < subject->__sizeGenericAttribute; ++i) {
    const tas__DNAttributeTypeAndValue& attribute = subject->GenericAttribute[i];
    if (!attribute.Type || !attribute.Value)
      throw Fault::Generate(Fault::InvalidSubject, kSubjectIncomplete);
    const char* type = attribute.Type;
    if (std::strncmp(type, "oid.", 4) == 0 || std::strncmp(type, "OID.", 4) == 0)
      type += 4;
    const int nid = OBJ_txt2nid(type);
    if (nid == NID_undef)
      throw Fault::Generate(Fault::InvalidSubject,
                            std::string("The specified subject is invalid (\"") + attribute.Type +
                                "\" is not a recognized attribute type).");
    groups[nid].push_back(attribute.Value);
  }
  for (const auto& list : kNamedLists)
    AddSubjectAttribute(name.get(), list.nid, groups, subject->*list.values, subject->*list.size);
  for (const auto& [nid, values] : groups) {
    for (const char* value : values)
      AddSubjectValue(name.get(), nid, value);
  }
  return name;
}

// 0 for none (the store's default for the key).
int SignatureNid(const tas__AlgorithmIdentifier* algorithm) {
  if (!algorithm)
    return 0;
  const int nid = algorithm->algorithm ? OBJ_txt2nid(algorithm->algorithm) : NID_undef;
  if (nid == NID_undef)
    throw Fault::Generate(Fault::UnsupportedSignatureAlgorithm, kUnsupportedAlgorithm);
  return nid;
}

imp::X509v3ReqAttribute Extension(const tas__X509v3Extension& extension) {
  return imp::X509v3ReqAttribute(Text(extension.extnOID), Bytes(extension.extnValue),
                                 extension.critical && *extension.critical);
}

// ------------------------------------------------------------ certificates

void FillX509Certificate(const SoapContext& context, CertificatesImp& store, const std::string& id,
                         tas__X509Certificate& out) {
  const std::string data = store.GetData(id);
  const std::string key_id = store.GetKeyId(id);
  const std::string alias = store.GetCertificateAlias(id);
  out.CertificateID = context.new_string(id);
  out.KeyID = context.new_string(key_id);
  out.Alias = context.new_string(alias);
  SetBytes(context, data, out.CertificateContent);
}

// ------------------------------------------------------------ TLS server

std::vector<std::string> PathOrNone(CertificatesImp& store, const std::string& id) {
  try {
    return store.GetPath(id);
  } catch (int) {
    return {};
  }
}

void SetFirstEnabled(CertificatesImp& store, const std::vector<std::string>& ids, bool enabled) {
  if (!ids.empty() && !ids.front().empty())
    store.SetEnabled(ids.front(), enabled);
}

// Makes a stored path the TLS server's path; throws the store's codes, 22
// for a path without server certificate, 28 when adding while one is
// assigned, 5 when the network daemon refuses.
void AssignTlsPath(CertificatesImp& store, const std::string& path_id, bool adding) {
  const std::vector<std::string> ids = store.GetPath(path_id);
  if (ids.empty() || ids.front().empty())
    throw 22;
  const std::string current = store.GetTlsPathId();
  if (adding) {
    if (!current.empty())
      throw 28;
  } else if (!current.empty()) {
    SetFirstEnabled(store, PathOrNone(store, current), false);
  }
  if (!store.SetTls(path_id))
    throw 5;
  SetFirstEnabled(store, PathOrNone(store, path_id), true);
}

CertificatesImp& Store() {
  return *CertificatesImp::Get();
}

}  // namespace

}  // namespace tavik::vorlan::onvif

using namespace tavik;
using namespace tavik::vorlan;
using namespace tavik::vorlan::onvif;

// --------------------------------------------------- AdvancedSecurityService

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetServiceCapabilities(struct soap* soap, struct _tas__GetServiceCapabilities*,
                              struct _tas__GetServiceCapabilitiesResponse* response) {
  return Run(soap, "AdvancedSecurityService", "GetServiceCapabilities", [&] {
    OnvifSoapContext context(soap, kNamespace);
    RequireResponse(response);
    response->Capabilities = const_cast<tas__Capabilities*>(Store().GetCapabilities());
    return SOAP_OK;
  });
}

// ------------------------------------------------------------------ Keystore

SOAP_FMAC5 int SOAP_FMAC6 __tas__CreateRSAKeyPair(struct soap* soap,
                                                  struct _tas__CreateRSAKeyPair* request,
                                                  struct _tas__CreateRSAKeyPairResponse* response) {
  return Run(soap, "Keystore", "CreateRSAKeyPair", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    unsigned length = 0;
    if (!request->KeyLength || !core::StringUtil::TryParse(request->KeyLength, length))
      throw Fault::Generate(Fault::KeyLength);
    std::string id;
    const int seconds = Translate(
        [&] { return Store().CreateKey(Text(request->Alias), true, length, false, id); },
        [](int code) {
          if (code == 22)
            return Fault::Generate(Fault::KeyLength);
          if (code == 28)
            return Fault::Generate(Fault::MaximumNumberOfKeysReached,
                                   "The device does not have enough storage space to store the "
                                   "key pair to be generated.");
          return Fault::Generate(Fault::ActionFailed);
        });
    response->KeyID = context.new_string(id);
    response->EstimatedCreationTime = context.new_string(
        EstimatedCreationTime(seconds < 0 ? 0u : static_cast<unsigned>(seconds)));
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__GetKeyStatus(struct soap* soap, struct _tas__GetKeyStatus* request,
                                              struct _tas__GetKeyStatusResponse* response) {
  return Run(soap, "Keystore", "GetKeyStatus", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->KeyID)
      throw Fault::Generate(Fault::KeyId, kNoKey);
    const CertificateUtil::KeyState state =
        Translate([&] { return Store().KeyStatus(request->KeyID); },
                  [](int code) {
                    return code == 22 ? Fault::Generate(Fault::KeyId, kNoKey)
                                      : Fault::Generate(Fault::ActionFailed);
                  });
    response->KeyStatus = context.new_string(CertificateUtil::KeyStateToOnvif(state));
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetPrivateKeyStatus(struct soap* soap, struct _tas__GetPrivateKeyStatus* request,
                           struct _tas__GetPrivateKeyStatusResponse* response) {
  return Run(soap, "Keystore", "GetPrivateKeyStatus", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->KeyID)
      throw Fault::Generate(Fault::KeyId, kNoKey);
    response->hasPrivateKey = Translate([&] { return Store().HasPrivateKey(request->KeyID); },
                                        [](int code) {
                                          return code == 22 ? Fault::Generate(Fault::KeyId, kNoKey)
                                                            : Fault::Generate(Fault::ActionFailed);
                                        });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__GetAllKeys(struct soap* soap, struct _tas__GetAllKeys*,
                                            struct _tas__GetAllKeysResponse* response) {
  return Run(soap, "Keystore", "GetAllKeys", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireResponse(response);
    const std::set<CertificateUtil::KeyAttributes> keys = Store().GetKeys();
    if (keys.empty())
      return SOAP_OK;
    auto* list = New<tas__KeyAttribute>(context, keys.size());
    int n = 0;
    for (const CertificateUtil::KeyAttributes& key : keys) {
      tas__KeyAttribute& out = list[n++];
      out.KeyID = context.new_string(key.keyId);
      if (!key.alias.empty())
        out.Alias = context.new_string(key.alias);
      out.hasPrivateKey = New<bool>(context);
      *out.hasPrivateKey = key.hasPrivateKey;
      out.KeyStatus = context.new_string(CertificateUtil::KeyStateToOnvif(key.state));
    }
    response->KeyAttribute = list;
    response->__sizeKeyAttribute = n;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__DeleteKey(struct soap* soap, struct _tas__DeleteKey* request,
                                           struct _tas__DeleteKeyResponse*) {
  return Run(soap, "Keystore", "DeleteKey", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    if (!request->KeyID)
      throw Fault::Generate(Fault::KeyId, kNoKey);
    const std::string id = request->KeyID;
    CertificatesImp& store = Store();
    Translate([&] { store.DeleteKey(id); },
              [](int code) {
                if (code == 16)
                  return Fault::Generate(Fault::ReferenceExists, "key");
                if (code == 22)
                  return Fault::Generate(Fault::KeyId, kNoKey);
                return Fault::Generate(Fault::ActionFailed);
              });
    bool still_there = true;
    try {
      store.KeyStatus(id);
    } catch (...) {
      still_there = false;
    }
    if (still_there)
      throw Fault::Generate(Fault::KeyDeletionFailed);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__CreatePKCS10CSR(struct soap* soap,
                                                 struct _tas__CreatePKCS10CSR* request,
                                                 struct _tas__CreatePKCS10CSRResponse* response) {
  return Run(soap, "Keystore", "CreatePKCS10CSR", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->KeyID)
      throw Fault::Generate(Fault::KeyId, kNoKeyPair);
    const int nid = SignatureNid(request->SignatureAlgorithm);
    Name name = CreateX509NameFromDistinguishedName(request->Subject);
    std::vector<imp::BasicReqAttribute> attributes;
    std::vector<imp::X509v3ReqAttribute> extensions;
    for (int i = 0; request->CSRAttribute && i < request->__sizeCSRAttribute; ++i) {
      const tas__CSRAttribute& attribute = request->CSRAttribute[i];
      if (attribute.X509v3Extension)
        extensions.push_back(Extension(*attribute.X509v3Extension));
      else if (attribute.BasicRequestAttribute && attribute.BasicRequestAttribute->OID)
        attributes.emplace_back(attribute.BasicRequestAttribute->OID,
                                Bytes(attribute.BasicRequestAttribute->value));
    }
    const std::string der = Translate(
        [&] {
          return Store().CreateRequest(request->KeyID, name.get(), nid, attributes, extensions);
        },
        [](int code) {
          switch (code) {
            case 1:
              return Fault::Generate(Fault::InvalidKeyStatus);
            case 2:
              return Fault::Generate(Fault::KeyId, kNoKeyPair);
            case 6:
              return Fault::Generate(Fault::UnsupportedSignatureAlgorithm, kUnsupportedAlgorithm);
            case 13:
              return Fault::Generate(Fault::KeySignatureAlgorithmMismatch);
            case 14:
              return Fault::Generate(Fault::InvalidExtension);
            case 22:
              return Fault::Generate(Fault::InvalidSubject, kSubjectIncomplete);
            default:
              return Fault::Generate(Fault::ActionFailed);
          }
        });
    SetBytes(context, der, response->PKCS10CSR);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__CreateSelfSignedCertificate(
    struct soap* soap, struct _tas__CreateSelfSignedCertificate* request,
    struct _tas__CreateSelfSignedCertificateResponse* response) {
  return Run(soap, "Keystore", "CreateSelfSignedCertificate", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    unsigned version = 3;
    if (request->X509Version && !core::StringUtil::TryParse(request->X509Version, version))
      throw Fault::Generate(Fault::UnsupportedX509Version);
    if (!request->KeyID)
      throw Fault::Generate(Fault::KeyId, kNoKeyPair);
    const std::string key_id = request->KeyID;
    const std::string alias = Text(request->Alias);
    const int nid = SignatureNid(request->SignatureAlgorithm);
    VorlanTime not_before = context.getEnv()->Now();
    VorlanTime not_after("99991231235959Z");
    try {
      if (request->notValidBefore)
        not_before = VorlanTime(std::string(request->notValidBefore));
      if (request->notValidAfter)
        not_after = VorlanTime(std::string(request->notValidAfter));
    } catch (...) {
      throw Fault::Generate(Fault::InvalidCertificateDateTime);
    }
    Name name = CreateX509NameFromDistinguishedName(request->Subject);
    std::vector<imp::X509v3ReqAttribute> extensions;
    for (int i = 0; request->Extension && i < request->__sizeExtension; ++i)
      extensions.push_back(Extension(request->Extension[i]));
    CertificatesImp& store = Store();
    // The store cannot tell a missing key from one without key object: the
    // key's status does, and the client's key stays as it is.
    const CertificateUtil::KeyState state =
        Translate([&] { return store.KeyStatus(key_id); },
                  [](int code) {
                    return code == 22 ? Fault::Generate(Fault::KeyId, kNoKeyPair)
                                      : Fault::Generate(Fault::ActionFailed);
                  });
    if (state != CertificateUtil::Ok)
      throw Fault::Generate(Fault::InvalidKeyStatus);
    const std::string id = Translate(
        [&] {
          return store.CreateCertificate(key_id, alias, version, name.get(), not_before, not_after,
                                         nid, extensions);
        },
        [](int code) {
          switch (code) {
            case 1:
              return Fault::Generate(Fault::InvalidKeyStatus);
            case 2:
              return Fault::Generate(Fault::KeyId, kNoKeyPair);
            case 3:
              return Fault::Generate(Fault::X509VersionExtensionsMismatch);
            case 6:
              return Fault::Generate(Fault::UnsupportedSignatureAlgorithm, kUnsupportedAlgorithm);
            case 13:
              return Fault::Generate(Fault::KeySignatureAlgorithmMismatch);
            case 14:
              return Fault::Generate(Fault::InvalidExtension);
            case 22:
              return Fault::Generate(Fault::InvalidSubject, kSubjectIncomplete);
            case 28:
              return Fault::Generate(Fault::MaximumNumberOfCertificatesReached,
                                     "The device does not have enough storage space to  store the "
                                     "certificate to be created.");
            case 57:
              return Fault::Generate(Fault::UnsupportedX509Version);
            default:
              return Fault::Generate(Fault::CertificateCreationFailed);
          }
        });
    response->CertificateID = context.new_string(id);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__UploadCertificate(struct soap* soap, struct _tas__UploadCertificate* request,
                         struct _tas__UploadCertificateResponse* response) {
  return Run(soap, "Keystore", "UploadCertificate", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    const std::string certificate = Bytes(request->Certificate);
    if (certificate.empty())
      throw Fault::Generate(Fault::BadCertificate);
    const bool required = request->PrivateKeyRequired && *request->PrivateKeyRequired;
    CertificatesImp& store = Store();
    const std::string id = Translate(
        [&] {
          return store.LoadCertificate("", Text(request->Alias), certificate, "", "", required);
        },
        [](int code) {
          switch (code) {
            case 22:
              return Fault::Generate(Fault::BadCertificate);
            case 7:
              return Fault::Generate(Fault::MaximumNumberOfCertificatesReached,
                                     "The device does not have enough storage space to  store the "
                                     "certificate to be uploaded.");
            case 28:
              return Fault::Generate(Fault::MaximumNumberOfKeysReached,
                                     "The device does not have enough storage space to store the "
                                     "key pair that has to be generated.");
            case 129:
              return Fault::Generate(Fault::NoMatchingPrivateKey);
            default:
              return Fault::Generate(Fault::ActionFailed);
          }
        });
    std::string key_id;
    try {
      key_id = store.GetKeyId(id);
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    response->CertificateID = context.new_string(id);
    response->KeyID = context.new_string(key_id);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__GetCertificate(struct soap* soap,
                                                struct _tas__GetCertificate* request,
                                                struct _tas__GetCertificateResponse* response) {
  return Run(soap, "Keystore", "GetCertificate", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->CertificateID)
      throw Fault::Generate(Fault::InvalidCertificateId, kNoCertificate);
    auto* certificate = New<tas__X509Certificate>(context);
    CertificatesImp& store = Store();
    Translate([&] { FillX509Certificate(context, store, request->CertificateID, *certificate); },
              [](int code) {
                return code == 2 ? Fault::Generate(Fault::InvalidCertificateId, kNoCertificate)
                                 : Fault::Generate(Fault::ActionFailed);
              });
    response->Certificate = certificate;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetAllCertificates(struct soap* soap, struct _tas__GetAllCertificates*,
                          struct _tas__GetAllCertificatesResponse* response) {
  return Run(soap, "Keystore", "GetAllCertificates", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireResponse(response);
    CertificatesImp& store = Store();
    const std::set<std::string> ids = store.GetCertificateIds();
    if (ids.empty())
      return SOAP_OK;
    auto* list = New<tas__X509Certificate>(context, ids.size());
    int n = 0;
    for (const std::string& id : ids) {
      try {
        FillX509Certificate(context, store, id, list[n]);
        ++n;
      } catch (...) {
        // Left out; FillX509Certificate writes nothing before it has read all.
      }
    }
    response->Certificate = list;
    response->__sizeCertificate = n;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__DeleteCertificate(struct soap* soap,
                                                   struct _tas__DeleteCertificate* request,
                                                   struct _tas__DeleteCertificateResponse*) {
  return Run(soap, "Keystore", "DeleteCertificate", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    if (!request->CertificateID)
      throw Fault::Generate(Fault::InvalidCertificateId, kNoCertificate);
    Translate([&] { Store().DeleteCertificate(request->CertificateID); },
              [](int code) {
                if (code == 2)
                  return Fault::Generate(Fault::InvalidCertificateId, kNoCertificate);
                if (code == 16)
                  return Fault::Generate(Fault::ReferenceExists, "certificate");
                return Fault::Generate(Fault::CertificateDeletionFailed);
              });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__CreateCertificationPath(struct soap* soap, struct _tas__CreateCertificationPath* request,
                               struct _tas__CreateCertificationPathResponse* response) {
  return Run(soap, "Keystore", "CreateCertificationPath", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    const tas__CertificateIDs* given = request->CertificateIDs;
    if (!given || !given->CertificateID || given->__sizeCertificateID <= 0)
      throw Fault::Generate(Fault::InvalidCertificateId, kUnknownCertificate);
    CertificatesImp& store = Store();
    const std::string id = Translate(
        [&] {
          std::vector<std::string> ids;
          for (int i = 0; i < given->__sizeCertificateID; ++i) {
            if (!given->CertificateID[i])
              throw 2;
            // A first certificate that cannot serve TLS: the path has no
            // server certificate.
            if (i == 0 && !store.IsValidForTls(given->CertificateID[0]))
              ids.emplace_back();
            ids.emplace_back(given->CertificateID[i]);
          }
          return store.AddPath(Text(request->Alias), ids, false);
        },
        [](int code) {
          switch (code) {
            case 2:
              return Fault::Generate(Fault::InvalidCertificateId, kUnknownCertificate);
            case 7:
              return Fault::Generate(Fault::MaximumNumberOfCertificationPathsReached,
                                     "The keystore does not have enough storage space to store "
                                     "the certification path.");
            case 22:
              return Fault::Generate(Fault::InvalidCertificationPath);
            default:
              return Fault::Generate(Fault::CertificationPathCreationFailed);
          }
        });
    response->CertificationPathID = context.new_string(id);
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetCertificationPath(struct soap* soap, struct _tas__GetCertificationPath* request,
                            struct _tas__GetCertificationPathResponse* response) {
  return Run(soap, "Keystore", "GetCertificationPath", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    RequireResponse(response);
    if (!request->CertificationPathID)
      throw Fault::Generate(Fault::CertificationPathId);
    CertificatesImp& store = Store();
    std::vector<std::string> ids;
    std::string alias;
    Translate(
        [&] {
          ids = store.GetPath(request->CertificationPathID);
          alias = store.GetPathAlias(request->CertificationPathID);
        },
        [](int code) {
          return code == 2 ? Fault::Generate(Fault::CertificationPathId)
                           : Fault::Generate(Fault::ActionFailed);
        });
    if (ids.empty())
      throw Fault::Generate(Fault::ActionFailed);
    if (ids.front().empty())
      ids.erase(ids.begin());
    auto* path = New<tas__CertificationPath>(context);
    context.CopyArray(&path->CertificateID, &path->__sizeCertificateID, ids);
    if (!alias.empty())
      path->Alias = context.new_string(alias);
    response->CertificationPath = path;
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetAllCertificationPaths(struct soap* soap, struct _tas__GetAllCertificationPaths*,
                                struct _tas__GetAllCertificationPathsResponse* response) {
  return Run(soap, "Keystore", "GetAllCertificationPaths", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireResponse(response);
    std::set<std::string> ids;
    try {
      ids = Store().GetPathIds();
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    if (!ids.empty())
      context.CopyArray(&response->CertificationPathID, &response->__sizeCertificationPathID,
                        std::vector<std::string>(ids.begin(), ids.end()));
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6
__tas__DeleteCertificationPath(struct soap* soap, struct _tas__DeleteCertificationPath* request,
                               struct _tas__DeleteCertificationPathResponse*) {
  return Run(soap, "Keystore", "DeleteCertificationPath", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    if (!request->CertificationPathID)
      throw Fault::Generate(Fault::CertificationPathId);
    Translate([&] { Store().DeletePath(request->CertificationPathID); },
              [](int code) {
                if (code == 2)
                  return Fault::Generate(Fault::CertificationPathId);
                if (code == 16)
                  return Fault::Generate(Fault::ReferenceExists, "certification path");
                return Fault::Generate(Fault::CertificationPathDeletionFailed);
              });
    return SOAP_OK;
  });
}

// ----------------------------------------------------------------- TLSServer

SOAP_FMAC5 int SOAP_FMAC6
__tas__GetAssignedServerCertificates(struct soap* soap, struct _tas__GetAssignedServerCertificates*,
                                     struct _tas__GetAssignedServerCertificatesResponse* response) {
  return Run(soap, "TLSServer", "GetAssignedServerCertificates", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireResponse(response);
    const std::string id = Store().GetTlsPathId();
    if (!id.empty())
      context.CopyArray(&response->CertificationPathID, &response->__sizeCertificationPathID, {id});
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__AddServerCertificateAssignment(
    struct soap* soap, struct _tas__AddServerCertificateAssignment* request,
    struct _tas__AddServerCertificateAssignmentResponse*) {
  return Run(soap, "TLSServer", "AddServerCertificateAssignment", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    if (!request->CertificationPathID)
      throw Fault::Generate(Fault::CertificationPathId);
    CertificatesImp& store = Store();
    Translate([&] { AssignTlsPath(store, request->CertificationPathID, true); },
              [](int code) {
                switch (code) {
                  case 22:
                    return Fault::Generate(Fault::NoPrivateKey);
                  case 28:
                    return Fault::Generate(Fault::MaximumNumberOfAssignedCertificationPathsReached);
                  case 2:
                    return Fault::Generate(Fault::CertificationPathId);
                  default:
                    return Fault::Generate(Fault::ActionFailed);
                }
              });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__ReplaceServerCertificateAssignment(
    struct soap* soap, struct _tas__ReplaceServerCertificateAssignment* request,
    struct _tas__ReplaceServerCertificateAssignmentResponse*) {
  return Run(soap, "TLSServer", "ReplaceServerCertificateAssignment", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    const std::string old_id = Text(request->OldCertificationPathID);
    const std::string new_id = Text(request->NewCertificationPathID);
    if (old_id.empty())
      throw Fault::Generate(Fault::OldCertificationPathId);
    if (new_id.empty())
      throw Fault::Generate(Fault::NewCertificationPathId);
    CertificatesImp& store = Store();
    const std::string current = store.GetTlsPathId();
    if (old_id != current)
      throw Fault::Generate(Fault::OldCertificationPathId);
    if (new_id == current)
      return SOAP_OK;
    Translate([&] { AssignTlsPath(store, new_id, false); },
              [](int code) {
                if (code == 2)
                  return Fault::Generate(Fault::NewCertificationPathId);
                if (code == 22)
                  return Fault::Generate(Fault::NoPrivateKey);
                return Fault::Generate(Fault::ActionFailed);
              });
    return SOAP_OK;
  });
}

SOAP_FMAC5 int SOAP_FMAC6 __tas__RemoveServerCertificateAssignment(
    struct soap* soap, struct _tas__RemoveServerCertificateAssignment* request,
    struct _tas__RemoveServerCertificateAssignmentResponse*) {
  return Run(soap, "TLSServer", "RemoveServerCertificateAssignment", [&] {
    OnvifSoapContext context(soap, kNamespace, kPermission);
    RequireRequest(request);
    const std::string id = Text(request->CertificationPathID);
    CertificatesImp& store = Store();
    if (id.empty() || id != store.GetTlsPathId())
      throw Fault::Generate(Fault::OldCertificationPathId);
    if (!store.SetTls(""))
      throw Fault::Generate(Fault::ActionFailed);
    SetFirstEnabled(store, PathOrNone(store, id), false);
    return SOAP_OK;
  });
}

namespace {

#define TAS_OPERATION(name) RegisterSoapOperation("tas", #name, &soap_serve___tas__##name)

const bool kRegistered =
    TAS_OPERATION(GetServiceCapabilities) && TAS_OPERATION(CreateRSAKeyPair) &&
    TAS_OPERATION(GetKeyStatus) && TAS_OPERATION(GetPrivateKeyStatus) &&
    TAS_OPERATION(GetAllKeys) && TAS_OPERATION(DeleteKey) && TAS_OPERATION(CreatePKCS10CSR) &&
    TAS_OPERATION(CreateSelfSignedCertificate) && TAS_OPERATION(UploadCertificate) &&
    TAS_OPERATION(GetCertificate) && TAS_OPERATION(GetAllCertificates) &&
    TAS_OPERATION(DeleteCertificate) && TAS_OPERATION(CreateCertificationPath) &&
    TAS_OPERATION(GetCertificationPath) && TAS_OPERATION(GetAllCertificationPaths) &&
    TAS_OPERATION(DeleteCertificationPath) && TAS_OPERATION(GetAssignedServerCertificates) &&
    TAS_OPERATION(AddServerCertificateAssignment) &&
    TAS_OPERATION(ReplaceServerCertificateAssignment) &&
    TAS_OPERATION(RemoveServerCertificateAssignment);

#undef TAS_OPERATION

}  // namespace
