#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "OpensslPeer.h"
#include "tavik/core/Base64.h"
#include "tavik/vorlan/imp/CertificateInfo.h"
#include "tavik/vorlan/imp/KeyInfo.h"
#include "tavik/vorlan/imp/PathInfo.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;

template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The value after "<field>=" on its own line of openssl's output.
std::string Field(const std::string& text, const std::string& field) {
  const std::string marker = field + "=";
  std::size_t at = text.compare(0, marker.size(), marker) == 0 ? 0 : text.find("\n" + marker);
  if (at == std::string::npos)
    return "(missing " + field + ")";
  at = text.find('=', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The rest of the first line that holds `label`.
std::string After(const std::string& text, const std::string& label) {
  std::size_t at = text.find(label);
  if (at == std::string::npos)
    return "(missing " + label + ")";
  at += label.size();
  return text.substr(at, text.find('\n', at) - at);
}

// The text openssl prints under an extension's heading, without indent.
std::string ExtensionText(const std::string& text, const std::string& heading) {
  const std::size_t at = text.find(heading);
  if (at == std::string::npos)
    return "(missing " + heading + ")";
  const std::size_t start = text.find_first_not_of(' ', text.find('\n', at) + 1);
  return text.substr(start, text.find('\n', start) - start);
}

class RecordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = new PeerKeys(*dir_);
    WriteFile(*dir_ / "req.cnf", "[req]\ndistinguished_name=dn\n[dn]\n");
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete dir_;
  }

  // A certificate made by openssl req -x509 over the RSA key.
  static std::string MakeCertificate(const std::string& name,
                                     const std::vector<std::string>& options) {
    std::vector<std::string> args{"req",  "-x509",    "-new", "-config",   *dir_ / "req.cnf",
                                  "-key", keys_->rsa, "-out", *dir_ / name};
    args.insert(args.end(), options.begin(), options.end());
    Openssl(args);
    return *dir_ / name;
  }

  static inline TempDir* dir_ = nullptr;
  static inline PeerKeys* keys_ = nullptr;
};

// Every field of the record equals openssl's own printout of the file.
TEST_F(RecordsTest, CertificateFieldsEqualOpensslsPrintout) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool authority;
    bool usage_critical;
    bool extended_usage_critical;
  };
  const Case cases[] = {
      {"v3-ca.pem",
       {"-subj", "/C=SE/O=Unit \"Q\", Inc./CN=ca+OU=x", "-set_serial", "0x8F00AA", "-days", "3650",
        "-sha256", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
        "keyUsage=critical,keyCertSign,cRLSign,digitalSignature", "-addext",
        "extendedKeyUsage=serverAuth,clientAuth", "-multivalue-rdn"},
       true,
       true,
       false},
      {"v3-leaf.pem",
       {"-subj", "/CN=leaf/O=\xc3\x85sa", "-set_serial", "258", "-days", "1", "-sha384", "-addext",
        "basicConstraints=CA:FALSE", "-addext", "keyUsage=keyEncipherment", "-addext",
        "extendedKeyUsage=critical,emailProtection,timeStamping"},
       false,
       false,
       true},
      {"v3-plain.pem",
       {"-subj", "/CN=plain", "-set_serial", "0x7f", "-days", "20000"},
       false,
       false,
       false},
  };
  const std::string nameopt =
      "esc_2253,esc_ctrl,esc_msb,use_quote,utf8,dump_unknown,dump_der,sep_comma_plus_space,sname";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeCertificate(c.name, c.options);
    const std::string printed =
        Openssl({"x509", "-in", file, "-noout", "-serial", "-subject", "-issuer", "-startdate",
                 "-enddate", "-dateopt", "iso_8601", "-nameopt", nameopt});
    const std::string text = Openssl({"x509", "-in", file, "-noout", "-text"});
    CertificateInfo info("cert-1", file, "alias", true);
    EXPECT_EQ(info._id, "cert-1");
    EXPECT_EQ(info._alias, "alias");
    EXPECT_EQ(info._fileName, file);
    EXPECT_TRUE(info._enabled);
    EXPECT_EQ(info._version, "0" + After(text, "Version: ").substr(0, 1));
    std::string serial = Field(printed, "serial");
    if (serial[0] > '7')
      serial = "00" + serial;
    EXPECT_EQ(info._serialNumber, serial);
    EXPECT_EQ(info._subjectText, Field(printed, "subject"));
    EXPECT_EQ(info._issuerText, Field(printed, "issuer"));
    auto iso = [](std::string t) {
      t[10] = 'T';
      return t;
    };
    EXPECT_EQ(info._validFrom.ToXsd(false), iso(Field(printed, "notBefore")));
    EXPECT_EQ(info._validUntil.ToXsd(false), iso(Field(printed, "notAfter")));
    EXPECT_EQ(info._signatureAlgorithm, After(text, "Signature Algorithm: "));
    EXPECT_EQ(info._isCertificateAuthority, c.authority);
    EXPECT_EQ(info._usageCritical, c.usage_critical);
    EXPECT_EQ(info._extendedUsageCritical, c.extended_usage_critical);
    if (text.find("X509v3 Key Usage") != std::string::npos)
      EXPECT_EQ(info._usage, ExtensionText(text, "X509v3 Key Usage"));
    else
      EXPECT_EQ(info._usage, "");
    if (text.find("X509v3 Extended Key Usage") != std::string::npos)
      EXPECT_EQ(info._extendedUsage, ExtensionText(text, "X509v3 Extended Key Usage"));
    else
      EXPECT_EQ(info._extendedUsage, "");
    EXPECT_EQ(info._data, Openssl({"x509", "-in", file, "-outform", "DER"}));
    EXPECT_TRUE(
        info.IssuerEqualsSubjectOf(boost::make_shared<CertificateInfo>("x", file, "", false)));
    EXPECT_EQ(info.GetKeyId(), "");
  }
}

TEST_F(RecordsTest, VersionOneCertificateAndFilesWithOtherBlocks) {
  Openssl({"req", "-new", "-config", *dir_ / "req.cnf", "-key", keys_->rsa, "-subj", "/CN=v1",
           "-out", *dir_ / "v1.csr"});
  Openssl({"x509", "-req", "-in", *dir_ / "v1.csr", "-key", keys_->rsa, "-days", "2", "-out",
           *dir_ / "v1.pem"});
  CertificateInfo v1("v1", *dir_ / "v1.pem", "", false);
  EXPECT_EQ(v1._version, "01");
  EXPECT_EQ(v1._usage, "");
  EXPECT_EQ(v1._extendedUsage, "");
  EXPECT_FALSE(v1._isCertificateAuthority || v1._usageCritical || v1._extendedUsageCritical);
  EXPECT_EQ(v1._subjectText, "CN=v1");

  // Key block first, then the certificate: the certificate is read.
  WriteFile(*dir_ / "both.pem", ReadFile(keys_->rsa) + ReadFile(*dir_ / "v1.pem"));
  CertificateInfo both("both", *dir_ / "both.pem", "", false);
  EXPECT_EQ(both._data, v1._data);
  EXPECT_EQ(CodeOf([&] { CertificateInfo("k", keys_->rsa, "", false); }), 22);
  EXPECT_EQ(CodeOf([&] { CertificateInfo("n", *dir_ / "none.pem", "", false); }), 2);
  // Another certificate's subject is not this one's issuer.
  const std::string other = MakeCertificate("other.pem", {"-subj", "/CN=other"});
  EXPECT_FALSE(
      v1.IssuerEqualsSubjectOf(boost::make_shared<CertificateInfo>("o", other, "", false)));
}

// Extensions are read last to first: of one given twice, the first one's
// text stays, and either one's critical flag counts.
TEST_F(RecordsTest, TheFirstOfTwiceGivenExtensionsGivesTheText) {
  Key key(LoadKey(keys_->rsa));
  X509_NAME* subject = CertificateUtil::CreateX509NameFromSubject("/C=SE/CN=twice");
  const std::string file = *dir_ / "_00000001-twice.pem";
  CertificateUtil::SelfSign(
      nullptr, file, key.get(), 3, subject, VorlanTime(0L), VorlanTime(86400L), 0,
      {{"2.5.29.15", std::string("\x03\x02\x07\x80", 4), false},
       {"2.5.29.15", std::string("\x03\x02\x02\x04", 4), true},
       {"2.5.29.37", std::string("\x30\x0a\x06\x08\x2b\x06\x01\x05\x05\x07\x03\x01", 12), true},
       {"2.5.29.37", std::string("\x30\x0a\x06\x08\x2b\x06\x01\x05\x05\x07\x03\x02", 12), false},
       {"2.5.29.19", std::string("\x30\x00", 2), false}});
  X509_NAME_free(subject);
  CertificateInfo info("twice", file, "", false);
  EXPECT_EQ(info._usage, "Digital Signature");
  EXPECT_TRUE(info._usageCritical);
  EXPECT_EQ(info._extendedUsage, "TLS Web Server Authentication");
  EXPECT_TRUE(info._extendedUsageCritical);
  EXPECT_FALSE(info._isCertificateAuthority);
  EXPECT_EQ(info._serialNumber, "01");
  EXPECT_EQ(info._subjectText, "C=SE, CN=twice");
}

TEST_F(RecordsTest, KeysFromFilesAndFromKeyObjects) {
  struct Case {
    const char* what;
    std::string file;
    CertificateUtil::KeyState state;
    bool is_private;
  };
  const Case cases[] = {
      {"RSA", keys_->rsa, CertificateUtil::Ok, true},
      {"DSA", keys_->dsa, CertificateUtil::Ok, true},
      {"public RSA", keys_->rsa_public, CertificateUtil::Ok, false},
      {"public DSA", keys_->dsa_public, CertificateUtil::Ok, false},
      {"EC", keys_->ec, CertificateUtil::Corrupt, true},
      {"no file", *dir_ / "missing.key", CertificateUtil::Corrupt, true},
      {"not a key", *dir_ / "req.cnf", CertificateUtil::Corrupt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyInfo key("k1");
    EXPECT_EQ(key._state, CertificateUtil::Generating);
    key.SetValues(nullptr, c.file);
    EXPECT_EQ(key._state, c.state);
    EXPECT_EQ(key._isPrivate, c.is_private);
    if (c.state == CertificateUtil::Corrupt) {
      EXPECT_EQ(key._length, 0u);
      EXPECT_EQ(key._modulus, nullptr);
      EXPECT_EQ(key._pkey, nullptr);
      EXPECT_EQ(key.GetModulus(), "");
      EXPECT_EQ(key.GetPKey(), nullptr);
      continue;
    }
    EXPECT_NE(key._pkey, nullptr);
    EXPECT_EQ(key._length % 8, 0u);
  }
  KeyInfo rsa("r");
  rsa.SetValues(nullptr, keys_->rsa);
  EXPECT_EQ(rsa._length, 2048u);
  EXPECT_EQ(rsa.GetModulus(),
            "00" + Field(Openssl({"rsa", "-in", keys_->rsa, "-noout", "-modulus"}), "Modulus"));

  // A key object is written to the file: private keys as unencrypted PKCS#8,
  // public ones as public keys, mode 0600.
  Key loaded(LoadKey(keys_->rsa));
  Key loaded_public(LoadKey(keys_->rsa_public, true));
  Key ec(LoadKey(keys_->ec));
  struct Written {
    EVP_PKEY* key;
    const char* block;
  };
  for (const Written& w : {Written{loaded.get(), "-----BEGIN PRIVATE KEY-----"},
                           Written{loaded_public.get(), "-----BEGIN PUBLIC KEY-----"}}) {
    SCOPED_TRACE(w.block);
    const std::string file = *dir_ / "store/written.key";
    std::filesystem::remove_all(*dir_ / "store");
    KeyInfo key("w", true, "alias", 2048);
    key.SetValues(w.key, file);
    EXPECT_EQ(key._state, CertificateUtil::Ok);
    EXPECT_EQ(ReadFile(file).rfind(w.block, 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((*dir_ / "store").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(key.EqualModulus(rsa));
    KeyInfo back("b");
    back.SetValues(nullptr, file);
    EXPECT_TRUE(back.EqualModulus(key));
    EXPECT_EQ(back._isPrivate, w.key == loaded.get());
    EVP_PKEY* shared = key.GetPKey();
    EXPECT_EQ(shared, key._pkey);
    EVP_PKEY_free(shared);
  }
  KeyInfo other("e");
  other.SetValues(ec.get(), *dir_ / "ec-written.key");
  EXPECT_EQ(other._state, CertificateUtil::Corrupt);
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "ec-written.key"));
  // The caller's references stay usable after the records are gone.
  EXPECT_TRUE(CertificateUtil::KeyIsPrivate(loaded.get()));
}

TEST_F(RecordsTest, ModulusComparisonOnlyForUsableKeys) {
  KeyInfo ok("ok");
  ok.SetValues(nullptr, keys_->rsa);
  KeyInfo same("same");
  same.SetValues(nullptr, keys_->rsa_public);
  KeyInfo generating("g", true, "", 2048);
  KeyInfo dsa("d");
  dsa.SetValues(nullptr, keys_->dsa);
  EXPECT_TRUE(ok.EqualModulus(same));
  EXPECT_TRUE(ok.EqualModulus(same._modulus));
  EXPECT_FALSE(ok.EqualModulus(dsa));
  EXPECT_FALSE(ok.EqualModulus(static_cast<const BIGNUM*>(nullptr)));
  EXPECT_FALSE(ok.EqualModulus(generating));
  EXPECT_FALSE(generating.EqualModulus(ok._modulus));
  EXPECT_EQ(generating._length, 2048u);
  BIGNUM* copy = BN_dup(ok._modulus);
  same.SetCorrupt();
  EXPECT_FALSE(ok.EqualModulus(same));
  EXPECT_FALSE(same.EqualModulus(copy));
  EXPECT_TRUE(same._isPrivate == false && same._isRsa);
  BN_free(copy);
}

TEST_F(RecordsTest, DumpIsOneLineWithThePublicPartOnly) {
  KeyInfo key("id", true, "cam key", 2048);
  EXPECT_EQ(key.Dump(),
            "alias:\"cam key\"; state:generating; modulus:(nil); length:2048; pkey:(nil); "
            "rsa:true; private:true");
  key.SetValues(nullptr, keys_->rsa);
  const std::string public_der = Openssl({"pkey", "-in", keys_->rsa, "-pubout", "-outform", "DER"});
  const std::string private_der = Openssl({"pkey", "-in", keys_->rsa, "-outform", "DER"});
  const std::string dump = key.Dump();
  EXPECT_EQ(dump, "alias:\"cam key\"; state:valid; modulus:" + key.GetModulus() +
                      "; length:2048; pkey:" + core::Base64::Encode(public_der) +
                      "; rsa:true; private:true");
  EXPECT_EQ(dump.find('\n'), std::string::npos);
  EXPECT_EQ(dump.find(core::Base64::Encode(private_der).substr(0, 80)), std::string::npos);
  key.SetCorrupt();
  EXPECT_EQ(key.Dump(),
            "alias:\"cam key\"; state:corrupt; modulus:(nil); length:0; pkey:(nil); rsa:true; "
            "private:true");
}

TEST_F(RecordsTest, PathsShareTheirCertificates) {
  const std::string file = MakeCertificate("path.pem", {"-subj", "/CN=path"});
  auto first = boost::make_shared<CertificateInfo>("first", file, "", true);
  auto second = boost::make_shared<CertificateInfo>("second", file, "", true);
  PathInfo path("p", {first, second});
  EXPECT_EQ(first.use_count(), 2);
  EXPECT_TRUE(path.Contains("second"));
  EXPECT_FALSE(path.Contains("sec"));
  EXPECT_FALSE(path.Contains(""));
  PathInfo copy = path;
  EXPECT_EQ(first.use_count(), 3);
  copy = copy;
  EXPECT_EQ(copy._alias, "p");
  PathInfo without_own("w", {boost::shared_ptr<CertificateInfo>(), second});
  EXPECT_FALSE(without_own.Contains(""));
  EXPECT_EQ(without_own.GetPath(), (std::vector<std::string>{"", "second"}));
  EXPECT_EQ(PathInfo().GetPath(), std::vector<std::string>());
  // A certificate holds its key; the key's use count tells the holders.
  auto key = boost::make_shared<KeyInfo>("key-1");
  first->SetKeyInfo(key);
  EXPECT_EQ(first->GetKeyId(), "key-1");
  EXPECT_EQ(key.use_count(), 2);
  first->SetKeyInfo(boost::shared_ptr<KeyInfo>());
  EXPECT_EQ(key.use_count(), 1);
}

}  // namespace
}  // namespace tavik::vorlan::imp
