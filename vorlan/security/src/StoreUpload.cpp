// A certificate uploaded by a client joins the store, with its private key
// when one comes with it.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "CertificatesImpl.h"
#include "StoreFiles.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::vorlan::imp {
namespace {

// The PEM text of a DER certificate; throws 22 for bytes that are not one,
// 5 when OpenSSL cannot write it.
std::string CertificatePem(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x509 = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x509 == nullptr)
    throw 22;
  BIO* bio = BIO_new(BIO_s_mem());
  const bool written = bio != nullptr && PEM_write_bio_X509(bio, x509) == 1;
  X509_free(x509);
  std::string text;
  if (written) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size > 0)
      text.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(bio);
  if (text.empty())
    throw 5;
  return text;
}

}  // namespace

std::string CertificatesImp::Impl::LoadCertificate(
    const std::string& requested_id, const std::string& alias, const std::string& certificate,
    const std::string& private_key, const std::string& password, bool private_key_required) {
  {
    StoreGuard cert(_certLock, "LoadCertificate", __LINE__);
    if (_certificates.size() >= kMaximumCertificates)
      throw 7;
  }
  if (!requested_id.empty() && ToConformantId(requested_id) != requested_id)
    throw 17;

  std::string id = requested_id;
  std::string file;
  // The key record this call made for the uploaded key (empty when it
  // completed or found an existing one); it goes again on any failure.
  std::string created_key_id;
  bool entered = false;
  // Called under _certLock.
  auto undo = [&] {
    if (entered)
      _certificates.erase(id);
    if (!file.empty())
      unlink(file.c_str());
    if (!created_key_id.empty())
      DeleteKeyNoThrow(created_key_id);
  };
  {
    StoreGuard cert(_certLock, "LoadCertificate", __LINE__);
    std::string file_id;
    UniqueUuid(file_id, 'c');
    if (id.empty())
      id = file_id;
    else if (!UniqueUuid(id, 'c'))
      throw 17;

    std::string key_id;
    if (!private_key.empty()) {
      EVP_PKEY* pkey = DecodePrivateKey(private_key, password);
      try {
        StoreGuard key(_keyLock, "LoadCertificate", __LINE__);
        unsigned length = 0;
        bool is_private = false;
        if (!CertificateUtil::ExtractValues(pkey, _scratchModulus, length, is_private) ||
            !is_private)
          throw 129;
        boost::shared_ptr<KeyInfo> match;
        for (const auto& [existing_id, record] : _keys) {
          if (record->EqualModulus(_scratchModulus)) {
            match = record;
            break;
          }
        }
        if (match) {
          key_id = match->_id;
          if (!match->_isPrivate) {
            match->SetValues(pkey, ToFileName(key_id, 'k'));
            if (match->_state != CertificateUtil::Ok)
              throw 5;
          }
        } else {
          if (_keys.size() >= kMaximumKeys)
            throw 28;
          std::string new_id;
          UniqueUuid(new_id, 'k');
          auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(new_id));
          record->SetValues(pkey, ToFileName(new_id, 'k'));
          if (record->_state != CertificateUtil::Ok)
            throw 5;
          _keys[new_id] = record;
          try {
            WriteKeyToTavikSettings(new_id);
          } catch (...) {
            _keys.erase(new_id);
            RemoveKeyFiles(new_id);
            throw;
          }
          key_id = new_id;
          created_key_id = new_id;
        }
      } catch (...) {
        EVP_PKEY_free(pkey);
        throw;
      }
      EVP_PKEY_free(pkey);
    }

    file = ToFileName(file_id, 'c');
    try {
      // The certificate's file is written like every file of the store that
      // may come to hold a private key: atomically, the owner's only.
      if (!WriteStoreFile(file, CertificatePem(certificate)))
        throw 5;
      {
        auto info = boost::shared_ptr<CertificateInfo>(new CertificateInfo(id, file, alias, false));
        info->SetKeyInfo(MatchKey(info->_publicKey));
        _certificates[id] = info;
        entered = true;
      }
      const std::string certificate_key_id = _certificates[id]->GetKeyId();
      if (!key_id.empty() && certificate_key_id != key_id)
        throw 129;
      try {
        bool has_private = false;
        {
          StoreGuard key(_keyLock, "LoadCertificate", __LINE__);
          const auto found = _keys.find(certificate_key_id);
          if (found == _keys.end())
            throw 22;
          has_private = found->second->_isPrivate;
        }
        if (has_private)
          AddKeyToCertificate(certificate_key_id, file);
        else if (private_key_required)
          throw 25;
      } catch (int code) {
        throw code == 22 || code == 129 ? 5 : code == 25 ? 129 : code;
      }
    } catch (...) {
      undo();
      throw;
    }
  }
  // The settings are written without a lock.
  try {
    const std::string group = CertificateGroup(id);
    core::IniFile ini;
    ini.SetValue(group, "CertFile", file);
    ini.SetValue(group, "Enabled", "false");
    if (!alias.empty())
      ini.SetValue(group, "Name", alias);
    _settings->MergeSettings(ini);
  } catch (...) {
    StoreGuard cert(_certLock, "LoadCertificate", __LINE__);
    undo();
    throw;
  }
  return id;
}

}  // namespace tavik::vorlan::imp
