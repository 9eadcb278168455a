#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/core/StderrAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/imp/CertificatesImp.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using Impl = CertificatesImp::Impl;

template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

// Captures every logger's lines while alive.
class LogCapture {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~LogCapture() { core::Logger::RemoveAppender(&log_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      lines.push_back(log_.GetMessage(i));
    return lines;
  }
  bool Has(const std::string& text) const {
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

 private:
  core::MemoryAppender log_;
};

class StoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = new PeerKeys(*dir_);
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete dir_;
  }
  void SetUp() override {
    core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", *dir_ / "store");
    settings.SetValue("Networking/Certificates", "TLSPath", "_path-1");
    env_ = MakeEnv("cam", settings);
    impl_ = std::make_unique<Impl>(env_.get());
  }
  void TearDown() override {
    impl_.reset();
    env_.reset();
  }
  std::string Setting(const std::string& locator) const {
    return env_->GetTavikSettingsClient()->GetValue(locator);
  }

  static inline TempDir* dir_ = nullptr;
  static inline PeerKeys* keys_ = nullptr;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<Impl> impl_;
};

TEST_F(StoreTest, ConformantIdentifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"1abc", "_1abc"},
      {"a b", "a_b"},
      {"#x", "_x"},
      {"", "_"},
      {"-a", "_-a"},
      {".a", "_.a"},
      {"Key-1.2_x", "Key-1.2_x"},
      {"_", "_"},
      {"a/b", "a_b"},
      {"\xc3\xa9t\xc3\xa9", "__t__"},
      {"a\nb", "a_b"},
  };
  for (const auto& [id, conformant] : cases) {
    EXPECT_EQ(Impl::ToConformantId(id), conformant) << id;
    EXPECT_TRUE(Impl::IsConformantId(conformant)) << conformant;
    EXPECT_EQ(Impl::IsConformantId(id), std::string(id) == conformant) << id;
  }
}

TEST_F(StoreTest, NewIdsAreUnderscoreAndDashedLowerCaseHex) {
  const std::regex form("_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 32; ++i) {
    const std::string id = Impl::MakeId();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(Impl::IsConformantId(id));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 32u);
}

TEST_F(StoreTest, FileNamesGroupNamesAndSettings) {
  EXPECT_EQ(impl_->_certsDirectory, *dir_ / "store");
  // The stored HTTPS path is not in the store: HTTPS goes off at start.
  EXPECT_EQ(impl_->_tlsPathId, "");
  EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), "");
  EXPECT_TRUE(impl_->_keys.empty() && impl_->_certificates.empty() && impl_->_paths.empty());
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "store"));  // made by the first write only
  EXPECT_EQ(impl_->ToFileName("_k", 'k'), *dir_ / "store/_k.key");
  EXPECT_EQ(impl_->ToFileName("_c", 'c'), *dir_ / "store/_c.pem");
  EXPECT_EQ(impl_->ToFileName("_p", 'p'), *dir_ / "store/_p.crt");
  EXPECT_EQ(impl_->ToFileName("_x", 'z'), *dir_ / "store/_x.crt");
  for (const std::string& id :
       std::vector<std::string>{"../x", "a/b", "..", ".", std::string("a\0b", 3)})
    EXPECT_EQ(CodeOf([&] { impl_->ToFileName(id, 'k'); }), 22) << id;
  EXPECT_EQ(Impl::KeyGroup("_k"), "Networking/Keys#_k");
  EXPECT_EQ(Impl::CertificateGroup("_c"), "Networking/Certificates#_c");
  EXPECT_EQ(Impl::PathGroup("_p"), "Networking/Paths#_p");

  impl_->WriteKeyToTavikSettings("_k", false, "my key", 1024);
  EXPECT_EQ(Setting("[Networking/Keys#_k]Generating"), "true");
  EXPECT_EQ(Setting("[Networking/Keys#_k]Name"), "my key");
  EXPECT_EQ(Setting("[Networking/Keys#_k]Length"), "1024");
  EXPECT_EQ(Setting("[Networking/Keys#_k]IsRSA"), "false");
  impl_->WriteKeyToTavikSettings("_k");
  EXPECT_EQ(Setting("[Networking/Keys#_k]Generating"), "false");
  EXPECT_EQ(Setting("[Networking/Keys#_k]Name"), "my key");
  impl_->WriteKeyToTavikSettings("_n", true, "", 2048);
  core::IniFile group;
  env_->GetTavikSettingsClient()->GetSettings("Networking/Keys#_n", group);
  EXPECT_FALSE(group.HasValue("Networking/Keys#_n", "Name"));
  EXPECT_EQ(group.GetValue("Networking/Keys#_n", "IsRSA"), "true");

  // Without the setting the store lies in the camera's directory.
  env_.reset();
  impl_.reset();
  env_ = MakeEnv("cam");
  Impl defaults(env_.get());
  EXPECT_EQ(defaults._certsDirectory, "/var/ssl/vorlan");
  EXPECT_EQ(defaults._tlsPathId, "");
  EXPECT_EQ(defaults.ToFileName("_k", 'k'), "/var/ssl/vorlan/_k.key");
}

TEST_F(StoreTest, CapabilitiesRecord) {
  const tas__Capabilities* capabilities = impl_->Capabilities();
  ASSERT_NE(capabilities, nullptr);
  const tas__KeystoreCapabilities* keystore = capabilities->KeystoreCapabilities;
  ASSERT_EQ(keystore->__sizeSignatureAlgorithms, 4);
  std::vector<std::string> algorithms;
  for (int i = 0; i < 4; ++i)
    algorithms.push_back(keystore->SignatureAlgorithms[i].algorithm);
  EXPECT_EQ(algorithms, (std::vector<std::string>{"1.2.840.113549.1.1.2", "1.2.840.113549.1.1.4",
                                                  "1.2.840.113549.1.1.5", "1.2.840.10040.4.3"}));
  EXPECT_STREQ(keystore->MaximumNumberOfKeys, "64");
  EXPECT_STREQ(keystore->MaximumNumberOfCertificates, "16");
  EXPECT_STREQ(keystore->MaximumNumberOfCertificationPaths, "16");
  EXPECT_TRUE(*keystore->RSAKeyPairGeneration);
  EXPECT_STREQ(keystore->RSAKeyLengths, "1024 2048 3072 4096");
  EXPECT_TRUE(*keystore->PKCS10ExternalCertificationWithRSA);
  EXPECT_TRUE(*keystore->SelfSignedCertificateCreationWithRSA);
  EXPECT_STREQ(keystore->X509Versions, "1 3");
  EXPECT_STREQ(capabilities->TLSServerCapabilities->TLSServerSupported, "1.0");
  EXPECT_STREQ(capabilities->TLSServerCapabilities->MaximumNumberOfTLSCertificationPaths, "1");
}

// The record as the advanced security service writes it, and read back.
TEST_F(StoreTest, CapabilitiesWriteAsXmlAndReadBack) {
  struct soap* context = soap_new();
  soap_set_namespaces(context, namespaces);
  std::ostringstream out;
  context->os = &out;
  ASSERT_EQ(soap_write_tas__Capabilities(context, impl_->Capabilities()), SOAP_OK);
  const std::string xml = out.str();
  for (const char* part :
       {"<tas:KeystoreCapabilities MaximumNumberOfKeys=\"64\" MaximumNumberOfCertificates=\"16\" "
        "MaximumNumberOfCertificationPaths=\"16\" RSAKeyPairGeneration=\"true\" "
        "RSAKeyLengths=\"1024 2048 3072 4096\" PKCS10ExternalCertificationWithRSA=\"true\" "
        "SelfSignedCertificateCreationWithRSA=\"true\" X509Versions=\"1 3\">",
        "<tas:SignatureAlgorithms><tas:algorithm>1.2.840.10040.4.3</tas:algorithm>"
        "</tas:SignatureAlgorithms>",
        "<tas:TLSServerCapabilities TLSServerSupported=\"1.0\" "
        "MaximumNumberOfTLSCertificationPaths=\"1\"",
        "xmlns:tas=\"http://www.onvif.org/ver10/advancedsecurity/wsdl\""})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  std::istringstream in(xml);
  context->is = &in;
  tas__Capabilities back;
  soap_default_tas__Capabilities(context, &back);
  ASSERT_EQ(soap_read_tas__Capabilities(context, &back), SOAP_OK);
  ASSERT_NE(back.KeystoreCapabilities, nullptr);
  EXPECT_EQ(back.KeystoreCapabilities->__sizeSignatureAlgorithms, 4);
  EXPECT_STREQ(back.KeystoreCapabilities->SignatureAlgorithms[0].algorithm, "1.2.840.113549.1.1.2");
  EXPECT_STREQ(back.TLSServerCapabilities->TLSServerSupported, "1.0");
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

// Private key blocks of every form openssl writes.
TEST_F(StoreTest, PrivateKeyBlocksOfEveryForm) {
  const std::string& rsa = keys_->rsa;
  auto made = [&](const std::string& name, std::vector<std::string> args) {
    args.push_back("-out");
    args.push_back(*dir_ / name);
    Openssl(args);
    return *dir_ / name;
  };
  const std::string traditional_rsa = made("trad-rsa.key", {"pkey", "-in", rsa, "-traditional"});
  const std::string traditional_dsa =
      made("trad-dsa.key", {"pkey", "-in", keys_->dsa, "-traditional"});
  const std::string v1 = made(
      "v1.key", {"pkcs8", "-topk8", "-in", rsa, "-v1", "PBE-SHA1-3DES", "-passout", "pass:right"});
  const std::string v2 = made(
      "v2.key", {"pkcs8", "-topk8", "-in", rsa, "-v2", "aes-256-cbc", "-passout", "pass:right"});
  const std::string v2_dsa = made("v2-dsa.key", {"pkcs8", "-topk8", "-in", keys_->dsa, "-v2",
                                                 "aes-128-cbc", "-passout", "pass:right"});
  const std::string stalling =
      made("iter.key", {"pkcs8", "-topk8", "-in", rsa, "-v2", "aes-128-cbc", "-iter", "2000000",
                        "-passout", "pass:right"});
  const std::string ec_v2 = made("ec-v2.key", {"pkcs8", "-topk8", "-in", keys_->ec, "-v2",
                                               "aes-128-cbc", "-passout", "pass:right"});
  WriteFile(*dir_ / "garbage.key",
            "-----BEGIN PRIVATE KEY-----\nAAAA!!!!\n-----END PRIVATE KEY-----\n");
  WriteFile(*dir_ / "empty.key", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n");
  WriteFile(*dir_ / "later.key", "text before\n" + ReadFile(rsa) + "text after\n");

  KeyInfo expected_rsa("r");
  expected_rsa.SetValues(nullptr, rsa);
  KeyInfo expected_dsa("d");
  expected_dsa.SetValues(nullptr, keys_->dsa);
  struct Case {
    const char* what;
    std::string file;
    std::string password;
    int code;
    const KeyInfo* key;
  };
  const Case cases[] = {
      {"PKCS#8", rsa, "", 0, &expected_rsa},
      {"PKCS#8 DSA", keys_->dsa, "", 0, &expected_dsa},
      {"traditional RSA", traditional_rsa, "", 0, &expected_rsa},
      {"traditional DSA", traditional_dsa, "", 0, &expected_dsa},
      {"between other lines", *dir_ / "later.key", "", 0, &expected_rsa},
      {"encrypted v1 3DES", v1, "right", 0, &expected_rsa},
      {"encrypted v2 AES", v2, "right", 0, &expected_rsa},
      {"encrypted v2 DSA", v2_dsa, "right", 0, &expected_dsa},
      {"too many iterations", stalling, "right", 22, nullptr},
      {"EC", keys_->ec, "", 22, nullptr},
      {"encrypted EC", ec_v2, "right", 22, nullptr},
      {"public key only", keys_->rsa_public, "", 22, nullptr},
      {"no block", *dir_ / "trad-rsa.key.none", "", 2, nullptr},
      {"not base64", *dir_ / "garbage.key", "", 22, nullptr},
      {"empty block", *dir_ / "empty.key", "", 22, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(CodeOf([&] { key = Impl::GetKeyDataFromFile(c.file, c.password); }), c.code);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_NE(key, nullptr);
    KeyInfo read("read");
    read.SetValues(key, *dir_ / "store/read.key");
    EXPECT_TRUE(read.EqualModulus(*c.key));
    EXPECT_TRUE(read._isPrivate);
    EVP_PKEY_free(key);
  }
  WriteFile(*dir_ / "text.key", "no key here\n");
  EXPECT_EQ(CodeOf([&] { Impl::GetKeyDataFromFile(*dir_ / "text.key", ""); }), 22);

  // A wrong password is refused with 129; a wrong key can, by chance, leave
  // valid padding behind, whose content then fails to decode (22).
  for (const std::string& file : {v1, v2}) {
    SCOPED_TRACE(file);
    int rejected = 0;
    for (const char* password : {"wrong", "Right", "", "right "}) {
      const int code = CodeOf([&] { EVP_PKEY_free(Impl::GetKeyDataFromFile(file, password)); });
      EXPECT_TRUE(code == 129 || code == 22) << code;
      rejected += code == 129;
    }
    EXPECT_GE(rejected, 3);
  }
}

TEST_F(StoreTest, LocksTraceTheirUseAndKnowTheirHolder) {
  LogCapture log;
  {
    StoreGuard path(impl_->_pathLock, "AddPath", 10);
    StoreGuard cert(impl_->_certLock, "AddPath", 11);
    EXPECT_TRUE(impl_->_pathLock.HeldByCaller());
    EXPECT_TRUE(impl_->_certLock.HeldByCaller());
    EXPECT_FALSE(impl_->_keyLock.HeldByCaller());
    bool held_elsewhere = true;
    std::thread([&] { held_elsewhere = impl_->_pathLock.HeldByCaller(); }).join();
    EXPECT_FALSE(held_elsewhere);
    impl_->_pathLock.RequireHeld("UniqueUuid", 12);
    // The holder may take it again; one release leaves it held.
    impl_->_pathLock.Lock("GetFileName", 13);
    impl_->_pathLock.Release("GetFileName", 14);
    EXPECT_TRUE(impl_->_pathLock.HeldByCaller());
  }
  EXPECT_FALSE(impl_->_pathLock.HeldByCaller());
  for (const char* line : {"AddPath:10 requesting _pathLock", "AddPath:10 acquired _pathLock",
                           "AddPath:11 requesting _certLock", "AddPath:11 acquired _certLock",
                           "AddPath:11 releasing _certLock", "AddPath:10 releasing _pathLock"})
    EXPECT_TRUE(log.Has(line)) << line;

  // A worker waits on a condition with the key lock; another thread signals.
  // The worker marks that it holds the lock and is about to wait, so once
  // the signalling thread has the lock the worker is inside the wait.
  bool queued = false;
  std::atomic<bool> about_to_wait{false};
  std::thread worker([&] {
    StoreGuard key(impl_->_keyLock, "Run", 20);
    StoreGuard again(impl_->_keyLock, "Run", 20);
    about_to_wait = true;
    while (!queued)
      impl_->_waitForQueue.Wait(impl_->_keyLock, "Run", 21);
  });
  while (!about_to_wait)
    std::this_thread::yield();
  {
    StoreGuard key(impl_->_keyLock, "GenerateKey", 30);
    queued = true;
    impl_->_waitForQueue.Signal("GenerateKey", 31);
  }
  worker.join();
  EXPECT_FALSE(impl_->_keyLock.HeldByCaller());
  {
    StoreGuard key(impl_->_keyLock, "Stop", 40);  // released by the worker twice
  }
  EXPECT_TRUE(log.Has("Run:21 releasing _keyLock and waiting for _waitForQueue"));
  EXPECT_TRUE(log.Has("GenerateKey:31 signaling _waitForQueue"));
  EXPECT_TRUE(log.Has("Run:21 received _waitForQueue and acquired _keyLock"));
}

TEST_F(StoreTest, ALookupWithoutItsLockAborts) {
  EXPECT_DEATH(
      {
        core::Logger::AddAppender(new core::StderrAppender, true);
        impl_->_keyLock.RequireHeld("DeleteKey", 42);
      },
      "DeleteKey:42 caller not holding _keyLock");
}

TEST_F(StoreTest, TheStoreIsSummonedFromTheRegistry) {
  env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
  CertificatesImp* store = CertificatesImp::Get();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store, CertificatesImp::Get());
  EXPECT_EQ(store->GetImpl()._certsDirectory, *dir_ / "store");
}

}  // namespace
}  // namespace tavik::vorlan::imp
