// The certificate store's key pairs: creation (queued for the worker),
// deletion, lookups and matching an OpenSSL key to its record.
#include <unistd.h>

#include "CertificatesImpl.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::imp {

bool CertificatesImp::Impl::UniqueUuid(std::string& id, char kind) {
  StoreLock& lock = kind == 'c' ? _certLock : kind == 'k' ? _keyLock : _pathLock;
  lock.RequireHeld("UniqueUuid", __LINE__);
  const bool generated = id.empty();
  if (generated)
    id = MakeId();
  for (;;) {
    const bool in_table = kind == 'c'   ? _certificates.count(id) != 0
                          : kind == 'k' ? _keys.count(id) != 0
                                        : _paths.count(id) != 0;
    if (!in_table && !osa::FileUtils::FileExists(ToFileName(id, kind)))
      return true;
    if (!generated)
      return false;
    id = MakeId();
  }
}

int CertificatesImp::Impl::CreateKey(const std::string& alias, bool is_rsa, unsigned length,
                                     bool wait, std::string& id) {
  StoreGuard key(_keyLock, "CreateKey", __LINE__);
  if (_keys.size() >= kMaximumKeys)
    throw 28;
  if (is_rsa ? (length < 32 || length > 16384)
             : (length < 512 || length > 1024 || length % 64 != 0))
    throw 22;
  const int own = EstimateSeconds(length);
  int estimate = own;
  for (const KeyGen& entry : _keyGenQueue)
    estimate += entry.seconds;
  const VorlanTime now = _env->Now();
  if (_keyGenPid != 0 && now < _keyGenDue)
    estimate += (_keyGenDue - now).ToWholeSeconds();

  std::string new_id;
  UniqueUuid(new_id, 'k');
  auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(new_id, is_rsa, alias, length));
  _keys[new_id] = record;
  try {
    WriteKeyToTavikSettings(new_id, is_rsa, alias, length);
  } catch (...) {
    // Nothing of the key stays.
    _keys.erase(new_id);
    throw;
  }
  _keyGenQueue.push_back(KeyGen{new_id, is_rsa, length, own});
  _waitForQueue.Signal("CreateKey", __LINE__);
  id = new_id;
  if (!wait)
    return estimate;
  // The waiter holds no reference, so that the key may be deleted meanwhile
  // (which ends the wait).
  const KeyInfo* waited = record.get();
  record.reset();
  for (;;) {
    const auto found = _keys.find(new_id);
    if (found == _keys.end() || found->second.get() != waited ||
        found->second->_state != CertificateUtil::Generating)
      break;
    _waitForKeyGen.Wait(_keyLock, "CreateKey", __LINE__);
  }
  return 0;
}

void CertificatesImp::Impl::DeleteKey(const std::string& id) {
  if (id.empty())
    throw 22;
  StoreGuard key(_keyLock, "DeleteKey", __LINE__);
  const auto position = _keys.find(id);
  if (position == _keys.end())
    throw 22;
  DeleteKey(position);
}

void CertificatesImp::Impl::DeleteKey(
    std::map<std::string, boost::shared_ptr<KeyInfo>>::iterator position) {
  _keyLock.RequireHeld("DeleteKey", __LINE__);
  if (position->second.use_count() != 1)
    throw 16;
  const std::string id = position->first;
  // The settings go first: when they cannot be changed, nothing is.
  _settings->EraseGroups(KeyGroup(id));
  if (position->second->_state == CertificateUtil::Generating) {
    bool dequeued = false;
    for (auto entry = _keyGenQueue.begin(); entry != _keyGenQueue.end(); ++entry) {
      if (entry->keyId == id && !(entry->length == 0 && entry->seconds == 0)) {
        _keyGenQueue.erase(entry);
        dequeued = true;
        break;
      }
    }
    if (!dequeued) {
      _keyGenQueue.push_front(KeyGen{id, false, 0, 0});
      _waitForQueue.Signal("DeleteKey", __LINE__);
    }
  }
  RemoveKeyFiles(id);
  _keys.erase(position);
  // A CreateKey caller waiting for this key stops waiting.
  _waitForKeyGen.Signal("DeleteKey", __LINE__);
}

void CertificatesImp::Impl::DeleteKeyNoThrow(const std::string& id) {
  try {
    DeleteKey(id);
  } catch (...) {
  }
}

std::set<CertificateUtil::KeyAttributes> CertificatesImp::Impl::GetKeys() {
  StoreGuard key(_keyLock, "GetKeys", __LINE__);
  std::set<CertificateUtil::KeyAttributes> keys;
  for (const auto& [id, record] : _keys)
    keys.emplace(id, record->_alias, record->_state, record->_isPrivate);
  return keys;
}

std::string CertificatesImp::Impl::GetKeyAlias(const std::string& id) {
  StoreGuard key(_keyLock, "GetKeyAlias", __LINE__);
  const auto found = _keys.find(id);
  if (found == _keys.end())
    throw 22;
  return found->second->_alias;
}

CertificateUtil::KeyState CertificatesImp::Impl::KeyStatus(const std::string& id) {
  StoreGuard key(_keyLock, "KeyStatus", __LINE__);
  const auto found = _keys.find(id);
  if (found == _keys.end())
    throw 22;
  return found->second->_state;
}

bool CertificatesImp::Impl::HasPrivateKey(const std::string& id) {
  StoreGuard key(_keyLock, "HasPrivateKey", __LINE__);
  const auto found = _keys.find(id);
  if (found == _keys.end())
    throw 22;
  return found->second->_isPrivate;
}

std::string CertificatesImp::Impl::GetKeyId(const std::string& certificate_id) {
  StoreGuard cert(_certLock, "GetKeyId", __LINE__);
  return GetCertificate(certificate_id).GetKeyId();
}

unsigned CertificatesImp::Impl::GetKeyLength(const std::string& certificate_id) {
  std::string key_id;
  {
    StoreGuard cert(_certLock, "GetKeyLength", __LINE__);
    key_id = GetCertificate(certificate_id).GetKeyId();
  }
  StoreGuard key(_keyLock, "GetKeyLength", __LINE__);
  const auto found = _keys.find(key_id);
  return found == _keys.end() ? 0 : found->second->_length;
}

bool CertificatesImp::Impl::IsValidForTls(const std::string& certificate_id) {
  std::string key_id;
  {
    StoreGuard cert(_certLock, "IsValidForTls", __LINE__);
    const auto found = _certificates.find(certificate_id);
    if (found == _certificates.end() || !found->second)
      return false;
    key_id = found->second->GetKeyId();
  }
  if (key_id.empty())
    return false;
  StoreGuard key(_keyLock, "HasPrivateKey", __LINE__);
  const auto found = _keys.find(key_id);
  return found != _keys.end() && found->second->_isPrivate;
}

boost::shared_ptr<KeyInfo> CertificatesImp::Impl::MatchKey(EVP_PKEY* pkey) {
  StoreGuard key(_keyLock, "MatchKey", __LINE__);
  unsigned length = 0;
  bool is_private = false;
  if (!CertificateUtil::ExtractValues(pkey, _scratchModulus, length, is_private))
    throw 22;
  for (const auto& [id, record] : _keys) {
    if (record->EqualModulus(_scratchModulus))
      return record;
  }
  std::string id;
  UniqueUuid(id, 'k');
  auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(id));
  const std::string file = ToFileName(id, 'k');
  record->SetValues(pkey, file);
  if (record->_state != CertificateUtil::Ok)
    throw 5;
  _keys[id] = record;
  try {
    WriteKeyToTavikSettings(id);
  } catch (...) {
    _keys.erase(id);
    unlink(file.c_str());
    throw;
  }
  return record;
}

}  // namespace tavik::vorlan::imp
