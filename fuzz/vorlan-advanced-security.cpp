// Request envelopes through the dispatcher to the advanced security
// operations (subjects, extensions and request attributes of
// CreateSelfSignedCertificate and CreatePKCS10CSR above all) over a throwaway
// store that holds one key pair. Every "@KEY@" of the input names that key.
// A request makes at most one certificate; everything it made is deleted
// again.
//
// Input: a flag byte (odd: a forwarded request, whose user holds no
// permission), then the envelope.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CertificatesImpl.h"
#include "namespaces.inc"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

using tavik::vorlan::VorlanEnv;
using tavik::vorlan::imp::CertificatesImp;

namespace {

// The network daemon's answers: HTTPS off, every change taken.
class Daemon : public tavik::interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override { return R"({"[Webserver/HTTPS]Enabled":false})"; }
  std::string Set(const std::string&) override { return R"({"success":true})"; }
};

class NoPermissions : public tavik::interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return {}; }
};

template <class T, class F>
std::string Der(T* object, F encode) {
  unsigned char* bytes = nullptr;
  const int n = encode(object, &bytes);
  std::string der(reinterpret_cast<const char*>(bytes), n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_free(bytes);
  return der;
}

// A 1024-bit key pair and a certificate over it, uploaded together.
std::string AddKeyPair(CertificatesImp& store) {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("US"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  const std::string certificate_der = Der(certificate, i2d_X509);
  const std::string key_der = Der(key, i2d_PrivateKey);
  X509_free(certificate);
  EVP_PKEY_free(key);
  const std::string id = store.LoadCertificate("", "", certificate_der, key_der, "", true);
  const std::string key_id = store.GetKeyId(id);
  store.DeleteCertificate(id);
  return key_id;
}

struct Store {
  // In memory where the machine has it: every stored file is synced.
  Store()
      : directory(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                  "/vorlan-advanced-security-" + std::to_string(getpid())) {
    std::filesystem::remove_all(directory);
    tavik::core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", directory);
    env = std::make_unique<VorlanEnv>(settings, nullptr);
    using Networking = tavik::vorlan::imp::ProviderImp<tavik::interfaces::INetworkingV2Provider>;
    env->AddImp(tavik::vorlan::TypeInfo::Of<Networking>(), new Networking(new Daemon()));
    using Security = tavik::vorlan::imp::ProviderImp<tavik::interfaces::ISecurityProvider>;
    env->AddImp(tavik::vorlan::TypeInfo::Of<Security>(), new Security(new NoPermissions()));
    store = new CertificatesImp(env.get(), "/nonexistent/vorlan-keygen");
    env->AddImp(tavik::vorlan::TypeInfo::Of<CertificatesImp>(), store);
    key_id = AddKeyPair(*store);
  }
  std::string directory;
  std::unique_ptr<VorlanEnv> env;
  CertificatesImp* store = nullptr;
  std::string key_id;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Store* fixture = new Store();
  CertificatesImp& store = *fixture->store;
  if (size == 0)
    return 0;
  const bool forwarded = (data[0] & 1) != 0;
  std::string envelope(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t at = envelope.find("@KEY@"); at != std::string::npos;
       at = envelope.find("@KEY@", at + fixture->key_id.size()))
    envelope.replace(at, 5, fixture->key_id);
  std::string request = tavik::vorlan::testing::HttpPost("/onvif/security_service", envelope);
  if (forwarded)
    request.insert(request.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.7\r\n");
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, nullptr, &error);

  // A request makes at most one certificate; a forwarded one none.
  const std::set<std::string> certificates = store.GetCertificateIds();
  if (certificates.size() > 1 || (forwarded && !certificates.empty()))
    std::abort();
  // Back to the one key pair for the next input.
  if (!store.GetTlsPathId().empty())
    store.SetTls("");
  for (const std::string& id : store.GetPathIds())
    store.DeletePath(id);
  for (const std::string& id : certificates)
    store.DeleteCertificate(id);
  bool kept = false;
  for (const auto& key : store.GetKeys()) {
    if (key.keyId == fixture->key_id && key.hasPrivateKey)
      kept = true;
    else
      store.DeleteKey(key.keyId);
  }
  if (!kept)
    fixture->key_id = AddKeyPair(store);
  return 0;
}
