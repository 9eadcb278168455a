// Feeds arbitrary text to the security interface's operations that take
// outside input: user administration requests (JSON), the three logins with
// their fields, and stored password text. The first byte picks the
// operation; fields are separated by line breaks. Nothing may crash, and a
// refused request must leave the account list as it was.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/gatrol/server/PasswordKey.h"
#include "tavik/gatrol/server/SecurityProvider.h"
#include "tavik/gatrol/server/ServerEnv.h"

using namespace tavik::gatrol::server;

namespace {

const std::string& KeyPem() {
  static const std::string pem = [] {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return text;
  }();
  return pem;
}

// The provisioning files are read once, while the environment is built; the
// folder goes right after.
ServerEnv& Env() {
  static ServerEnv* env = [] {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kFatal, true);
    char pattern[] = "/tmp/gatrol-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    const std::string dir = pattern;
    std::ofstream(dir + "/password-key.pem") << KeyPem();
    std::ofstream(dir + "/admin-password") << "Fuzz-Admin-Pw1\n";
    tavik::core::IniFile seed;
    seed.SetValue("Applications/gatrol/Rules", "/admin/a.cgi", "@admins");
    auto* made = new ServerEnv(seed, dir);
    std::filesystem::remove_all(dir);
    return made;
  }();
  return *env;
}

std::vector<std::string> Fields(const std::string& text, std::size_t count) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() + 1 < count) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      break;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(start <= text.size() ? text.substr(start) : "");
  fields.resize(count);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  SecurityProvider& provider = *Env().GetSecurityProvider();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
    case 1: {
      const std::string before = provider.GetUsers();
      const int code = data[0] % 6 == 0 ? provider.AddUsers(text) : provider.ModifyUsers(text);
      if (code != 0 && provider.GetUsers() != before)
        std::abort();
      break;
    }
    case 2: {
      const auto f = Fields(text, 4);
      provider.AuthenticateWsse(false, f[0], f[1], f[2], f[3]);
      break;
    }
    case 3: {
      const auto f = Fields(text, 8);
      provider.AuthenticateHttp(false, f[0], f[1], f[2], f.size() > 3 && !f[3].empty(), f[4], f[5],
                                f[6], f[7]);
      break;
    }
    case 4: {
      const auto f = Fields(text, 2);
      provider.Authenticate(true, f[0], f[1]);
      break;
    }
    default: {
      static const auto key = PasswordKey::FromPem(KeyPem(), "fuzz");
      std::string plain;
      if (!key->Decrypt(text, plain) && !plain.empty())
        std::abort();
      break;
    }
  }
  return 0;
}
