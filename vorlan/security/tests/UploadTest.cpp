// Certificates uploaded with and without their private keys, made by the
// openssl command line in every DER form a client may send; openssl also
// checks the files the store writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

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

unsigned ModeOf(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// What a client uploads: DER certificates and DER keys in their forms.
struct Uploads {
  explicit Uploads(const TempDir& dir) {
    auto der = [&](const std::vector<std::string>& args) {
      const std::string out = dir / "out.der";
      std::vector<std::string> all = args;
      all.insert(all.end(), {"-outform", "DER", "-out", out});
      Openssl(all);
      return ReadFile(out);
    };
    auto self_signed = [&](const std::string& key, const std::string& name) {
      const std::string pem = dir / (name + ".pem");
      Openssl({"req", "-x509", "-new", "-key", key, "-subj", "/CN=" + name, "-days", "30", "-out",
               pem});
      return pem;
    };
    for (const char* name : {"leaf", "other"}) {
      Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
               dir / (std::string(name) + ".key")});
    }
    leaf_key = dir / "leaf.key";
    leaf_pem = self_signed(leaf_key, "leaf");
    leaf = der({"x509", "-in", leaf_pem});
    // A second certificate over the same key pair.
    twin = der({"x509", "-in", self_signed(leaf_key, "twin")});
    other = der({"x509", "-in", self_signed(dir / "other.key", "other")});
    traditional = der({"rsa", "-traditional", "-in", leaf_key});
    pkcs8 = der({"pkcs8", "-topk8", "-nocrypt", "-in", leaf_key});
    encrypted =
        der({"pkcs8", "-topk8", "-v2", "aes-128-cbc", "-passout", "pass:secret", "-in", leaf_key});
    other_key = der({"pkcs8", "-topk8", "-nocrypt", "-in", dir / "other.key"});
    public_key = der({"pkey", "-pubout", "-in", leaf_key});
    Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             dir / "ec.key"});
    ec = der({"x509", "-in", self_signed(dir / "ec.key", "ec")});
    ec_key = der({"pkcs8", "-topk8", "-nocrypt", "-in", dir / "ec.key"});
  }
  std::string leaf_key, leaf_pem;
  std::string leaf, twin, other, ec;
  std::string traditional, pkcs8, encrypted, other_key, public_key, ec_key;
};

class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_dir_ = new TempDir;
    uploads_ = new Uploads(*peer_dir_);
  }
  static void TearDownTestSuite() {
    delete uploads_;
    delete peer_dir_;
  }
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", Store());
    env_ = MakeEnv("cam", settings);
    impl_ = std::make_unique<Impl>(env_.get(), VORLAN_KEYGEN_PROGRAM);
  }
  void TearDown() override {
    impl_.reset();
    env_.reset();
  }
  // A new store in a new directory.
  void Fresh() {
    TearDown();
    SetUp();
  }
  std::string Store() const { return *dir_ / "store"; }
  std::string Setting(const std::string& locator) const {
    return env_->GetTavikSettingsClient()->GetValue(locator);
  }
  // Every name in the store directory.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    if (std::filesystem::exists(Store())) {
      for (const auto& entry : std::filesystem::directory_iterator(Store()))
        names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::set<std::string> CertificateGroups() const {
    core::IniFile groups;
    env_->GetTavikSettingsClient()->GetSettings("Networking/Certificates#*", groups);
    std::set<std::string> names;
    for (const auto& [name, values] : groups)
      names.insert(name);
    return names;
  }
  std::set<std::string> KeyIds() {
    std::set<std::string> ids;
    for (const auto& key : impl_->GetKeys())
      ids.insert(key.keyId);
    return ids;
  }
  // Everything a failed upload must leave as it found it.
  struct Snapshot {
    std::set<std::string> certificates, files, groups, keys;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() { return {impl_->GetCertificateIds(), Files(), CertificateGroups(), KeyIds()}; }

  static inline TempDir* peer_dir_ = nullptr;
  static inline Uploads* uploads_ = nullptr;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<Impl> impl_;
};

TEST_F(UploadTest, TheKeyFormsAClientSends) {
  const Uploads& u = *uploads_;
  const struct {
    const char* what;
    const std::string& key;
    const char* password;
    int code;
  } kCases[] = {
      {"traditional RSA", u.traditional, "", 0},
      {"PKCS#8", u.pkcs8, "", 0},
      {"encrypted PKCS#8", u.encrypted, "secret", 0},
      {"encrypted PKCS#8, wrong password", u.encrypted, "wrong", 129},
      {"encrypted PKCS#8, no password", u.encrypted, "", 129},
      {"a public key", u.public_key, "", 22},
      {"bytes that are no key", std::string("\x30\x03\x02\x01\x00", 5), "", 22},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const Snapshot before = Take();
    std::string id;
    EXPECT_EQ(CodeOf([&] { id = impl_->LoadCertificate("", "", u.leaf, c.key, c.password, true); }),
              c.code);
    if (c.code != 0) {
      EXPECT_TRUE(Take() == before);
      continue;
    }
    // The id is the file's generated name; the file holds the key block,
    // then the certificate, and is the owner's alone.
    const std::string file = impl_->GetFileName(id);
    EXPECT_EQ(file, Store() + "/" + id + ".pem");
    EXPECT_TRUE(std::regex_match(id, std::regex("_[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")));
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_LT(text.find("-----END PRIVATE KEY-----"), text.find("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(Openssl({"x509", "-noout", "-modulus", "-in", file}),
              Openssl({"rsa", "-noout", "-modulus", "-in", file}));
    EXPECT_EQ(Openssl({"x509", "-noout", "-modulus", "-in", file}),
              Openssl({"x509", "-noout", "-modulus", "-in", u.leaf_pem}));
    // One key record, private, with its own file and group.
    ASSERT_EQ(KeyIds().size(), 1u);
    const std::string key = *KeyIds().begin();
    EXPECT_EQ(impl_->GetKeyId(id), key);
    EXPECT_TRUE(impl_->HasPrivateKey(key));
    EXPECT_EQ(ModeOf(Store() + "/" + key + ".key"), 0600u);
    EXPECT_EQ(Setting("[Networking/Keys#" + key + "]Generating"), "false");
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]CertFile"), file);
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]Enabled"), "false");
    EXPECT_TRUE(impl_->IsValidForTls(id));
  }
}

TEST_F(UploadTest, RefusedUploadsLeaveOnlyTheCertificatesPublicKey) {
  const Uploads& u = *uploads_;
  // Another certificate's private key: the key record made for it goes
  // again, the public-only record of the certificate's own key stays.
  {
    const Snapshot before = Take();
    EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("", "", u.leaf, u.other_key, "", false); }), 129);
    Snapshot after = Take();
    ASSERT_EQ(after.keys.size(), 1u);
    const std::string key = *after.keys.begin();
    EXPECT_FALSE(impl_->HasPrivateKey(key));
    EXPECT_EQ(Openssl({"pkey", "-pubin", "-in", Store() + "/" + key + ".key", "-noout", "-text"})
                  .find("Public-Key: (1024 bit)"),
              0u);
    EXPECT_EQ(Setting("[Networking/Keys#" + key + "]Generating"), "false");
    after.keys.clear();
    after.files.erase(key + ".key");
    EXPECT_TRUE(after == before);
  }
  // No key uploaded and none in the store, though one is required.
  Fresh();
  {
    const Snapshot before = Take();
    EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("mine", "alias", u.leaf, "", "", true); }), 129);
    Snapshot after = Take();
    EXPECT_EQ(after.keys.size(), 1u);
    EXPECT_EQ(after.files.size(), 1u);  // the public key's file
    after.keys.clear();
    after.files.clear();
    EXPECT_TRUE(after == before);
  }
  // The EC key of an EC certificate: neither RSA nor DSA.
  Fresh();
  {
    const Snapshot before = Take();
    EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("", "", u.ec, u.ec_key, "", false); }), 22);
    EXPECT_TRUE(Take() == before);
  }
  // A certificate that is not DER: the uploaded key goes again.
  Fresh();
  {
    const Snapshot before = Take();
    EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("", "", "not DER", u.pkcs8, "", false); }), 22);
    EXPECT_TRUE(Take() == before);
  }
}

TEST_F(UploadTest, KeysTheStoreHoldsAlready) {
  const Uploads& u = *uploads_;
  // Without a key: a public-only record; privateKeyRequired false lets it in.
  const std::string first = impl_->LoadCertificate("", "first", u.leaf, "", "", false);
  ASSERT_EQ(KeyIds().size(), 1u);
  const std::string key = *KeyIds().begin();
  EXPECT_FALSE(impl_->HasPrivateKey(key));
  EXPECT_FALSE(impl_->IsValidForTls(first));
  EXPECT_EQ(ReadFile(impl_->GetFileName(first)).rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(Setting("[Networking/Certificates#" + first + "]Name"), "first");
  // The private key of that record comes with a second certificate over it:
  // the record gains its private part, no record is added.
  const std::string twin = impl_->LoadCertificate("twin", "", u.twin, u.traditional, "", true);
  EXPECT_EQ(twin, "twin");
  EXPECT_NE(impl_->GetFileName(twin), Store() + "/twin.pem");
  EXPECT_EQ(KeyIds(), std::set<std::string>{key});
  EXPECT_TRUE(impl_->HasPrivateKey(key));
  EXPECT_EQ(Openssl({"rsa", "-noout", "-modulus", "-in", Store() + "/" + key + ".key"}),
            Openssl({"rsa", "-noout", "-modulus", "-in", u.leaf_key}));
  EXPECT_EQ(ReadFile(impl_->GetFileName(twin)).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  // A key pair generated in the store, certified by openssl outside: the
  // upload without key finds the store's key and puts it into the file.
  std::string generated;
  impl_->CreateKey("", true, 1024, true, generated);
  X509_NAME* subject = CertificateUtil::CreateX509NameFromSubject("/C=US/CN=signed");
  const std::string request = impl_->CreateRequest(generated, subject, 0, {}, {});
  X509_NAME_free(subject);
  WriteFile(*dir_ / "req.der", request);
  Openssl({"x509", "-req", "-inform", "DER", "-in", *dir_ / "req.der", "-CA", u.leaf_pem, "-CAkey",
           u.leaf_key, "-set_serial", "5", "-days", "30", "-outform", "DER", "-out",
           *dir_ / "signed.der"});
  const std::string signed_id =
      impl_->LoadCertificate("", "", ReadFile(*dir_ / "signed.der"), "", "", true);
  EXPECT_EQ(impl_->GetKeyId(signed_id), generated);
  EXPECT_EQ(KeyIds().size(), 2u);
  const std::string file = impl_->GetFileName(signed_id);
  EXPECT_EQ(ReadFile(file).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(Openssl({"x509", "-noout", "-modulus", "-in", file}),
            Openssl({"rsa", "-noout", "-modulus", "-in", file}));
}

TEST_F(UploadTest, IdsAndLimits) {
  const Uploads& u = *uploads_;
  impl_->LoadCertificate("taken", "", u.other, "", "", false);
  const struct {
    const char* id;
    int code;
  } kIds[] = {{"1abc", 17}, {"a b", 17}, {"taken", 17}, {"", 0}, {"Ok-1.x", 0}};
  for (const auto& c : kIds) {
    SCOPED_TRACE(c.id);
    std::string id;
    EXPECT_EQ(CodeOf([&] { id = impl_->LoadCertificate(c.id, "", u.other, "", "", false); }),
              c.code);
    if (c.code == 0 && *c.id != '\0') {
      EXPECT_EQ(id, c.id);
    }
  }
  // A full key table refuses a new private key, but not a certificate
  // whose public key needs a record.
  {
    StoreGuard key(impl_->_keyLock, "test", __LINE__);
    for (unsigned i = impl_->_keys.size(); i < Impl::kMaximumKeys; ++i) {
      const std::string id = "_filler" + std::to_string(i);
      impl_->_keys[id] = boost::shared_ptr<KeyInfo>(new KeyInfo(id, true, "", 1024));
    }
  }
  EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("", "", u.leaf, u.pkcs8, "", false); }), 28);
  EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("", "", u.leaf, "", "", false); }), 0);
  // With 16 certificates the 17th is refused before its bytes are looked at.
  while (impl_->GetCertificateIds().size() < Impl::kMaximumCertificates)
    impl_->LoadCertificate("", "", u.other, "", "", false);
  const Snapshot full = Take();
  EXPECT_EQ(CodeOf([&] { impl_->LoadCertificate("1abc", "", "junk", "junk", "", true); }), 7);
  EXPECT_TRUE(Take() == full);
}

TEST_F(UploadTest, ThroughTheFacade) {
  impl_.reset();
  CertificatesImp store(env_.get(), VORLAN_KEYGEN_PROGRAM);
  const std::string id =
      store.LoadCertificate("", "web", uploads_->leaf, uploads_->encrypted, "secret", true);
  EXPECT_TRUE(store.IsValidForTls(id));
  EXPECT_EQ(store.GetCertificateAlias(id), "web");
}

}  // namespace
}  // namespace tavik::vorlan::imp
