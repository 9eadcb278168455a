// Feeds a client's certificate and private key bytes to the certificate
// store's upload over a throwaway store directory: an upload either stores a
// certificate that is then deleted again, or is refused with one of its
// codes and leaves no certificate, no certificate file and no private key
// behind (a public-only record of the certificate's key may stay).
//
// Input: a flag byte (odd: the private key is required), two bytes
// (big-endian) giving the certificate's length, the certificate's bytes,
// then the key's.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CertificatesImpl.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

using tavik::vorlan::VorlanEnv;
using tavik::vorlan::imp::CertificatesImp;

namespace {

// The network daemon's answers: HTTPS off, every change taken.
class Daemon : public tavik::interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override { return R"({"[Webserver/HTTPS]Enabled":false})"; }
  std::string Set(const std::string&) override { return R"({"success":true})"; }
};

struct Store {
  // In memory where the machine has it: every stored file is synced.
  Store()
      : directory(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                  "/vorlan-certificate-upload-" + std::to_string(getpid())) {
    std::filesystem::remove_all(directory);
    tavik::core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", directory);
    env = std::make_unique<VorlanEnv>(settings, nullptr);
    using Networking = tavik::vorlan::imp::ProviderImp<tavik::interfaces::INetworkingV2Provider>;
    env->AddImp(tavik::vorlan::TypeInfo::Of<Networking>(), new Networking(new Daemon()));
    impl = std::make_unique<CertificatesImp::Impl>(env.get(), "/nonexistent/vorlan-keygen");
  }
  std::string directory;
  std::unique_ptr<VorlanEnv> env;
  std::unique_ptr<CertificatesImp::Impl> impl;
};

bool HasFileEnding(const std::string& directory, const char* extension) {
  if (!std::filesystem::exists(directory))
    return false;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == extension)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Store* store = new Store();
  CertificatesImp::Impl& impl = *store->impl;
  if (size < 3)
    return 0;
  const bool required = (data[0] & 1) != 0;
  const std::size_t length = std::min<std::size_t>((std::size_t{data[1]} << 8) | data[2], size - 3);
  const std::string certificate(reinterpret_cast<const char*>(data + 3), length);
  const std::string key(reinterpret_cast<const char*>(data + 3 + length), size - 3 - length);
  try {
    const std::string id = impl.LoadCertificate("", "", certificate, key, "fuzz", required);
    if (!impl.HasCertificateId(id) || (required && !impl.IsValidForTls(id)))
      std::abort();
    impl.DeleteCertificate(id);
  } catch (int code) {
    if (code != 22 && code != 129 && code != 5)
      std::abort();
    if (!impl.GetCertificateIds().empty() || HasFileEnding(store->directory, ".pem"))
      std::abort();
    for (const auto& record : impl.GetKeys()) {
      if (record.hasPrivateKey)
        std::abort();
    }
  }
  // Back to an empty store for the next input.
  for (const auto& record : impl.GetKeys())
    impl.DeleteKey(record.keyId);
  return 0;
}
