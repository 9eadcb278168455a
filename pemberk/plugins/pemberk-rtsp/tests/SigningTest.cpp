#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CastrelSecurityUserDataImpl.h"
#include "tavik/core/IniFile.h"
#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/GCryptInit.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* kKeys = "Applications/castrel-events/Keys";
constexpr const char* kUdn = "uuid:0a1b2c3d-camera";
constexpr const char* kTestDevice = "TESTDEVICE1";  // protects the committed key

std::string CommittedKey() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/vms-256.key");
  std::string hex;
  in >> hex;
  return hex;
}

std::string Hex(const Bytes& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Hex(const crypto::_bigint_t& value) {
  return Hex(Bytes(value.data, value.data + value.length));
}

// Checks a signature as the VMS does: pow(sig, e, n) is the SHA-1 of the data.
bool VerifiedByPython(const crypto::RSAKey& key, const std::string& signature, const Bytes& data) {
  const std::string script =
      "import sys,hashlib,base64\n"
      "n=int(sys.argv[1],16);e=int(sys.argv[2],16);s=sys.argv[3];d=bytes.fromhex(sys.argv[4])\n"
      "s=s[:len(s)//4*4] if len(s)%4 else s\n"
      "m=pow(int.from_bytes(base64.b64decode(s),'big'),e,n)\n"
      "print('OK' if m==int.from_bytes(hashlib.sha1(d).digest(),'big') else 'BAD')\n";
  std::ofstream(::testing::TempDir() + "verify.py") << script;
  const std::string command = std::string(TAVIK_PYTHON) + " " + ::testing::TempDir() +
                              "verify.py " + Hex(key.GetPrivateKeyValue("n")) + " " +
                              Hex(key.GetPrivateKeyValue("e")) + " " + signature + " " + Hex(data);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return false;
  char line[16] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read && std::string(line) == "OK\n";
}

class SigningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { crypto::GCryptInit::InitializeGcrypt(true); }

  std::unique_ptr<CastrelSecurityUserDataImpl> Make(const core::IniFile& ini) {
    settings::TavikSettingsClient client(settings::TavikSettingsClient::kLocal, ini);
    return std::make_unique<CastrelSecurityUserDataImpl>(config_, client, nullptr);
  }

  DefaultPluginConfiguration config_{"video"};
};

TEST_F(SigningTest, WithoutKeyBuildsNoToken) {
  core::IniFile ini;
  ini.SetValue("Device/ReadOnly/Udn", "Camera", kUdn);
  auto security = Make(ini);
  EXPECT_FALSE(security->HasKey());
  Bytes block = {1, 2, 3};
  const Bytes nal = {0x65, 0x88};
  security->CreateSecurityTokenSection(nal.data(), 2, nal.data(), 2, block);
  EXPECT_TRUE(block.empty());
}

TEST_F(SigningTest, KeyWithoutCameraUdnIsRefused) {
  core::IniFile ini;
  ini.SetValue(kKeys, "PrivateKey", CommittedKey());
  ini.SetValue("Device/ReadOnly", "DeviceId", kTestDevice);
  try {
    Make(ini);
    FAIL() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Camera Udn not found.");
  }
}

TEST_F(SigningTest, KeyUnderAnotherIdentifierIsRefused) {
  core::IniFile ini;
  ini.SetValue(kKeys, "PrivateKey", CommittedKey());
  ini.SetValue("Device/ReadOnly", "DeviceId", "OTHERDEVICE");
  ini.SetValue("Device/ReadOnly/Udn", "Camera", kUdn);
  EXPECT_ANY_THROW(Make(ini));
}

TEST_F(SigningTest, TokenSignsUnitAndUserDataAsTheVmsVerifies) {
  core::IniFile ini;
  ini.SetValue(kKeys, "PrivateKey", CommittedKey());
  ini.SetValue("Device/ReadOnly", "DeviceId", kTestDevice);
  ini.SetValue("Device/ReadOnly/Udn", "Camera", kUdn);
  auto security = Make(ini);
  ASSERT_TRUE(security->HasKey());

  const Bytes nal = {0x65, 0x88, 0x84, 0x00, 0x21};
  const Bytes coded = {'V', 'N', 'T', 'O', 0, 0, 2, 3, 7, 0, 1};
  Bytes block;
  security->CreateSecurityTokenSection(nal.data(), 5, coded.data(), 11, block);
  ASSERT_GT(block.size(), 16u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 12),
            (Bytes{'V', 'N', 'T', 'S', 0, 0, 0, 0, 0, 0, 2, 0x8A}));
  const std::string token(block.begin() + 16, block.end());
  const std::size_t length = (block[12] << 24) | (block[13] << 16) | (block[14] << 8) | block[15];
  EXPECT_EQ(length, token.size());
  EXPECT_EQ(token.size(), std::string(kUdn).size() + 75);
  const std::string prefix = std::string("{UUID=") + kUdn + ";HASH=SHA1;ENC=RSA;SIG=";
  ASSERT_EQ(token.rfind(prefix, 0), 0u) << token;
  ASSERT_EQ(token.substr(token.size() - 2), ";}");
  const std::string signature = token.substr(prefix.size(), token.size() - prefix.size() - 2);
  EXPECT_EQ(signature.size(), 44u);

  Bytes signed_bytes = nal;
  signed_bytes.insert(signed_bytes.end(), coded.begin(), coded.end());
  const std::string hex = CommittedKey();
  const crypto::RSAKey key(crypto::_bigint_t(hex.c_str()), kTestDevice);
  EXPECT_TRUE(VerifiedByPython(key, signature, signed_bytes));

  // Deterministic, and SHA-1 whatever the hash name says.
  Bytes again;
  security->CreateSecurityTokenSection(nal.data(), 5, coded.data(), 11, again);
  EXPECT_EQ(again, block);
  std::string other;
  security->GenerateSignature("MD5", nal.data(), 5, coded.data(), 11, other);
  EXPECT_EQ(other, signature);
}

TEST_F(SigningTest, LargerKeyUnlockedByTheDefaultIdentifierSigns) {
  const auto pair = crypto::RSAKeyFactory::GenerateUsingSexp(1024);
  core::IniFile ini;
  ini.SetValue(kKeys, "PrivateKey", pair.privateKey.GetPrivateKey("DEFLTS").ToString());
  ini.SetValue(kKeys, "DefaultDeviceId", "DEFLTS");
  ini.SetValue("Device/ReadOnly/Udn", "Camera", kUdn);
  auto security = Make(ini);
  ASSERT_TRUE(security->HasKey());
  const Bytes data = {0x41, 0x9A, 0x02, 0x03};
  std::string signature;
  security->GenerateSignature("SHA1", data.data(), 2, data.data() + 2, 2, signature);
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_TRUE(VerifiedByPython(pair.privateKey, signature, data));
}

}  // namespace
}  // namespace tavik::pemberk
