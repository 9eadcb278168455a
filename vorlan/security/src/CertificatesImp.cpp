#include "tavik/vorlan/imp/CertificatesImp.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>

#include "CertificatesImpl.h"
#include "soapH.h"
#include "tavik/core/Base64.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/uuid.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/settings/SettingLocator.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::imp {
namespace {

constexpr const char* kIdLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr const char* kIdFurther = "-.0123456789";

// Iterations of a password-based key derivation beyond which an encrypted
// key is refused: such a count only stalls the thread that reads it.
constexpr long kMaximumIterations = 1000000;

bool IsIdLetter(char c) {
  return c != '\0' && std::strchr(kIdLetters, c) != nullptr;
}
bool IsIdFurther(char c) {
  return IsIdLetter(c) || (c != '\0' && std::strchr(kIdFurther, c) != nullptr);
}

// The iteration count of an encrypted PKCS#8 structure's key derivation
// (PBES2 with PBKDF2, or PBES1 and PKCS#12 PBE), or 0 when none is given.
long IterationsOf(const X509_SIG* encrypted) {
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(encrypted, &algorithm, nullptr);
  const ASN1_OBJECT* object = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&object, &parameter_type, &parameter, algorithm);
  if (parameter_type != V_ASN1_SEQUENCE)
    return 0;
  const auto* type = static_cast<const ASN1_STRING*>(parameter);
  ASN1_TYPE wrapped{};
  wrapped.type = V_ASN1_SEQUENCE;
  wrapped.value.sequence = const_cast<ASN1_STRING*>(type);
  long iterations = 0;
  if (OBJ_obj2nid(object) == NID_pbes2) {
    auto* pbe2 =
        static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), &wrapped));
    if (pbe2 == nullptr)
      return 0;
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2 && pbe2->keyfunc->parameter &&
        pbe2->keyfunc->parameter->type == V_ASN1_SEQUENCE) {
      auto* kdf = static_cast<PBKDF2PARAM*>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
      if (kdf != nullptr) {
        iterations = ASN1_INTEGER_get(kdf->iter);
        PBKDF2PARAM_free(kdf);
      }
    }
    PBE2PARAM_free(pbe2);
    return iterations;
  }
  auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), &wrapped));
  if (pbe == nullptr)
    return 0;
  iterations = ASN1_INTEGER_get(pbe->iter);
  PBEPARAM_free(pbe);
  return iterations;
}

IVorlanService* certificates_imp_new(VorlanEnv* env) {
  return new CertificatesImp(env);
}

const ImpRegistration<CertificatesImp> kRegistration(&certificates_imp_new);

}  // namespace

CertificatesImp::CertificatesImp(VorlanEnv* env, const std::string& key_generator)
    : logger_(core::Logger::GetLogger("CertificatesImp")),
      impl_(std::make_unique<Impl>(env, key_generator)) {}

CertificatesImp::~CertificatesImp() = default;

CertificatesImp* CertificatesImp::Get() {
  return &VorlanEnv::Get()->SummonImpAs<CertificatesImp>();
}

CertificatesImp::Impl::Impl(VorlanEnv* env, const std::string& key_generator)
    : _env(env),
      _settings(env->GetTavikSettingsClient()),
      _logger(core::Logger::GetLogger("CertificatesImp")),
      _dot1X(_settings),
      _resourceLock("_resourceLock", _logger),
      _keyLock("_keyLock", _logger),
      _certLock("_certLock", _logger),
      _pathLock("_pathLock", _logger),
      _waitForQueue("_waitForQueue", _logger),
      _waitForKeyGen("_waitForKeyGen", _logger),
      _keyGenerator(key_generator.empty() ? BesideThisProgram(kKeyGenerator) : key_generator) {
  _keyGenDue = _env->Now();
  _scratchModulus = BN_new();
  _memBio = BIO_new(BIO_s_mem());
  _soap = soap_new();
  if (_scratchModulus == nullptr || _memBio == nullptr || _soap == nullptr) {
    BN_free(_scratchModulus);
    BIO_free(_memBio);
    if (_soap != nullptr)
      soap_free(_soap);
    throw 5;
  }
  try {
    BuildCapabilities();
    Init();
    RegisterKeyStatusTopic();
    // Made after everything that may fail: a held thread cannot be ended.
    _keyGenThread = new osa::Thread("KeyGeneration", this, kWorkerStack, 0);
  } catch (...) {
    ReleaseResources();
    throw;
  }
  _keyGenThread->Run();
}

CertificatesImp::Impl::~Impl() {
  {
    // Wait for the worker to have started, then stop it: a running
    // generation is killed and leaves no file.
    StoreGuard key(_keyLock, "~Impl", __LINE__);
    while (!_running && !_workerEnded)
      _waitForKeyGen.Wait(_keyLock, "~Impl", __LINE__);
    _running = false;
    _waitForQueue.Signal("~Impl", __LINE__);
  }
  _keyGenThread->Join();
  delete _keyGenThread;
  {
    StoreGuard cert(_certLock, "~Impl", __LINE__);
    _certificates.clear();
  }
  {
    StoreGuard key(_keyLock, "~Impl", __LINE__);
    _keys.clear();
  }
  ReleaseResources();
}

void CertificatesImp::Impl::ReleaseResources() {
  BN_free(_scratchModulus);
  BIO_free(_memBio);
  soap_destroy(_soap);
  soap_end(_soap);
  soap_free(_soap);
}

void CertificatesImp::Impl::BuildCapabilities() {
  auto text = [this](const std::string& value) { return soap_strdup(_soap, value.c_str()); };
  auto flag = [this](bool value) {
    bool* made = static_cast<bool*>(soap_malloc(_soap, sizeof(bool)));
    *made = value;
    return made;
  };
  _capabilities = soap_new_tas__Capabilities(_soap);
  auto* keystore = soap_new_tas__KeystoreCapabilities(_soap);
  const int nids[] = {NID_md2WithRSAEncryption, NID_md5WithRSAEncryption, NID_sha1WithRSAEncryption,
                      NID_dsaWithSHA1};
  keystore->__sizeSignatureAlgorithms = 4;
  keystore->SignatureAlgorithms = soap_new_tas__AlgorithmIdentifier(_soap, 4);
  for (int i = 0; i < 4; ++i) {
    char oid[80] = {};
    OBJ_obj2txt(oid, sizeof(oid), OBJ_nid2obj(nids[i]), 1);
    keystore->SignatureAlgorithms[i].algorithm = text(oid);
  }
  keystore->MaximumNumberOfKeys = text(std::to_string(kMaximumKeys));
  keystore->MaximumNumberOfCertificates = text(std::to_string(kMaximumCertificates));
  keystore->MaximumNumberOfCertificationPaths = text(std::to_string(kMaximumPaths));
  keystore->RSAKeyPairGeneration = flag(true);
  keystore->RSAKeyLengths = text("1024 2048 3072 4096");
  keystore->PKCS10ExternalCertificationWithRSA = flag(true);
  keystore->SelfSignedCertificateCreationWithRSA = flag(true);
  keystore->X509Versions = text("1 3");
  auto* tls = soap_new_tas__TLSServerCapabilities(_soap);
  tls->TLSServerSupported = text("1.0");
  tls->MaximumNumberOfTLSCertificationPaths = text("1");
  _capabilities->KeystoreCapabilities = keystore;
  _capabilities->TLSServerCapabilities = tls;
}

void CertificatesImp::Impl::ReadStoreSettings() {
  core::IniFile ini;
  _settings->GetSettings(kStoreGroup, ini);
  _certsDirectory = ini.GetValueOrDefault(kStoreGroup, "CertsDirectory", "");
  if (_certsDirectory.empty())
    _certsDirectory = kDefaultDirectory;
  ini.TryGetValue(_tlsPathId, kStoreGroup, "TLSPath");
}

std::string CertificatesImp::Impl::ToFileName(const std::string& id, char kind) const {
  if (id.find_first_of(std::string("/\0", 2)) != std::string::npos || id == "." || id == "..")
    throw 22;
  const char* extension = kind == 'c' ? ".pem" : kind == 'k' ? ".key" : ".crt";
  return _certsDirectory + "/" + id + extension;
}

void CertificatesImp::Impl::WriteKeyToTavikSettings(const std::string& key_id) {
  _settings->SetValue(settings::SettingLocator(KeyGroup(key_id), "Generating"), "false");
}

void CertificatesImp::Impl::WriteKeyToTavikSettings(const std::string& key_id, bool is_rsa,
                                                    const std::string& alias, unsigned length) {
  const std::string group = KeyGroup(key_id);
  core::IniFile ini;
  ini.SetValue(group, "Generating", "true");
  if (!alias.empty())
    ini.SetValue(group, "Name", alias);
  ini.SetValue(group, "Length", std::to_string(length));
  ini.SetBool(group, "IsRSA", is_rsa);
  _settings->MergeSettings(ini);
}

std::string CertificatesImp::Impl::MakeId() {
  unsigned char bytes[16];
  uuid_create(bytes);
  char text[40] = {};
  uuid_sprintf(text, "_" UUID_FORMAT_DASHED, bytes);
  return text;
}

bool CertificatesImp::Impl::IsConformantId(const std::string& id) {
  if (id.empty() || !IsIdLetter(id[0]))
    return false;
  for (std::size_t i = 1; i < id.size(); ++i) {
    if (!IsIdFurther(id[i]))
      return false;
  }
  return true;
}

std::string CertificatesImp::Impl::ToConformantId(const std::string& id) {
  if (id.empty())
    return "_";
  std::string out;
  out.reserve(id.size() + 1);
  if (IsIdLetter(id[0]))
    out += id[0];
  else if (IsIdFurther(id[0]))
    out = std::string("_") + id[0];
  else
    out += '_';
  for (std::size_t i = 1; i < id.size(); ++i)
    out += IsIdFurther(id[i]) ? id[i] : '_';
  return out;
}

EVP_PKEY* CertificatesImp::Impl::GetKeyDataFromFile(const std::string& file_name,
                                                    const std::string& password) {
  std::vector<std::string> lines;
  if (!osa::FileUtils::GetContents(file_name, lines))
    throw 2;
  std::string joined;
  bool inside = false;
  for (const auto& line : lines) {
    if (!inside) {
      inside = core::StringUtil::StartsWith(line, "-----BEGIN ") &&
               core::StringUtil::EndsWith(line, "PRIVATE KEY-----");
      continue;
    }
    if (core::StringUtil::StartsWith(line, "-----END "))
      break;
    joined += line;
  }
  std::string der = core::Base64::Decode(joined);
  OPENSSL_cleanse(joined.data(), joined.size());
  try {
    EVP_PKEY* key = DecodePrivateKey(der, password);
    OPENSSL_cleanse(der.data(), der.size());
    return key;
  } catch (...) {
    OPENSSL_cleanse(der.data(), der.size());
    throw;
  }
}

EVP_PKEY* CertificatesImp::Impl::DecodePrivateKey(const std::string& der,
                                                  const std::string& password) {
  if (der.empty())
    throw 22;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const long size = static_cast<long>(der.size());
  const unsigned char* p = bytes;
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, size);
  if (key == nullptr) {
    BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    if (bio == nullptr)
      throw 5;
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO_bio(bio, nullptr);
    if (info == nullptr) {
      (void)BIO_reset(bio);
      X509_SIG* encrypted = d2i_PKCS8_bio(bio, nullptr);
      BIO_free(bio);
      bio = nullptr;
      if (encrypted == nullptr)
        throw 22;
      if (IterationsOf(encrypted) > kMaximumIterations) {
        X509_SIG_free(encrypted);
        throw 22;
      }
      // OpenSSL queues the reason of a failed decryption behind older
      // entries: start from an empty queue and read the oldest.
      ERR_clear_error();
      info = PKCS8_decrypt(encrypted, password.data(), static_cast<int>(password.size()));
      X509_SIG_free(encrypted);
      if (info == nullptr) {
        const unsigned long error = ERR_get_error();
        ERR_clear_error();
        throw ERR_GET_REASON(error) == 100 ? 129 : 22;
      }
    }
    BIO_free(bio);
    key = EVP_PKCS82PKEY(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (key == nullptr)
      throw 22;
  }
  const int type = EVP_PKEY_get_base_id(key);
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA) {
    EVP_PKEY_free(key);
    throw 22;
  }
  return key;
}

}  // namespace tavik::vorlan::imp
