#include "CastrelSecurityUserDataImpl.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "CastrelUserDataImpl.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/GCryptInit.h"
#include "tavik/cutil/base64.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {

namespace {

constexpr const char* kKeysGroup = "Applications/castrel-events/Keys";

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn FromBytes(const crypto::_bigint_t& value) {
  Bn bn(BN_bin2bn(value.data, static_cast<int>(value.length), nullptr));
  if (!bn)
    throw osa::Exception("key component does not convert");
  return bn;
}

}  // namespace

// The key's modulus and private exponent, the only parts the raw operation needs.
class CastrelSecurityUserDataImpl::Key {
 public:
  Key(Bn n, Bn d) : n_(std::move(n)), d_(std::move(d)) { BN_set_flags(d_.get(), BN_FLG_CONSTTIME); }

  // m^d mod n, big-endian in the modulus's length.
  std::vector<unsigned char> Sign(const unsigned char* digest, std::size_t length) const {
    Bn m(BN_bin2bn(digest, static_cast<int>(length), nullptr));
    Bn r(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    if (!m || !r || !ctx || BN_mod_exp(r.get(), m.get(), d_.get(), n_.get(), ctx.get()) != 1) {
      throw osa::Exception("RSA operation failed");
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(BN_num_bytes(n_.get())));
    BN_bn2binpad(r.get(), out.data(), static_cast<int>(out.size()));
    return out;
  }

 private:
  Bn n_;
  Bn d_;
};

CastrelSecurityUserDataImpl::CastrelSecurityUserDataImpl(
    const IPluginConfiguration&, const settings::TavikSettingsClient& settings,
    core::Logger* logger)
    : logger_(logger) {
  core::IniFile keys;
  settings.GetSettings(kKeysGroup, keys);
  std::string hex_key;
  const bool has_key = keys.TryGetValue(hex_key, kKeysGroup, "PrivateKey") && !hex_key.empty();
  crypto::GCryptInit::InitializeGcrypt(true);
  if (!has_key)
    return;

  core::IniFile device;
  settings.GetSettings(settings::GroupNameCollection{"Device/ReadOnly*"}, device);
  if (!device.TryGetValue(camera_udn_, "Device/ReadOnly/Udn", "Camera")) {
    throw osa::Exception("Camera Udn not found.");
  }
  if (logger_ != nullptr)
    logger_->Information("Camera udn %s", camera_udn_.c_str());

  std::vector<unsigned char> bytes(hex_key.size() / 2);
  hex2bin(hex_key.data(), static_cast<std::uint32_t>(hex_key.size()), bytes.data());
  std::string device_id;
  if (!device.TryGetValue(device_id, "Device/ReadOnly", "DeviceId")) {
    keys.TryGetValue(device_id, kKeysGroup, "DefaultDeviceId");
  }
  try {
    const crypto::RSAKey rsa(
        crypto::_bigint_t(bytes.data(), static_cast<crypto::UINT32>(bytes.size())), device_id);
    const crypto::_bigint_t n = rsa.GetPrivateKeyValue("n");
    const crypto::_bigint_t d = rsa.GetPrivateKeyValue("d");
    if (n.length == 0 || d.length == 0)
      throw osa::Exception("private key without n or d");
    Bn modulus = FromBytes(n);
    // A digest must stay below the modulus for the raw operation.
    if (BN_num_bytes(modulus.get()) <= 20) {
      throw osa::Exception("RSA modulus too short for signing");
    }
    key_ = std::make_unique<Key>(std::move(modulus), FromBytes(d));
  } catch (...) {
    if (logger_ != nullptr)
      logger_->Information("Couldn't get key");
    throw;
  }
  std::fill(bytes.begin(), bytes.end(), 0);
}

CastrelSecurityUserDataImpl::~CastrelSecurityUserDataImpl() = default;

bool CastrelSecurityUserDataImpl::HasKey() const {
  return key_ != nullptr;
}

std::string& CastrelSecurityUserDataImpl::GenerateSignature(
    const std::string&, const unsigned char* data1, unsigned int length1,
    const unsigned char* data2, unsigned int length2, std::string& signature) {
  signature.clear();
  if (!key_)
    return signature;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data1, length1) != 1 ||
      EVP_DigestUpdate(ctx.get(), data2, length2) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &digest_length) != 1) {
    throw osa::Exception("SHA-1 failed");
  }
  const std::vector<unsigned char> raw = key_->Sign(digest, digest_length);
  std::string text(base64_encode_len(raw.data(), static_cast<std::uint32_t>(raw.size())), '\0');
  base64_encode(raw.data(), static_cast<std::uint32_t>(raw.size()), text.data(),
                static_cast<std::uint32_t>(text.size()));
  signature = text;
  if (signature.empty() || signature.back() != '=')
    signature += '=';
  return signature;
}

void CastrelSecurityUserDataImpl::CreateSecurityTokenSection(const unsigned char* nal,
                                                             unsigned int nalLength,
                                                             const unsigned char* userData,
                                                             unsigned int userDataLength,
                                                             std::vector<unsigned char>& block) {
  block.clear();
  if (!key_)
    return;
  std::string signature;
  GenerateSignature("SHA1", nal, nalLength, userData, userDataLength, signature);
  const std::string token = "{UUID=" + camera_udn_ + ";HASH=SHA1;ENC=RSA;SIG=" + signature + ";}";
  block.assign({'V', 'N', 'T', 'S', 0, 0, 0, 0});
  CastrelUserDataImpl::AddSectionHeader(block, CastrelUserDataImpl::kTokenSection,
                                        static_cast<std::uint32_t>(token.size()));
  block.insert(block.end(), token.begin(), token.end());
}

}  // namespace tavik::pemberk
