// The public operations of the certificate store, forwarded to its state.
#include "CertificatesImpl.h"
#include "tavik/vorlan/imp/CertificatesImp.h"

namespace tavik::vorlan::imp {

const tas__Capabilities* CertificatesImp::GetCapabilities() const {
  return impl_->Capabilities();
}

int CertificatesImp::CreateKey(const std::string& alias, bool is_rsa, unsigned length, bool wait,
                               std::string& id) {
  return impl_->CreateKey(alias, is_rsa, length, wait, id);
}
void CertificatesImp::DeleteKey(const std::string& id) {
  impl_->DeleteKey(id);
}
std::set<CertificateUtil::KeyAttributes> CertificatesImp::GetKeys() {
  return impl_->GetKeys();
}
std::string CertificatesImp::GetKeyAlias(const std::string& id) {
  return impl_->GetKeyAlias(id);
}
CertificateUtil::KeyState CertificatesImp::KeyStatus(const std::string& id) {
  return impl_->KeyStatus(id);
}
bool CertificatesImp::HasPrivateKey(const std::string& id) {
  return impl_->HasPrivateKey(id);
}
std::string CertificatesImp::GetKeyId(const std::string& certificate_id) {
  return impl_->GetKeyId(certificate_id);
}
unsigned CertificatesImp::GetKeyLength(const std::string& certificate_id) {
  return impl_->GetKeyLength(certificate_id);
}
bool CertificatesImp::IsValidForTls(const std::string& certificate_id) {
  return impl_->IsValidForTls(certificate_id);
}

std::string CertificatesImp::CreateRequest(const std::string& key_id, X509_NAME* subject,
                                           int signature_nid,
                                           const std::vector<BasicReqAttribute>& attributes,
                                           const std::vector<X509v3ReqAttribute>& extensions) {
  return impl_->CreateRequest(key_id, subject, signature_nid, attributes, extensions);
}
std::string CertificatesImp::CreateRequest(const std::string& key_id, X509_NAME* subject) {
  return impl_->CreateRequest(key_id, subject, 0, {}, {});
}
std::string CertificatesImp::CreateCertificate(const std::string& key_id, const std::string& alias,
                                               unsigned version, X509_NAME* subject,
                                               const VorlanTime& valid_from,
                                               const VorlanTime& valid_until, int signature_nid,
                                               const std::vector<X509v3ReqAttribute>& extensions) {
  return impl_->CreateCertificate("", key_id, alias, version, subject, valid_from, valid_until,
                                  signature_nid, extensions, false);
}
std::string CertificatesImp::CreateCertificate(const std::string& certificate_id,
                                               const std::string& key_id, X509_NAME* subject,
                                               const VorlanTime& valid_from,
                                               const VorlanTime& valid_until) {
  return impl_->CreateCertificate(certificate_id, key_id, "", 1, subject, valid_from, valid_until,
                                  0, {}, true);
}
void CertificatesImp::DeleteCertificate(const std::string& id) {
  impl_->DeleteCertificate(id);
}
bool CertificatesImp::HasCertificateId(const std::string& id) const {
  return impl_->HasCertificateId(id);
}
std::set<std::string> CertificatesImp::GetCertificateIds() {
  return impl_->GetCertificateIds();
}
std::string CertificatesImp::GetCertificateId(const std::string& file_name) {
  return impl_->GetCertificateId(file_name);
}
std::string CertificatesImp::GetCertificateAlias(const std::string& id) {
  return impl_->GetCertificateAlias(id);
}
std::string CertificatesImp::GetFileName(const std::string& id) {
  return impl_->GetFileName(id);
}
bool CertificatesImp::IsEnabled(const std::string& id) {
  return impl_->IsEnabled(id);
}
void CertificatesImp::SetEnabled(const std::string& id, bool enabled) {
  impl_->SetEnabled(id, enabled);
}
bool CertificatesImp::IsCertificateReferenced(const std::string& id) {
  return impl_->IsCertificateReferenced(id);
}
std::string CertificatesImp::GetCertificateAuthorityId(const std::string& id) {
  return impl_->GetCertificateAuthorityId(id);
}

// The attribute getters: one field of the record, under the certificate
// lock.
#define VORLAN_CERTIFICATE_GETTER(type, name, field)    \
  type CertificatesImp::name(const std::string& id) {   \
    StoreGuard cert(impl_->_certLock, #name, __LINE__); \
    return impl_->GetCertificate(id).field;             \
  }
VORLAN_CERTIFICATE_GETTER(std::string, GetVersion, _version)
VORLAN_CERTIFICATE_GETTER(std::string, GetSerialNumber, _serialNumber)
VORLAN_CERTIFICATE_GETTER(std::string, GetSignatureAlgorithm, _signatureAlgorithm)
VORLAN_CERTIFICATE_GETTER(std::string, GetIssuer, _issuerText)
VORLAN_CERTIFICATE_GETTER(std::string, GetSubject, _subjectText)
VORLAN_CERTIFICATE_GETTER(VorlanTime, GetValidFrom, _validFrom)
VORLAN_CERTIFICATE_GETTER(VorlanTime, GetValidUntil, _validUntil)
VORLAN_CERTIFICATE_GETTER(bool, IsCertificateAuthority, _isCertificateAuthority)
VORLAN_CERTIFICATE_GETTER(std::string, GetUsage, _usage)
VORLAN_CERTIFICATE_GETTER(bool, IsUsageCritical, _usageCritical)
VORLAN_CERTIFICATE_GETTER(std::string, GetExtendedUsage, _extendedUsage)
VORLAN_CERTIFICATE_GETTER(bool, IsExtendedUsageCritical, _extendedUsageCritical)
VORLAN_CERTIFICATE_GETTER(std::string, GetData, _data)
#undef VORLAN_CERTIFICATE_GETTER

std::string CertificatesImp::AddPath(const std::string& alias, const std::vector<std::string>& ids,
                                     bool reuse) {
  return impl_->AddPath(alias, ids, reuse, true);
}
void CertificatesImp::DeletePath(const std::string& id) {
  impl_->DeletePath(id);
}
std::vector<std::string> CertificatesImp::GetPath(const std::string& id) {
  return impl_->GetPath(id);
}
std::string CertificatesImp::GetPathAlias(const std::string& id) {
  return impl_->GetPathAlias(id);
}
std::set<std::string> CertificatesImp::GetPathIds() {
  return impl_->GetPathIds();
}
std::vector<std::string> CertificatesImp::FindPathIdsFor(const std::string& certificate_id) {
  return impl_->FindPathIdsFor(certificate_id);
}
bool CertificatesImp::IsPathReferenced(const std::string& id) const {
  return impl_->IsPathReferenced(id);
}
std::string CertificatesImp::GetTlsPathId() const {
  return impl_->_tlsPathId;
}
std::set<std::string> CertificatesImp::GetDot1XIds() const {
  return impl_->_dot1X.GetIds();
}
void CertificatesImp::GetDot1XConfiguration(const std::string& token, std::string& protocol,
                                            std::string& inner_authentication,
                                            std::string& user_name, std::string& password,
                                            std::string& anonymous_id, std::string& path_id) const {
  Dot1XInfo::Configuration configuration;
  impl_->_dot1X.GetConfiguration(token, configuration);
  protocol = configuration.protocol;
  inner_authentication = configuration.inner_authentication;
  user_name = configuration.user_name;
  password = configuration.password;
  anonymous_id = configuration.anonymous_id;
  path_id = configuration.path_id;
}
void CertificatesImp::DeleteDot1XConfiguration(const std::string& token) {
  impl_->_dot1X.DeleteConfiguration(token);
}
void CertificatesImp::CreateOrModifyDot1XConfiguration(
    const std::string& token, const std::string& protocol, const std::string& inner_authentication,
    const std::string& user_name, const std::string& password, const std::string& anonymous_id,
    const std::string& path_id, bool modify) {
  impl_->CreateOrModifyDot1XConfiguration(token, protocol, inner_authentication, user_name,
                                          password, anonymous_id, path_id, modify);
}

std::string CertificatesImp::LoadCertificate(const std::string& id, const std::string& alias,
                                             const std::string& certificate,
                                             const std::string& private_key,
                                             const std::string& password,
                                             bool private_key_required) {
  return impl_->LoadCertificate(id, alias, certificate, private_key, password,
                                private_key_required);
}
bool CertificatesImp::SetTls(const std::string& path_id) {
  return impl_->SetTls(path_id);
}
std::string CertificatesImp::GetLegacyPathId() {
  return impl_->GetLegacyPathId();
}
void CertificatesImp::__Reinitialize() {
  impl_->Reinitialize();
}

}  // namespace tavik::vorlan::imp
