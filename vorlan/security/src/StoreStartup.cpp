// The certificate store at start-up: its tables rebuilt from the settings
// groups and files, the HTTPS assignment compared with the network daemon's
// and applied again, private keys of the directory adopted; and the HTTPS
// assignment itself.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <sstream>

#include "CertificatesImpl.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/settings/SettingLocator.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan::imp {
namespace {

using Networking = ProviderImp<interfaces::INetworkingV2Provider>;

constexpr const char* kHttpsEnabled = "[Webserver/HTTPS]Enabled";
constexpr const char* kHttpsCertificate = "[Webserver/HTTPS]Certificate";
constexpr const char* kHttpsAuthority = "[Webserver/HTTPS]Authority";
constexpr const char* kHttpEnabled = "[Webserver/HTTP]Enabled";

interfaces::INetworkingV2Provider& NetworkDaemon(VorlanEnv* env) {
  return *env->SummonImpAs<Networking>().GetProvider();
}

json::Object ParseObject(const std::string& text) {
  std::istringstream in(text);
  json::Object object;
  json::Reader::Read(object, in);
  return object;
}

// A string member's text; empty for a null or missing member.
std::string TextMember(const json::Object& object, const char* name) {
  const auto found = object.Find(name);
  if (found == object.end() || found->element.GetKind() == json::UnknownElement::Kind::kNull)
    return {};
  const json::String& text = found->element;
  return text.Value();
}

// A string as JSON text, escaped by the JSON writer.
std::string JsonString(const std::string& text) {
  std::ostringstream out;
  json::Writer::WriteOneLine(json::String(text), out);
  return out.str();
}

// The records' ids in group names "<base>#<id>".
std::string IdOfGroup(const std::string& group) {
  const std::size_t hash = group.find('#');
  return hash == std::string::npos ? group : group.substr(hash + 1);
}

std::string ValueOf(const core::IniFile::Group& group, const char* key) {
  const auto found = group.find(key);
  return found == group.end() ? std::string() : found->second;
}

std::string Pattern(const char* base) {
  return std::string(base) + "#*";
}

// The change time the network side reads beside the 802.1X group.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

void CertificatesImp::Impl::Init() {
  // The store's own group.
  core::IniFile store;
  _settings->GetSettings(kStoreGroup, store);
  _certsDirectory = store.GetValueOrDefault(kStoreGroup, "CertsDirectory", "");
  if (_certsDirectory.empty())
    _certsDirectory = kDefaultDirectory;
  const bool converted = store.GetIntOrDefault(kStoreGroup, "FirmwareVersion", 0) > 0;
  store.TryGetValue(_tlsPathId, kStoreGroup, "TLSPath");

  // Keys: generations that a restart interrupted are queued again, the
  // others load from their files.
  {
    core::IniFile groups;
    _settings->GetSettings(Pattern(kKeysBase), groups);
    StoreGuard key(_keyLock, "Init", __LINE__);
    for (const auto& [name, values] : groups) {
      const std::string id = IdOfGroup(name);
      auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(id));
      _keys[id] = record;
      bool generating = false;
      std::string text;
      if (core::IniFile::TryGetValueFromGroup(text, values, "Generating") &&
          core::StringUtil::TryParse(text, generating) && generating) {
        unsigned length = 1024;
        bool is_rsa = true;
        if (core::IniFile::TryGetValueFromGroup(text, values, "Length") &&
            !core::StringUtil::TryParse(text, length))
          length = 1024;
        if (core::IniFile::TryGetValueFromGroup(text, values, "IsRSA") &&
            !core::StringUtil::TryParse(text, is_rsa))
          is_rsa = true;
        _keyGenQueue.push_back(KeyGen{id, is_rsa, length, EstimateSeconds(length)});
        continue;
      }
      std::string file;
      try {
        file = ToFileName(id, 'k');
      } catch (int) {
        // An id that names no file of the directory has no key.
        record->SetCorrupt();
        continue;
      }
      record->SetValues(nullptr, file);
      if (record->_state != CertificateUtil::Ok)
        unlink(file.c_str());
      std::string alias;
      if (core::IniFile::TryGetValueFromGroup(alias, values, "Name") && !alias.empty())
        record->_alias = alias;
    }
  }

  // Certificates.
  {
    core::IniFile groups;
    _settings->GetSettings(Pattern(kCertificatesBase), groups);
    std::vector<std::string> erase;
    for (auto current = groups.begin(); current != groups.end(); ++current) {
      const std::string& name = current->first;
      const core::IniFile::Group& values = current->second;
      std::string id = IdOfGroup(name);
      // The group this certificate stands in (its new one once renamed).
      std::string current_group = name;
      try {
        std::string file;
        if (!core::IniFile::TryGetValueFromGroup(file, values, "CertFile"))
          throw 22;
        const bool enabled = core::IniFile::GetBoolOrDefaultFromGroup(values, "Enabled", false);
        if (!converted) {
          std::string conformant = ToConformantId(id);
          if (conformant != id) {
            std::string new_name = CertificateGroup(conformant);
            auto taken_later = [&] {
              for (auto later = std::next(current); later != groups.end(); ++later) {
                if (later->first == new_name)
                  return true;
              }
              return false;
            };
            while (taken_later()) {
              conformant += "_";
              new_name += "_";
            }
            {
              StoreGuard cert(_certLock, "Init", __LINE__);
              while (_certificates.count(conformant) != 0) {
                conformant += "_";
                new_name += "_";
              }
            }
            _logger->Warning("Init: Replacing non-conformant certificate ID \"%s\" with \"%s\"",
                             id.c_str(), conformant.c_str());
            erase.push_back(name);
            core::IniFile moved;
            moved.MergeGroup(new_name, values);
            _settings->MergeSettings(moved);
            id = conformant;
            current_group = new_name;
          }
        }
        std::string alias;
        core::IniFile::TryGetValueFromGroup(alias, values, "Name");
        if (!AddCertificate(id, file, alias, enabled))
          throw 22;
      } catch (int code) {
        if (code == 5) {
          _logger->Warning("Init: Memory error caching certificate ID \"%s\"; skipped", id.c_str());
        } else {
          _logger->Error("Init: Removing invalid certificate ID \"%s\"", id.c_str());
          erase.push_back(current_group);
        }
      }
    }
    for (const std::string& name : erase)
      _settings->EraseGroups(name);
  }

  // The front web server's HTTPS configuration as the network daemon has it.
  std::string tls = _tlsPathId;
  std::string certificate_file;
  std::string authority_file;
  bool https_enabled = false;
  auto disable = [&] {
    tls.clear();
    certificate_file.clear();
    authority_file.clear();
  };
  try {
    const json::Object reply = ParseObject(NetworkDaemon(_env).Get(
        "{\"settings\":[\"[Webserver/HTTPS]Enabled\",\"[Webserver/HTTPS]Certificate\","
        "\"[Webserver/HTTPS]Authority\"]}"));
    const json::Boolean& enabled = reply[kHttpsEnabled];
    https_enabled = enabled.Value();
    if (!https_enabled)
      disable();
    certificate_file = TextMember(reply, kHttpsCertificate);
    authority_file = TextMember(reply, kHttpsAuthority);
    if (certificate_file.empty()) {
      _logger->Error("Init: no HTTPS certificate; disabling HTTPS");
      disable();
    }
  } catch (const json::Exception& e) {
    _logger->Error("Init: %s; disabling HTTPS", e.what());
    disable();
  } catch (...) {
    disable();
  }

  // IEEE 802.1X: a configuration whose files are gone is cleared.
  std::string token;
  Dot1XInfo::Configuration dot1x;
  bool has_dot1x = false;
  {
    const auto initial = _dot1X.GetInitialSettings();
    if (!initial.empty()) {
      has_dot1x = true;
      token = initial.begin()->first;
      dot1x = initial.begin()->second;
      if ((!dot1x.client_cert_file.empty() &&
           !osa::FileUtils::FileExists(dot1x.client_cert_file)) ||
          (!dot1x.ca_cert_file.empty() && !osa::FileUtils::FileExists(dot1x.ca_cert_file)))
        dot1x.clear();
    }
  }

  if (converted) {
    core::IniFile groups;
    _settings->GetSettings(Pattern(kPathsBase), groups);
    std::vector<std::string> erase;
    StoreGuard path(_pathLock, "Init", __LINE__);
    for (const auto& [name, values] : groups) {
      const std::string id = IdOfGroup(name);
      const std::string text = ValueOf(values, "Path");
      if (text.empty()) {
        _logger->Error("Init: Removing empty path ID \"%s\"", name.c_str());
        erase.push_back(name);
        continue;
      }
      std::vector<boost::shared_ptr<CertificateInfo>> list;
      bool complete = true;
      {
        StoreGuard cert(_certLock, "Init", __LINE__);
        const std::vector<std::string> elements = core::StringUtil::Split(text, ':');
        for (std::size_t i = 0; i < elements.size(); ++i) {
          if (i == 0 && elements[i].empty()) {
            list.emplace_back();
            continue;
          }
          const auto found = _certificates.find(elements[i]);
          if (found == _certificates.end()) {
            complete = false;
            break;
          }
          list.push_back(found->second);
        }
      }
      if (!complete) {
        _logger->Error("Init: Removing invalid path ID \"%s\"", name.c_str());
        erase.push_back(name);
        continue;
      }
      _paths[id] = PathInfo(ValueOf(values, "Name"), list);
    }
    for (const std::string& name : erase)
      _settings->EraseGroups(name);
    if (!CheckPath("HTTPS", tls, certificate_file, authority_file))
      tls.clear();
    if (has_dot1x &&
        !CheckPath("802.1X", dot1x.path_id, dot1x.client_cert_file, dot1x.ca_cert_file))
      dot1x.clear();
  } else {
    // Content that predates certification paths: the paths are made from
    // the configured file names.
    auto path_of = [this](const std::string& own_file, const std::string& ca_file,
                          bool own_required) {
      std::string own_id;
      std::string ca_id;
      {
        StoreGuard cert(_certLock, "Init", __LINE__);
        for (const auto& [id, info] : _certificates) {
          if (!info)
            continue;
          if (own_id.empty() && !own_file.empty() && info->_fileName == own_file)
            own_id = id;
          else if (ca_id.empty() && !ca_file.empty() && info->_fileName == ca_file)
            ca_id = id;
        }
      }
      if (own_id.empty() && (own_required || ca_id.empty()))
        return std::string();
      std::vector<std::string> list{own_id};
      if (!ca_id.empty())
        list.push_back(ca_id);
      try {
        return AddPath("", list, true, true);
      } catch (int code) {
        // A chain that does not verify or a full path table: the
        // configuration goes off instead of the store.
        _logger->Error("Init: no path for \"%s\" (%d); disabling", own_file.c_str(), code);
        return std::string();
      }
    };
    if (!certificate_file.empty())
      tls = path_of(certificate_file, authority_file, true);
    if (!https_enabled)
      tls.clear();
    if (has_dot1x && (!dot1x.client_cert_file.empty() || !dot1x.ca_cert_file.empty())) {
      const std::string made = path_of(dot1x.client_cert_file, dot1x.ca_cert_file, false);
      if (!made.empty())
        dot1x.path_id = made;
    }
  }

  SetTls(tls);

  if (has_dot1x) {
    const bool known = _dot1X.GetIds().count(token) != 0;
    if (dot1x.protocol.empty()) {
      if (known) {
        _dot1X.DeleteConfiguration(token);
      } else {
        // Not entered yet (the first start): only the stored group goes.
        core::IniFile cleared;
        cleared.SetValue(Dot1XInfo::kChangedGroup, "when", NowText());
        _settings->OverwriteSettings(Dot1XInfo::kGroup, cleared);
      }
    } else {
      _dot1X.CreateOrModifyConfiguration(token, dot1x, known);
    }
  }

  FindAllUnmappedKeys();

  if (!converted)
    _settings->SetValue(settings::SettingLocator(kStoreGroup, "FirmwareVersion"), "1");

  StoreGuard key(_keyLock, "Init", __LINE__);
  if (!_keyGenQueue.empty())
    _waitForQueue.Signal("Init", __LINE__);
}

bool CertificatesImp::Impl::SetTls(const std::string& path_id) {
  std::string certificate_file;
  std::string authority_file;
  bool result = true;
  if (!path_id.empty()) {
    try {
      std::vector<std::string> ids;
      {
        StoreGuard path(_pathLock, "SetTls", __LINE__);
        const auto found = _paths.find(path_id);
        if (found == _paths.end())
          throw 2;
        ids = found->second.GetPath();
      }
      if (ids.empty())
        throw 2;
      if (ids.size() == 2)
        authority_file = GetFileName(ids[1]);
      else if (ids.size() >= 3)
        authority_file = ToFileName(path_id, 'p');
      if (!authority_file.empty() && !osa::FileUtils::FileExists(authority_file))
        throw 2;
      if (ids[0].empty() || !IsValidForTls(ids[0]))
        throw 22;
      certificate_file = GetFileName(ids[0]);
      if (!osa::FileUtils::FileExists(certificate_file))
        throw 2;
    } catch (int) {
      certificate_file.clear();
      authority_file.clear();
      result = false;
    }
  }

  // The file names go through the JSON writer: a name cannot end its
  // string and add members of its own.
  std::string text;
  if (!certificate_file.empty()) {
    text = std::string("{\"") + kHttpsEnabled + "\":true,\"" + kHttpsCertificate +
           "\":" + JsonString(certificate_file) + ",\"" + kHttpsAuthority +
           "\":" + (authority_file.empty() ? std::string("null") : JsonString(authority_file)) +
           "}";
  } else {
    text = std::string("{\"") + kHttpsEnabled + "\":false,\"" + kHttpEnabled + "\":true,\"" +
           kHttpsCertificate + "\":null,\"" + kHttpsAuthority + "\":null}";
  }
  try {
    const json::Object reply = ParseObject(NetworkDaemon(_env).Set(text));
    const json::Boolean& success = reply["success"];
    if (!success.Value())
      throw 5;
  } catch (...) {
    certificate_file.clear();
    result = false;
  }

  _tlsPathId = certificate_file.empty() ? std::string() : path_id;
  _settings->SetValue(settings::SettingLocator(kStoreGroup, "TLSPath"), _tlsPathId);
  return result;
}

bool CertificatesImp::Impl::CheckPath(const char* user, const std::string& path_id,
                                      const std::string& certificate_file,
                                      const std::string& authority_file) {
  _pathLock.RequireHeld("CheckPath", __LINE__);
  if (path_id.empty())
    return true;
  const auto found = _paths.find(path_id);
  if (found == _paths.end()) {
    _logger->Error("Init: %s has invalid path ID \"%s\"; disabling", user, path_id.c_str());
    return false;
  }
  const std::vector<std::string> ids = found->second.GetPath();
  if (ids.empty()) {
    _logger->Error("Init: %s has empty path ID \"%s\"; disabling", user, path_id.c_str());
    return false;
  }
  try {
    if ((ids.size() == 2 && GetFileName(ids[1]) != authority_file) ||
        (ids.size() >= 3 && ToFileName(path_id, 'p') != authority_file)) {
      _logger->Error("Init: %s has path ID \"%s\" pointing to wrong CA file; disabling", user,
                     path_id.c_str());
      return false;
    }
    if (!ids[0].empty() && GetFileName(ids[0]) != certificate_file) {
      _logger->Error("Init: %s has path ID \"%s\" pointing to wrong cert file; disabling", user,
                     path_id.c_str());
      return false;
    }
  } catch (int) {
    // A certificate of the path that is gone fits no file.
    _logger->Error("Init: %s has invalid path ID \"%s\"; disabling", user, path_id.c_str());
    return false;
  }
  return true;
}

std::string CertificatesImp::Impl::GetLegacyPathId() {
  if (!_tlsPathId.empty())
    return _tlsPathId;
  std::vector<std::string> list;
  {
    StoreGuard cert(_certLock, "GetLegacyPathId", __LINE__);
    for (const auto& [id, info] : _certificates) {
      if (!info || !info->_enabled)
        continue;
      bool usable = false;
      {
        StoreGuard key(_keyLock, "GetLegacyPathId", __LINE__);
        const auto found = _keys.find(info->GetKeyId());
        usable = found != _keys.end() && found->second->_isPrivate &&
                 found->second->_state == CertificateUtil::Ok;
      }
      if (!usable)
        continue;
      list.push_back(id);
      const std::string ca_id = DoGetCertificateAuthorityId(id);
      if (!ca_id.empty() && ca_id != id)
        list.push_back(ca_id);
      break;
    }
  }
  if (list.empty())
    return {};
  try {
    return AddPath("", list, true, false);
  } catch (...) {
    return {};
  }
}

void CertificatesImp::Impl::FindAllUnmappedKeys() {
  BIGNUM* modulus = BN_new();
  if (modulus == nullptr)
    return;
  std::vector<std::string> files;
  osa::FileUtils::ListFiles(_certsDirectory, files);
  for (const std::string& file : files) {
    EVP_PKEY* pkey = nullptr;
    try {
      pkey = GetKeyDataFromFile(file, "");
    } catch (int) {
      continue;
    }
    unsigned length = 0;
    bool is_private = false;
    if (!CertificateUtil::ExtractValues(pkey, modulus, length, is_private)) {
      EVP_PKEY_free(pkey);
      continue;
    }
    StoreGuard key(_keyLock, "FindAllUnmappedKeys", __LINE__);
    boost::shared_ptr<KeyInfo> match;
    for (const auto& [id, record] : _keys) {
      if (record->EqualModulus(modulus)) {
        match = record;
        break;
      }
    }
    if (match) {
      if (is_private && !match->_isPrivate)
        match->SetValues(pkey, ToFileName(match->_id, 'k'));
      EVP_PKEY_free(pkey);
      continue;
    }
    const std::string base = file.substr(file.rfind('/') + 1);
    if (base.size() <= 4) {
      _logger->Warning("FindAllUnmappedKeys: no key id for the private key of \"%s\"; skipped",
                       file.c_str());
      EVP_PKEY_free(pkey);
      continue;
    }
    const std::string id = base.substr(0, base.size() - 4);
    std::string key_file;
    try {
      key_file = ToFileName(id, 'k');
    } catch (int) {
      EVP_PKEY_free(pkey);
      continue;
    }
    // A record of that id (a generation queued again) owns its file; a
    // file of another kind (a certificate with its key, a file put there)
    // keeps its content: the key goes to the new record's own key file,
    // unless that holds something else.
    if (_keys.count(id) != 0 || (key_file != file && osa::FileUtils::FileExists(key_file))) {
      _logger->Warning("FindAllUnmappedKeys: key id \"%s\" of \"%s\" is taken; skipped", id.c_str(),
                       file.c_str());
      EVP_PKEY_free(pkey);
      continue;
    }
    auto record = boost::shared_ptr<KeyInfo>(new KeyInfo(id));
    _keys[id] = record;
    record->SetValues(pkey, key_file);
    EVP_PKEY_free(pkey);
    if (record->_state == CertificateUtil::Ok) {
      WriteKeyToTavikSettings(id);
    } else {
      _keys.erase(id);
      if (key_file == file)
        unlink(file.c_str());
    }
  }
  BN_free(modulus);
}

void CertificatesImp::Impl::Reinitialize() {
  {
    StoreGuard key(_keyLock, "__Reinitialize", __LINE__);
    while (!_running && !_workerEnded)
      _waitForKeyGen.Wait(_keyLock, "__Reinitialize", __LINE__);
  }
  {
    StoreGuard cert(_certLock, "__Reinitialize", __LINE__);
    _certificates.clear();
  }
  {
    StoreGuard key(_keyLock, "__Reinitialize", __LINE__);
    _keys.clear();
  }
  _certsDirectory.clear();
  Init();
}

}  // namespace tavik::vorlan::imp
