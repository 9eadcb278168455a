// The certificate store's requests, certificates, certification paths and
// the 802.1X pass-through.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "CertificatesImpl.h"
#include "StoreFiles.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/settings/SettingLocator.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::vorlan::imp {
namespace {

constexpr char kHiddenCertificate[] = "ad031335-a26e-450a-a6bf-39abbec75d1c";

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The first certificate of a PEM file, or null.
X509Ptr ReadFirstCertificate(const std::string& file) {
  BIO* bio = BIO_new_file(file.c_str(), "r");
  if (bio == nullptr)
    return nullptr;
  X509* x509 = PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr);
  BIO_free(bio);
  return X509Ptr(x509);
}

// The bytes of a memory BIO, which is then emptied.
std::string TakeBio(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string bytes(data != nullptr && size > 0 ? data : "", size > 0 ? std::size_t(size) : 0);
  if (size > 0)
    OPENSSL_cleanse(data, std::size_t(size));
  (void)BIO_reset(bio);
  return bytes;
}

}  // namespace

std::string CertificatesImp::Impl::CreateRequest(
    const std::string& key_id, X509_NAME* subject, int signature_nid,
    const std::vector<BasicReqAttribute>& attributes,
    const std::vector<X509v3ReqAttribute>& extensions) {
  EVP_PKEY* pkey = nullptr;
  {
    StoreGuard key(_keyLock, "CreateRequest", __LINE__);
    const auto found = _keys.find(key_id);
    if (found == _keys.end())
      throw 2;
    if (found->second->_state != CertificateUtil::Ok)
      throw 1;
    pkey = found->second->GetPKey();
  }
  int working_nid = signature_nid;
  X509_REQ* request = nullptr;
  try {
    request = CertificateUtil::CreateCSR(_env, pkey, subject, working_nid, attributes, extensions);
  } catch (...) {
    EVP_PKEY_free(pkey);
    throw;
  }
  EVP_PKEY_free(pkey);
  StoreGuard resource(_resourceLock, "CreateRequest", __LINE__);
  (void)BIO_reset(_memBio);
  const int written = i2d_X509_REQ_bio(_memBio, request);
  X509_REQ_free(request);
  std::string der = TakeBio(_memBio);
  if (written != 1)
    throw 5;
  return der;
}

std::string CertificatesImp::Impl::CreateCertificate(
    const std::string& certificate_id, const std::string& key_id, const std::string& alias,
    unsigned version, X509_NAME* subject, const VorlanTime& valid_from,
    const VorlanTime& valid_until, int signature_nid,
    const std::vector<X509v3ReqAttribute>& extensions, bool delete_key_on_failure) {
  {
    StoreGuard cert(_certLock, "CreateCertificate", __LINE__);
    if (_certificates.size() >= kMaximumCertificates)
      throw 28;
  }
  if (!certificate_id.empty() && !IsConformantId(certificate_id))
    throw 17;

  std::string file;
  std::string result_id;
  EVP_PKEY* pkey = nullptr;
  bool entered = false;
  try {
    {
      StoreGuard cert(_certLock, "CreateCertificate", __LINE__);
      std::string file_id;
      UniqueUuid(file_id, 'c');
      result_id = certificate_id;
      if (result_id.empty())
        result_id = file_id;
      else if (!UniqueUuid(result_id, 'c'))
        throw 17;
      {
        StoreGuard key(_keyLock, "CreateCertificate", __LINE__);
        const auto found = _keys.find(key_id);
        if (found != _keys.end())
          pkey = found->second->GetPKey();
      }
      if (pkey == nullptr)
        throw 14;
      file = ToFileName(file_id, 'c');
      CertificateUtil::SelfSign(_env, file, pkey, version, subject, valid_from, valid_until,
                                signature_nid, extensions);
      auto info =
          boost::shared_ptr<CertificateInfo>(new CertificateInfo(result_id, file, alias, false));
      info->SetKeyInfo(MatchKey(info->_publicKey));
      _certificates[result_id] = info;
      entered = true;
    }
    // Written after the certificate lock is released.
    const std::string group = CertificateGroup(result_id);
    core::IniFile ini;
    ini.SetValue(group, "CertFile", file);
    ini.SetValue(group, "Enabled", "false");
    if (!alias.empty())
      ini.SetValue(group, "Name", alias);
    _settings->MergeSettings(ini);
  } catch (...) {
    if (entered) {
      StoreGuard cert(_certLock, "CreateCertificate", __LINE__);
      _certificates.erase(result_id);
    }
    if (!file.empty())
      unlink(file.c_str());
    EVP_PKEY_free(pkey);
    if (delete_key_on_failure && !key_id.empty())
      DeleteKeyNoThrow(key_id);
    throw;
  }
  EVP_PKEY_free(pkey);
  return result_id;
}

bool CertificatesImp::Impl::AddCertificate(const std::string& id, const std::string& file_name,
                                           const std::string& alias, bool enabled) {
  if (id.empty() || !osa::FileUtils::FileExists(file_name))
    return false;
  EVP_PKEY* pkey = nullptr;
  try {
    pkey = GetKeyDataFromFile(file_name, "");
  } catch (int) {
    pkey = nullptr;
  }
  if (pkey != nullptr) {
    StoreGuard key(_keyLock, "AddCertificate", __LINE__);
    unsigned length = 0;
    bool is_private = false;
    if (!CertificateUtil::ExtractValues(pkey, _scratchModulus, length, is_private)) {
      EVP_PKEY_free(pkey);
      throw 22;
    }
    boost::shared_ptr<KeyInfo> match;
    for (const auto& [key_id, record] : _keys) {
      if (record->EqualModulus(_scratchModulus)) {
        match = record;
        break;
      }
    }
    if (match) {
      if (!match->_isPrivate) {
        match->SetValues(pkey, ToFileName(match->_id, 'k'));
        if (match->_state != CertificateUtil::Ok) {
          EVP_PKEY_free(pkey);
          throw 5;
        }
      }
    } else {
      std::string key_id;
      UniqueUuid(key_id, 'k');
      auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(key_id));
      record->SetValues(pkey, ToFileName(key_id, 'k'));
      if (record->_state == CertificateUtil::Ok) {
        _keys[key_id] = record;
        try {
          WriteKeyToTavikSettings(key_id);
        } catch (...) {
          _keys.erase(key_id);
          RemoveKeyFiles(key_id);
          EVP_PKEY_free(pkey);
          throw;
        }
      }
    }
    EVP_PKEY_free(pkey);
  }
  StoreGuard cert(_certLock, "AddCertificate", __LINE__);
  try {
    auto info =
        boost::shared_ptr<CertificateInfo>(new CertificateInfo(id, file_name, alias, enabled));
    info->SetKeyInfo(MatchKey(info->_publicKey));
    _certificates.emplace(id, info);
    const std::string group = CertificateGroup(id);
    core::IniFile ini;
    ini.SetValue(group, "CertFile", file_name);
    ini.SetBool(group, "Enabled", enabled);
    _settings->MergeSettings(ini);
  } catch (int code) {
    if (code == 5)
      throw;
    return false;
  }
  return true;
}

void CertificatesImp::Impl::AddKeyToCertificate(const std::string& key_id,
                                                const std::string& certificate_file) {
  EVP_PKEY* pkey = nullptr;
  X509Ptr certificate;
  {
    StoreGuard key(_keyLock, "AddKeyToCertificate", __LINE__);
    const auto found = _keys.find(key_id);
    if (found == _keys.end())
      throw 129;
    if (!found->second->_isPrivate)
      return;
    certificate = ReadFirstCertificate(certificate_file);
    if (!certificate)
      throw 22;
    unsigned length = 0;
    bool is_private = false;
    if (!CertificateUtil::ExtractValues(X509_get0_pubkey(certificate.get()), _scratchModulus,
                                        length, is_private))
      throw 22;
    if (!found->second->EqualModulus(_scratchModulus))
      throw 129;
    pkey = found->second->GetPKey();
  }
  // The file is rewritten in place (no copy of the private key elsewhere):
  // the key block, then the certificate.
  BIO* bio = BIO_new(BIO_s_mem());
  const bool written =
      bio != nullptr &&
      PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
      PEM_write_bio_X509(bio, certificate.get()) == 1;
  EVP_PKEY_free(pkey);
  std::string data = bio != nullptr ? TakeBio(bio) : std::string();
  BIO_free(bio);
  // The replacement keeps the mode of the file it replaces: a certificate
  // that others could read becomes the owner's before the key goes in.
  const bool stored = written && chmod(certificate_file.c_str(), 0600) == 0 &&
                      WriteStoreFile(certificate_file, data);
  OPENSSL_cleanse(data.data(), data.size());
  if (!stored)
    throw 5;
}

const CertificateInfo& CertificatesImp::Impl::GetCertificate(const std::string& id) {
  _certLock.RequireHeld("GetIterator", __LINE__);
  const auto found = _certificates.find(id);
  if (found == _certificates.end())
    throw 2;
  if (!found->second)
    throw 5;
  return *found->second;
}

void CertificatesImp::Impl::DeleteCertificate(const std::string& id) {
  StoreGuard cert(_certLock, "DeleteCertificate", __LINE__);
  const auto found = _certificates.find(id);
  if (found == _certificates.end())
    throw 2;
  if (found->second.use_count() != 1)
    throw 16;
  _settings->EraseGroups(CertificateGroup(id));
  if (found->second)
    unlink(found->second->_fileName.c_str());
  _certificates.erase(found);
}

bool CertificatesImp::Impl::HasCertificateId(const std::string& id) const {
  return _certificates.count(id) != 0;
}

std::set<std::string> CertificatesImp::Impl::GetCertificateIds() {
  StoreGuard cert(_certLock, "GetCertificateIds", __LINE__);
  std::set<std::string> ids;
  for (const auto& [id, info] : _certificates) {
    if (id != kHiddenCertificate)
      ids.insert(id);
  }
  return ids;
}

std::string CertificatesImp::Impl::GetCertificateId(const std::string& file_name) {
  StoreGuard cert(_certLock, "GetCertificateId", __LINE__);
  if (file_name.empty())
    return "";
  for (const auto& [id, info] : _certificates) {
    if (info && info->_fileName == file_name)
      return id;
  }
  return "";
}

std::string CertificatesImp::Impl::GetCertificateAlias(const std::string& id) {
  StoreGuard cert(_certLock, "GetCertificateAlias", __LINE__);
  const auto found = _certificates.find(id);
  if (found == _certificates.end() || !found->second)
    throw 22;
  return found->second->_alias;
}

std::string CertificatesImp::Impl::GetFileName(const std::string& id) {
  StoreGuard cert(_certLock, "GetFileName", __LINE__);
  return GetCertificate(id)._fileName;
}

bool CertificatesImp::Impl::IsEnabled(const std::string& id) {
  StoreGuard cert(_certLock, "IsEnabled", __LINE__);
  const auto found = _certificates.find(id);
  return found != _certificates.end() && found->second && found->second->_enabled;
}

void CertificatesImp::Impl::SetEnabled(const std::string& id, bool enabled) {
  StoreGuard cert(_certLock, "SetEnabled", __LINE__);
  const auto found = _certificates.find(id);
  if (found == _certificates.end() || !found->second || found->second->_enabled == enabled)
    return;
  _settings->SetValue(settings::SettingLocator(CertificateGroup(id), "Enabled"),
                      enabled ? "true" : "false");
  found->second->_enabled = enabled;
}

bool CertificatesImp::Impl::IsCertificateReferenced(const std::string& id) {
  StoreGuard cert(_certLock, "CertRef", __LINE__);
  const auto found = _certificates.find(id);
  return found != _certificates.end() && found->second.use_count() != 1;
}

std::string CertificatesImp::Impl::GetCertificateAuthorityId(const std::string& id) {
  StoreGuard cert(_certLock, "GetCertificateAuthorityId", __LINE__);
  return DoGetCertificateAuthorityId(id);
}

std::string CertificatesImp::Impl::DoGetCertificateAuthorityId(const std::string& id) {
  _certLock.RequireHeld("GetCertificateAuthorityId", __LINE__);
  const auto found = _certificates.find(id);
  if (found == _certificates.end() || !found->second)
    throw 22;
  if (found->second->IssuerEqualsSubjectOf(found->second))
    return id;
  for (const auto& [other_id, other] : _certificates) {
    if (other_id != id && other && found->second->IssuerEqualsSubjectOf(other))
      return other_id;
  }
  return "";
}

// ------------------------------------------------------------------ paths

std::string CertificatesImp::Impl::AddPath(const std::string& alias,
                                           const std::vector<std::string>& ids, bool reuse,
                                           bool verify) {
  StoreGuard path(_pathLock, "AddPath", __LINE__);
  if (_paths.size() >= kMaximumPaths)
    throw 7;
  if (ids.empty() || (ids.size() == 1 && ids[0].empty()))
    throw 2;
  std::vector<std::string> list = ids;
  if (!list[0].empty() && !IsValidForTls(list[0]))
    list.insert(list.begin(), std::string());
  if (reuse) {
    for (const auto& [id, stored] : _paths) {
      if (stored.GetPath() == list)
        return id;
    }
  }
  std::string path_id;
  UniqueUuid(path_id, 'p');
  const std::string bundle = ToFileName(path_id, 'p');
  std::vector<boost::shared_ptr<CertificateInfo>> certificates;
  {
    StoreGuard cert(_certLock, "AddPath", __LINE__);
    X509Ptr previous;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i == 0 && list[i].empty()) {
        certificates.emplace_back();
        continue;
      }
      const auto found = _certificates.find(list[i]);
      if (found == _certificates.end() || !found->second)
        throw 2;
      certificates.push_back(found->second);
      if (!verify)
        continue;
      X509Ptr read = ReadFirstCertificate(found->second->_fileName);
      if (!read)
        throw 5;
      EVP_PKEY* issuer_key = X509_get0_pubkey(read.get());
      if (previous && (issuer_key == nullptr || X509_verify(previous.get(), issuer_key) != 1))
        throw 22;
      previous = std::move(read);
    }
    if (certificates.size() >= 3) {
      BIO* bio = BIO_new(BIO_s_mem());
      bool written = bio != nullptr;
      for (std::size_t i = 1; written && i < certificates.size(); ++i) {
        X509Ptr read = ReadFirstCertificate(certificates[i]->_fileName);
        written = read && PEM_write_bio_X509(bio, read.get()) == 1;
      }
      const std::string data = bio != nullptr ? TakeBio(bio) : std::string();
      BIO_free(bio);
      if (!written || !WriteStoreFile(bundle, data))
        throw 5;
    }
  }
  _paths[path_id] = PathInfo(alias, certificates);
  try {
    const std::string group = PathGroup(path_id);
    core::IniFile ini;
    ini.SetValue(group, "Path", core::StringUtil::Join(list, ':'));
    if (!alias.empty())
      ini.SetValue(group, "Name", alias);
    _settings->MergeSettings(ini);
  } catch (...) {
    _paths.erase(path_id);
    unlink(bundle.c_str());
    throw;
  }
  return path_id;
}

void CertificatesImp::Impl::DeletePath(const std::string& id) {
  if (IsPathReferenced(id))
    throw 16;
  StoreGuard path(_pathLock, "DeletePath", __LINE__);
  const auto found = _paths.find(id);
  if (found == _paths.end())
    throw 2;
  _settings->EraseGroups(PathGroup(id));
  unlink(ToFileName(id, 'p').c_str());
  _paths.erase(found);
}

std::vector<std::string> CertificatesImp::Impl::GetPath(const std::string& id) {
  StoreGuard path(_pathLock, "GetPath", __LINE__);
  const auto found = _paths.find(id);
  if (found == _paths.end())
    throw 2;
  return found->second.GetPath();
}

std::string CertificatesImp::Impl::GetPathAlias(const std::string& id) {
  StoreGuard path(_pathLock, "GetPathAlias", __LINE__);
  const auto found = _paths.find(id);
  if (found == _paths.end())
    throw 2;
  return found->second._alias;
}

std::set<std::string> CertificatesImp::Impl::GetPathIds() {
  StoreGuard path(_pathLock, "GetPathIds", __LINE__);
  std::set<std::string> ids;
  for (const auto& [id, stored] : _paths)
    ids.insert(id);
  return ids;
}

std::vector<std::string> CertificatesImp::Impl::FindPathIdsFor(const std::string& certificate_id) {
  std::vector<std::string> ids;
  if (certificate_id.empty())
    return ids;
  StoreGuard path(_pathLock, "FindPathIdsFor", __LINE__);
  for (const auto& [id, stored] : _paths) {
    if (stored.Contains(certificate_id))
      ids.push_back(id);
  }
  return ids;
}

bool CertificatesImp::Impl::IsPathReferenced(const std::string& id) const {
  return !id.empty() && (id == _tlsPathId || _dot1X.UsesPath(id));
}

void CertificatesImp::Impl::CreateOrModifyDot1XConfiguration(
    const std::string& token, const std::string& protocol, const std::string& inner_authentication,
    const std::string& user_name, const std::string& password, const std::string& anonymous_id,
    const std::string& path_id, bool modify) {
  std::string client_file;
  std::string ca_file;
  if (!path_id.empty()) {
    std::vector<std::string> ids;
    {
      StoreGuard path(_pathLock, "GetPath", __LINE__);
      const auto found = _paths.find(path_id);
      if (found == _paths.end())
        throw 2;
      ids = found->second.GetPath();
    }
    if (ids.empty())
      throw 57;
    if (ids.size() == 2)
      ca_file = GetFileName(ids[1]);
    else if (ids.size() >= 3)
      ca_file = ToFileName(path_id, 'p');
    if (!ca_file.empty() && !osa::FileUtils::FileExists(ca_file))
      throw 57;
    if (!ids[0].empty()) {
      if (!IsValidForTls(ids[0]))
        throw 57;
      client_file = GetFileName(ids[0]);
      if (!osa::FileUtils::FileExists(client_file))
        throw 57;
    }
  }
  Dot1XInfo::Configuration configuration;
  configuration.protocol = protocol;
  configuration.inner_authentication = inner_authentication;
  configuration.user_name = user_name;
  configuration.password = password;
  configuration.anonymous_id = anonymous_id;
  configuration.path_id = path_id;
  configuration.client_cert_file = client_file;
  configuration.ca_cert_file = ca_file;
  _dot1X.CreateOrModifyConfiguration(token, configuration, modify);
}

}  // namespace tavik::vorlan::imp
