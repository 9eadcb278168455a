// The store's requests, certificates, certification paths and 802.1X
// pass-through, with the openssl command line as the peer that makes and
// checks the files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanTime.h"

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

class StoreOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_dir_ = new TempDir;
    chain_ = new Chain(*peer_dir_);
  }
  static void TearDownTestSuite() {
    delete chain_;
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
  std::string Store() const { return *dir_ / "store"; }
  std::string Setting(const std::string& locator) const {
    return env_->GetTavikSettingsClient()->GetValue(locator);
  }
  std::string NewKey(bool rsa = true) {
    std::string id;
    impl_->CreateKey("", rsa, 1024, true, id);
    EXPECT_EQ(impl_->KeyStatus(id), CertificateUtil::Ok);
    return id;
  }
  bool HasKey(const std::string& id) {
    return CodeOf([&] { impl_->KeyStatus(id); }) == 0;
  }
  // A key still generating, as the worker would hold it.
  std::string GeneratingKey() {
    StoreGuard key(impl_->_keyLock, "test", 0);
    const std::string id = "_generating";
    impl_->_keys[id] = boost::shared_ptr<KeyInfo>(new KeyInfo(id, true, "", 1024));
    return id;
  }
  static X509_NAME* Name(const std::string& subject) {
    return CertificateUtil::CreateX509NameFromSubject(subject);
  }
  // The certificates of the chain in the store: root, inter, leaf ids.
  void AddChain() {
    ASSERT_TRUE(impl_->AddCertificate("root", Copy(chain_->root), "", false));
    ASSERT_TRUE(impl_->AddCertificate("inter", Copy(chain_->inter), "", false));
    ASSERT_TRUE(impl_->AddCertificate("leaf", Copy(chain_->leaf_with_key), "", true));
  }
  std::string Copy(const std::string& file) {
    std::filesystem::create_directories(*dir_ / "in");
    const std::string copy = *dir_ / ("in/" + std::filesystem::path(file).filename().string());
    WriteFile(copy, ReadFile(file));
    return copy;
  }
  std::string SelfSigned(const std::string& key_id, const std::string& alias = "") {
    X509_NAME* name = Name("/C=US/CN=cam");
    const std::string id = impl_->CreateCertificate(
        "", key_id, alias, 3, name, VorlanTime(1700000000L), VorlanTime(1900000000L), 0, {}, false);
    X509_NAME_free(name);
    return id;
  }

  static inline TempDir* peer_dir_ = nullptr;
  static inline Chain* chain_ = nullptr;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<Impl> impl_;
};

TEST_F(StoreOperationsTest, RequestsAndCertificatesOverGeneratedKeys) {
  for (const bool rsa : {true, false}) {
    SCOPED_TRACE(rsa ? "RSA" : "DSA");
    const std::string key = NewKey(rsa);
    X509_NAME* subject = Name("/C=US/O=Example/CN=cam");
    const std::string der = impl_->CreateRequest(key, subject, 0, {}, {});
    X509_NAME_free(subject);
    WriteFile(*dir_ / "req.der", der);
    EXPECT_EQ(security_testing::Run({"openssl", "req", "-verify", "-noout", "-inform", "DER", "-in",
                                     *dir_ / "req.der"})
                  .status,
              0);

    const std::string id = SelfSigned(key, "mine");
    const std::string file = impl_->GetFileName(id);
    EXPECT_TRUE(std::regex_match(file, std::regex(Store() + "/_[0-9a-f-]{36}\\.pem"))) << file;
    EXPECT_EQ(ReadFile(file).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(security_testing::Run({"openssl", "verify", "-CAfile", file, file}).status, 0);
    EXPECT_NE(Openssl({"x509", "-in", file, "-noout", "-subject"}).find("CN = cam"),
              std::string::npos);
    EXPECT_EQ(impl_->GetCertificateAlias(id), "mine");
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]CertFile"), file);
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]Enabled"), "false");
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]Name"), "mine");
    EXPECT_EQ(impl_->GetKeyId(id), key);
    EXPECT_EQ(impl_->GetKeyLength(id), 1024u);
    EXPECT_TRUE(impl_->IsValidForTls(id));
    EXPECT_EQ(impl_->GetCertificateAuthorityId(id), id);
    EXPECT_EQ(impl_->GetCertificateId(file), id);
    // The certificate holds the key; without it the key can go.
    EXPECT_EQ(CodeOf([&] { impl_->DeleteKey(key); }), 16);
    EXPECT_TRUE(HasKey(key));
    impl_->DeleteCertificate(id);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]CertFile"), "");
    impl_->DeleteKey(key);
  }
  const std::string generating = GeneratingKey();
  X509_NAME* subject = Name("/C=US/CN=cam");
  EXPECT_EQ(CodeOf([&] { impl_->CreateRequest("_none", subject, 0, {}, {}); }), 2);
  EXPECT_EQ(CodeOf([&] { impl_->CreateRequest(generating, subject, 0, {}, {}); }), 1);
  X509_NAME_free(subject);
}

TEST_F(StoreOperationsTest, FailedCertificatesAndTheKeysTheyLeave) {
  const VorlanTime from(1700000000L), until(1900000000L);
  X509_NAME* subject = Name("/C=US/CN=cam");
  const std::string taken =
      impl_->CreateCertificate("taken", NewKey(), "", 1, subject, from, until, 0, {}, true);
  EXPECT_EQ(taken, "taken");
  EXPECT_NE(impl_->GetFileName(taken), Store() + "/taken.pem");
  struct Case {
    const char* what;
    std::string certificate_id;
    bool generating;
    unsigned version;
    bool key_made_for_it;  // the second overload
    int code;
    bool key_stays;
  };
  const Case cases[] = {
      {"id not conformant", "1abc", false, 1, true, 17, true},
      {"id taken", "taken", false, 1, true, 17, false},
      {"key generating", "", true, 1, true, 14, false},
      {"key generating, keystore", "", true, 1, false, 14, true},
      {"version 2, keystore", "", false, 2, false, 57, true},
      {"version 2", "", false, 2, true, 57, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = c.generating ? GeneratingKey() : NewKey();
    const auto files = std::filesystem::directory_iterator(Store());
    const std::size_t before = std::distance(files, std::filesystem::directory_iterator());
    EXPECT_EQ(CodeOf([&] {
                impl_->CreateCertificate(c.certificate_id, key, "", c.version, subject, from, until,
                                         0, {}, c.key_made_for_it);
              }),
              c.code);
    EXPECT_EQ(HasKey(key), c.key_stays);
    EXPECT_EQ(impl_->GetCertificateIds(), (std::set<std::string>{"taken"}));
    const std::size_t after = std::distance(std::filesystem::directory_iterator(Store()),
                                            std::filesystem::directory_iterator());
    EXPECT_EQ(after, before - (c.key_stays || c.generating ? 0 : 1));
    if (c.key_stays)
      impl_->DeleteKey(key);
  }
  // The certificate that is never listed, though the store holds it.
  const std::string hidden = "ad031335-a26e-450a-a6bf-39abbec75d1c";
  EXPECT_EQ(impl_->CreateCertificate(hidden, NewKey(), "", 1, subject, from, until, 0, {}, true),
            hidden);
  EXPECT_TRUE(impl_->HasCertificateId(hidden));
  EXPECT_EQ(impl_->GetCertificateIds(), (std::set<std::string>{"taken"}));
  // 16 certificates: refused first.
  {
    StoreGuard cert(impl_->_certLock, "test", 0);
    for (int i = 0; i < 14; ++i)
      impl_->_certificates["c" + std::to_string(i)] = impl_->_certificates[taken];
  }
  const std::string key = NewKey();
  EXPECT_EQ(
      CodeOf([&] { impl_->CreateCertificate("", key, "", 1, subject, from, until, 0, {}, true); }),
      28);
  EXPECT_TRUE(HasKey(key));
  X509_NAME_free(subject);
}

TEST_F(StoreOperationsTest, PathsOfOpensslCertificates) {
  AddChain();
  EXPECT_TRUE(impl_->IsValidForTls("leaf"));
  EXPECT_FALSE(impl_->IsValidForTls("inter"));
  EXPECT_EQ(impl_->GetCertificateAuthorityId("root"), "root");
  EXPECT_EQ(impl_->GetCertificateAuthorityId("inter"), "root");
  EXPECT_EQ(impl_->GetCertificateAuthorityId("leaf"), "inter");

  const std::string full = impl_->AddPath("chain", {"leaf", "inter", "root"}, false, true);
  EXPECT_EQ(impl_->GetPath(full), (std::vector<std::string>{"leaf", "inter", "root"}));
  EXPECT_EQ(impl_->GetPathAlias(full), "chain");
  EXPECT_EQ(Setting("[Networking/Paths#" + full + "]Path"), "leaf:inter:root");
  EXPECT_EQ(Setting("[Networking/Paths#" + full + "]Name"), "chain");
  const std::string bundle = Store() + "/" + full + ".crt";
  const ProgramResult verified =
      security_testing::Run({"openssl", "verify", "-CAfile", bundle, chain_->leaf});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  // A certificate without its private key first: an empty entry before it.
  const std::string cas = impl_->AddPath("", {"inter", "root"}, false, true);
  EXPECT_EQ(impl_->GetPath(cas), (std::vector<std::string>{"", "inter", "root"}));
  EXPECT_EQ(Setting("[Networking/Paths#" + cas + "]Path"), ":inter:root");
  EXPECT_EQ(Openssl({"crl2pkcs7", "-nocrl", "-certfile", Store() + "/" + cas + ".crt"}).empty(),
            false);
  EXPECT_EQ(security_testing::Run(
                {"openssl", "verify", "-CAfile", Store() + "/" + cas + ".crt", chain_->inter})
                .status,
            0);
  EXPECT_EQ(impl_->AddPath("", {"inter", "root"}, true, true), cas);
  const std::string second = impl_->AddPath("", {"inter", "root"}, false, true);
  EXPECT_NE(second, cas);
  const std::string two = impl_->AddPath("", {"leaf", "inter"}, false, true);
  EXPECT_FALSE(std::filesystem::exists(Store() + "/" + two + ".crt"));
  const std::vector<std::string> with_root = impl_->FindPathIdsFor("root");
  EXPECT_EQ(std::set<std::string>(with_root.begin(), with_root.end()),
            (std::set<std::string>{full, cas, second}));
  EXPECT_TRUE(std::is_sorted(with_root.begin(), with_root.end()));
  EXPECT_TRUE(impl_->FindPathIdsFor("").empty());

  const std::set<std::string> paths = impl_->GetPathIds();
  const struct {
    const char* what;
    std::vector<std::string> ids;
    int code;
  } refused[] = {
      {"wrong order", {"leaf", "root", "inter"}, 22},
      {"not signed by the next", {"root", "inter"}, 22},
      {"empty list", {}, 2},
      {"one empty id", {""}, 2},
      {"missing certificate", {"inter", "_none"}, 2},
      {"empty later id", {"inter", ""}, 2},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(CodeOf([&] { impl_->AddPath("", r.ids, false, true); }), r.code) << r.what;
    EXPECT_EQ(impl_->GetPathIds(), paths) << r.what;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Store()),
                          std::filesystem::directory_iterator()),
            3 + 3);  // the three bundles and the three keys (two public only)

  // Deleting: a certificate in a path is busy until its paths go; the HTTPS
  // path is busy.
  EXPECT_EQ(CodeOf([&] { impl_->DeleteCertificate("inter"); }), 16);
  EXPECT_TRUE(impl_->IsCertificateReferenced("inter"));
  impl_->_tlsPathId = full;
  EXPECT_EQ(CodeOf([&] { impl_->DeletePath(full); }), 16);
  impl_->_tlsPathId.clear();
  for (const std::string& id : {full, cas, second, two})
    impl_->DeletePath(id);
  EXPECT_FALSE(std::filesystem::exists(bundle));
  EXPECT_EQ(Setting("[Networking/Paths#" + full + "]Path"), "");
  EXPECT_EQ(CodeOf([&] { impl_->DeletePath(full); }), 2);
  EXPECT_EQ(CodeOf([&] { impl_->GetPath(full); }), 2);
  EXPECT_FALSE(impl_->IsCertificateReferenced("inter"));
  impl_->DeleteCertificate("inter");

  // 16 paths: refused first.
  for (int i = 0; i < 16; ++i)
    impl_->_paths["p" + std::to_string(i)] = PathInfo();
  EXPECT_EQ(CodeOf([&] { impl_->AddPath("", {}, false, true); }), 7);
}

TEST_F(StoreOperationsTest, Dot1XFilesOfOneTwoAndMoreEntries) {
  AddChain();
  const std::string leaf = impl_->GetFileName("leaf");
  const std::string one = impl_->AddPath("", {"leaf"}, false, true);
  const std::string two = impl_->AddPath("", {"leaf", "inter"}, false, true);
  const std::string three = impl_->AddPath("", {"leaf", "inter", "root"}, false, true);
  const std::string cas = impl_->AddPath("", {"inter", "root"}, false, true);
  const struct {
    std::string path;
    std::string client;
    std::string ca;
  } cases[] = {
      {one, leaf, ""},
      {two, leaf, impl_->GetFileName("inter")},
      {three, leaf, Store() + "/" + three + ".crt"},
  };
  for (const auto& c : cases) {
    impl_->CreateOrModifyDot1XConfiguration("eth0", "EAP-TLS", "", "cam", "", "", c.path, false);
    Dot1XInfo::Configuration stored;
    impl_->_dot1X.GetConfiguration("eth0", stored);
    EXPECT_EQ(stored.client_cert_file, c.client) << c.path;
    EXPECT_EQ(stored.ca_cert_file, c.ca) << c.path;
    EXPECT_EQ(stored.path_id, c.path);
    EXPECT_TRUE(impl_->IsPathReferenced(c.path));
    EXPECT_EQ(CodeOf([&] { impl_->DeletePath(c.path); }), 16);
    impl_->_dot1X.DeleteConfiguration("eth0");
  }
  // A path without the device's certificate gives no client file, which
  // EAP-TLS needs.
  EXPECT_EQ(CodeOf([&] {
              impl_->CreateOrModifyDot1XConfiguration("eth0", "EAP-TLS", "", "cam", "", "", cas,
                                                      false);
            }),
            22);
  std::filesystem::remove(Store() + "/" + three + ".crt");
  EXPECT_EQ(CodeOf([&] {
              impl_->CreateOrModifyDot1XConfiguration("eth0", "EAP-TLS", "", "cam", "", "", three,
                                                      false);
            }),
            57);
  EXPECT_EQ(CodeOf([&] {
              impl_->CreateOrModifyDot1XConfiguration("eth0", "EAP-TLS", "", "cam", "", "", "_none",
                                                      false);
            }),
            2);
  EXPECT_TRUE(impl_->_dot1X.GetIds().empty());
}

TEST_F(StoreOperationsTest, AKeyAddedToItsCertificateFile) {
  EVP_PKEY* leaf_key = LoadKey(chain_->leaf_key);
  const std::string key = impl_->MatchKey(leaf_key)->_id;
  EVP_PKEY_free(leaf_key);
  const std::string file = Copy(chain_->leaf);
  chmod(file.c_str(), 0644);
  const auto in_tmp = [] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/tmp"))
      names.insert(e.path().filename());
    return names;
  }();
  impl_->AddKeyToCertificate(key, file);
  const std::string content = ReadFile(file);
  EXPECT_EQ(content.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_NE(content.find(ReadFile(chain_->leaf)), std::string::npos);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(security_testing::Run({"openssl", "x509", "-noout", "-in", file}).status, 0);
  for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
    const std::string name = e.path().filename();
    EXPECT_FALSE(name.rfind("cert", 0) == 0 && in_tmp.count(name) == 0) << name;
  }
  EVP_PKEY* other = LoadKey(chain_->root.substr(0, chain_->root.size() - 4) + ".key");
  const std::string other_key = impl_->MatchKey(other)->_id;
  EVP_PKEY_free(other);
  EXPECT_EQ(CodeOf([&] { impl_->AddKeyToCertificate(other_key, file); }), 129);
  EXPECT_EQ(CodeOf([&] { impl_->AddKeyToCertificate("_none", file); }), 129);
  EXPECT_EQ(CodeOf([&] { impl_->AddKeyToCertificate(key, *dir_ / "none.pem"); }), 22);
}

// A caller's id in use is refused and left as it is; a generated one is
// made again until it is free.
TEST_F(StoreOperationsTest, UniqueIdsRetryGeneratedIdsOnly) {
  std::filesystem::create_directories(Store());
  WriteFile(Store() + "/taken.pem", "");
  StoreGuard path(impl_->_pathLock, "test", 0);
  StoreGuard cert(impl_->_certLock, "test", 0);
  StoreGuard key(impl_->_keyLock, "test", 0);
  impl_->_keys["_k"] = boost::shared_ptr<KeyInfo>(new KeyInfo("_k"));
  impl_->_paths["_p"] = PathInfo();
  const struct {
    std::string id;
    char kind;
    bool free;
  } cases[] = {
      {"taken", 'c', false}, {"taken", 'k', true}, {"_k", 'k', false},
      {"_k", 'c', true},     {"_p", 'p', false},   {"_p", 'x', false},
  };
  for (const auto& c : cases) {
    std::string id = c.id;
    EXPECT_EQ(impl_->UniqueUuid(id, c.kind), c.free) << c.id << " " << c.kind;
    EXPECT_EQ(id, c.id);
  }
  std::string generated;
  EXPECT_TRUE(impl_->UniqueUuid(generated, 'c'));
  EXPECT_TRUE(std::regex_match(generated, std::regex("_[0-9a-f-]{36}")));
  impl_->_keys.clear();
}

// The facade's certificate getters over the chain, and what they answer for
// an id the store does not hold.
TEST_F(StoreOperationsTest, CertificateAttributesThroughTheFacade) {
  impl_.reset();
  CertificatesImp store(env_.get(), VORLAN_KEYGEN_PROGRAM);
  EXPECT_EQ(store.GetCapabilities(), store.GetImpl().Capabilities());
  ASSERT_TRUE(store.GetImpl().AddCertificate("root", Copy(chain_->root), "", false));
  ASSERT_TRUE(store.GetImpl().AddCertificate("inter", Copy(chain_->inter), "", false));
  ASSERT_TRUE(store.GetImpl().AddCertificate("leaf", Copy(chain_->leaf_with_key), "", true));
  EXPECT_EQ(store.GetVersion("inter"), "03");
  EXPECT_EQ(store.GetSerialNumber("inter"), "02");
  EXPECT_EQ(store.GetSubject("inter"), "CN=Inter");
  EXPECT_EQ(store.GetIssuer("inter"), "CN=Root");
  EXPECT_EQ(store.GetSignatureAlgorithm("leaf"), "sha256WithRSAEncryption");
  EXPECT_TRUE(store.IsCertificateAuthority("inter"));
  EXPECT_FALSE(store.IsCertificateAuthority("leaf"));
  EXPECT_EQ(store.GetUsage("inter"), "Certificate Sign, CRL Sign");
  EXPECT_FALSE(store.IsUsageCritical("inter"));
  EXPECT_EQ(store.GetExtendedUsage("inter"), "");
  EXPECT_EQ(store.GetData("leaf"), Openssl({"x509", "-in", chain_->leaf, "-outform", "DER"}));
  EXPECT_TRUE(store.GetValidFrom("leaf") < store.GetValidUntil("leaf"));
  EXPECT_TRUE(store.IsEnabled("leaf"));
  EXPECT_FALSE(store.IsEnabled("inter"));
  store.SetEnabled("inter", true);
  EXPECT_TRUE(store.IsEnabled("inter"));
  EXPECT_EQ(Setting("[Networking/Certificates#inter]Enabled"), "true");
  EXPECT_EQ(store.GetKeyLength("leaf"), 1024u);
  EXPECT_FALSE(store.HasPrivateKey(store.GetKeyId("inter")));
  EXPECT_TRUE(store.HasPrivateKey(store.GetKeyId("leaf")));
  EXPECT_EQ(store.GetCertificateIds(), (std::set<std::string>{"inter", "leaf", "root"}));
  const std::string path = store.AddPath("p", {"leaf", "inter", "root"}, false);
  EXPECT_EQ(store.GetPathIds(), (std::set<std::string>{path}));
  EXPECT_EQ(store.GetPath(path).size(), 3u);

  const std::string none = "_none";
  const std::pair<const char*, std::function<void()>> missing[] = {
      {"GetVersion", [&] { store.GetVersion(none); }},
      {"GetSubject", [&] { store.GetSubject(none); }},
      {"GetData", [&] { store.GetData(none); }},
      {"GetFileName", [&] { store.GetFileName(none); }},
      {"GetKeyId", [&] { store.GetKeyId(none); }},
      {"GetKeyLength", [&] { store.GetKeyLength(none); }},
      {"DeleteCertificate", [&] { store.DeleteCertificate(none); }},
      {"GetPath", [&] { store.GetPath(none); }},
      {"GetPathAlias", [&] { store.GetPathAlias(none); }},
  };
  for (const auto& [what, call] : missing)
    EXPECT_EQ(CodeOf(call), 2) << what;
  const std::pair<const char*, std::function<void()>> invalid[] = {
      {"GetCertificateAlias", [&] { store.GetCertificateAlias(none); }},
      {"GetCertificateAuthorityId", [&] { store.GetCertificateAuthorityId(none); }},
      {"GetKeyAlias", [&] { store.GetKeyAlias(none); }},
      {"KeyStatus", [&] { store.KeyStatus(none); }},
      {"HasPrivateKey", [&] { store.HasPrivateKey(none); }},
      {"DeleteKey", [&] { store.DeleteKey(""); }},
  };
  for (const auto& [what, call] : invalid)
    EXPECT_EQ(CodeOf(call), 22) << what;
  EXPECT_FALSE(store.IsEnabled(none));
  EXPECT_FALSE(store.IsValidForTls(none));
  EXPECT_FALSE(store.IsCertificateReferenced(none));
  store.SetEnabled(none, true);
  EXPECT_EQ(Setting("[Networking/Certificates#_none]Enabled"), "");
  EXPECT_EQ(store.GetCertificateId(""), "");
}

}  // namespace
}  // namespace tavik::vorlan::imp
