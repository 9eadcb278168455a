#include "tavik/vorlan/imp/CertificateUtil.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "OpensslPeer.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;

// The entries of a name as "SN=value", "+" inside a relative name and "|"
// between relative names; values as their raw bytes.
std::string Entries(const X509_NAME* name) {
  std::string text;
  int last_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int set = X509_NAME_ENTRY_set(entry);
    if (i > 0)
      text += set == last_set ? "+" : "|";
    last_set = set;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    text += OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
    text += "=";
    text.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                static_cast<std::size_t>(ASN1_STRING_length(value)));
  }
  return text;
}

// The code a call throws, 0 when it returns.
template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

struct NameDeleter {
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
using Name = std::unique_ptr<X509_NAME, NameDeleter>;
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
struct RequestDeleter {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
using Request = std::unique_ptr<X509_REQ, RequestDeleter>;

TEST(SubjectTextTest, BothFormsWithTheirEscapesQuotesAndHexValues) {
  struct Case {
    const char* text;
    const char* entries;  // nullptr when `code` is thrown
    int code;
  };
  const Case cases[] = {
      {"/C=US/ST=CA/CN=cam", "C=US|ST=CA|CN=cam", 0},
      {"CN=cam, ST=CA, C=US", "CN=cam|ST=CA|C=US", 0},
      {"CN=a+OU=b,O=c", "CN=a+OU=b|O=c", 0},
      {"/CN=a+OU=b/O=c", "CN=a+OU=b|O=c", 0},
      {"CN=a;O=b", "CN=a|O=b", 0},
      {"CN=\"a,b\"", "CN=a,b", 0},
      {"CN=\"a=b+c;d\", O=x", "CN=a=b+c;d|O=x", 0},
      {"CN=\"a,b", nullptr, 22},
      {"CN=x\"y\"", nullptr, 22},
      {"CN=\"x\"y", nullptr, 22},
      {"CN=a\\\"b", "CN=a\"b", 0},
      {"CN=#414243", "CN=ABC", 0},
      {"CN=#", "", 0},
      {"CN=#41A", nullptr, 22},
      {"CN=#41ZZ", nullptr, 22},
      {"CN=\\41BC", "CN=ABC", 0},
      {"CN=\\4", nullptr, 22},
      {"CN=\\4x", nullptr, 22},
      {"CN=ab\\", nullptr, 22},
      {"  CN  =  cam  , O=x\\ ", "CN=cam|O=x ", 0},
      {"/CN= a \"b\" #c", "CN= a \"b\" #c", 0},
      {"/CN=\\41", "CN=41", 0},
      {"/CN=a\\/b/O=c", "CN=a/b|O=c", 0},
      {"CN=a\\,b", "CN=a,b", 0},
      {"CN=a\\\\,O=b", "CN=a\\|O=b", 0},
      {"CN=a\\\\\\,b", "CN=a\\,b", 0},
      {"OID.2.5.4.3=cam", "CN=cam", 0},
      {"oid.2.5.4.10=org", "O=org", 0},
      {"2.5.4.3=cam", "CN=cam", 0},
      {"commonName=cam", "CN=cam", 0},
      {"/oid.2.5.4.3=cam", nullptr, 22},
      {"XX=cam", nullptr, 22},
      {"CN", nullptr, 22},
      {"CN=", "", 0},
      {"CN=,O=x", "O=x", 0},
      {"CN=a+CN=+O=x", "CN=a|O=x", 0},
      {"CN=a,", "CN=a", 0},
      {"/C=US/", "C=US", 0},
      {",CN=a", nullptr, 22},
      {"CN=a,,O=b", nullptr, 22},
      {"/CN=a//O=b", nullptr, 22},
      {"", "", 0},
      {"/", "", 0},
      {"C=USA", nullptr, 22},
      {"C=U", nullptr, 22},
      {"C=US", "C=US", 0},
      {"CN=\\00x", "CN=\0x", 0},
      {"CN\\00=x", nullptr, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    X509_NAME* made = nullptr;
    const int code = CodeOf([&] { made = CertificateUtil::CreateX509NameFromSubject(c.text); });
    Name name(made);
    EXPECT_EQ(code, c.code);
    if (c.entries != nullptr && name) {
      const std::string expected =
          std::string(c.text) == "CN=\\00x" ? std::string("CN=\0x", 5) : c.entries;
      EXPECT_EQ(Entries(name.get()), expected);
    }
  }
  // countryName takes exactly 2 bytes, commonName 1 to 64.
  EXPECT_EQ(CodeOf([] {
              Name(CertificateUtil::CreateX509NameFromSubject("CN=" + std::string(64, 'a')));
            }),
            0);
  EXPECT_EQ(CodeOf([] {
              Name(CertificateUtil::CreateX509NameFromSubject("CN=" + std::string(65, 'a')));
            }),
            22);
}

// openssl req -subj reads the slash form too: both names have the same DER.
TEST(SubjectTextTest, SlashFormsEncodeAsOpensslEncodesThem) {
  TempDir dir;
  Openssl(
      {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", dir / "k"});
  const char* subjects[] = {
      "/C=US/ST=California/L=Fresno/O=Ostrevin Electric/CN=cam-0042",
      "/CN=a+OU=b/O=c",
      "/CN=a\\/b/O=x+OU=y+L=z",
      "/2.5.4.3=numeric/emailAddress=cam@example.org/serialNumber=0042",
      "/DC=org/DC=example/UID=cam",
  };
  for (const char* subject : subjects) {
    SCOPED_TRACE(subject);
    Openssl({"req", "-new", "-key", dir / "k", "-subj", subject, "-multivalue-rdn", "-outform",
             "DER", "-out", dir / "r"});
    const std::string der = ReadFile(dir / "r");
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Request peer(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(peer);
    Name ours(CertificateUtil::CreateX509NameFromSubject(subject));
    EXPECT_EQ(NameDer(ours.get()), NameDer(X509_REQ_get_subject_name(peer.get())));
  }
}

TEST(HexStringTest, NumbersAndLongsWithTheirLeadingZeroRules) {
  const std::pair<long, const char*> longs[] = {
      {0, "00"},
      {2, "02"},
      {127, "7f"},
      {128, "0080"},
      {255, "00ff"},
      {65537, "010001"},
      {0x7fffffff, "7fffffff"},
      {-1, "00ffffffff"},
      {0x123456789L, "23456789"},
  };
  for (const auto& [value, text] : longs)
    EXPECT_EQ(CertificateUtil::ToHexString(value), text) << value;
  EXPECT_EQ(CertificateUtil::ToHexString(static_cast<const BIGNUM*>(nullptr)), "(nil)");
  const std::pair<const char*, const char*> numbers[] = {
      {"0", "0"},         {"7F", "7F"},    {"80", "0080"}, {"0A1B2C3D", "0A1B2C3D"},
      {"F00D", "00F00D"}, {"123", "0123"},
  };
  for (const auto& [hex, text] : numbers) {
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, hex);
    EXPECT_EQ(CertificateUtil::ToHexString(n), text) << hex;
    BN_free(n);
  }
}

TEST(KeyStateTest, OnvifTexts) {
  EXPECT_EQ(CertificateUtil::KeyStateToOnvif(CertificateUtil::Generating), "generating");
  EXPECT_EQ(CertificateUtil::KeyStateToOnvif(CertificateUtil::Ok), "ok");
  EXPECT_EQ(CertificateUtil::KeyStateToOnvif(CertificateUtil::Corrupt), "corrupt");
  EXPECT_EQ(CertificateUtil::KeyStateToOnvif(static_cast<CertificateUtil::KeyState>(7)), "corrupt");
  EXPECT_EQ(CertificateUtil::OnvifToKeyState("generating"), CertificateUtil::Generating);
  EXPECT_EQ(CertificateUtil::OnvifToKeyState("ok"), CertificateUtil::Ok);
  EXPECT_EQ(CertificateUtil::OnvifToKeyState("OK"), CertificateUtil::Corrupt);
  EXPECT_EQ(CertificateUtil::OnvifToKeyState(""), CertificateUtil::Corrupt);
  const std::set<CertificateUtil::KeyAttributes> sorted{{"b", "", CertificateUtil::Ok, true},
                                                        {"ab", "", CertificateUtil::Ok, true},
                                                        {"a", "", CertificateUtil::Ok, true}};
  std::vector<std::string> ids;
  for (const auto& a : sorted)
    ids.push_back(a.keyId);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(CertificateUtil::KeyAttributes().state, CertificateUtil::Corrupt);
}

// Requests and certificates over keys made by openssl, checked by openssl.
class X509BuildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    keys_ = new PeerKeys(*dir_);
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete dir_;
  }
  void SetUp() override { env_ = MakeEnv("cam-0042"); }
  void TearDown() override { env_.reset(); }

  static Key Rsa() { return Key(LoadKey(keys_->rsa)); }
  static Key Dsa() { return Key(LoadKey(keys_->dsa)); }

  // Writes the request as DER into the directory; its file name.
  std::string Write(X509_REQ* request, const std::string& name) {
    unsigned char* der = nullptr;
    const int n = i2d_X509_REQ(request, &der);
    WriteFile(*dir_ / name, std::string(reinterpret_cast<char*>(der), n));
    OPENSSL_free(der);
    return *dir_ / name;
  }

  // The request's code, with `subject_text` parsed first.
  int RequestCode(EVP_PKEY* key, const std::string& subject_text, int nid,
                  const std::vector<BasicReqAttribute>& attributes = {},
                  const std::vector<X509v3ReqAttribute>& extensions = {}) {
    Name subject(CertificateUtil::CreateX509NameFromSubject(subject_text));
    return CodeOf([&] {
      Request(
          CertificateUtil::CreateCSR(env_.get(), key, subject.get(), nid, attributes, extensions));
    });
  }

  static inline TempDir* dir_ = nullptr;
  static inline PeerKeys* keys_ = nullptr;
  std::unique_ptr<VorlanEnv> env_;
};

TEST_F(X509BuildTest, RequestsOfEverySupportedAlgorithmVerifyInOpenssl) {
  Key rsa = Rsa();
  Key dsa = Dsa();
  EXPECT_EQ(CertificateUtil::GetSupportedDigestAlgorithms().size(), 8u);
  for (const auto& [nid, needs_rsa] : CertificateUtil::GetSupportedDigestAlgorithms()) {
    SCOPED_TRACE(OBJ_nid2ln(nid));
    Name subject(CertificateUtil::CreateX509NameFromSubject("/C=US/CN=cam"));
    int used = nid;
    X509_REQ* made = nullptr;
    const int code = CodeOf([&] {
      made = CertificateUtil::CreateCSR(env_.get(), needs_rsa ? rsa.get() : dsa.get(),
                                        subject.get(), used, {}, {});
    });
    Request request(made);
    if (nid == NID_md2WithRSAEncryption) {
      EXPECT_EQ(code, 5);  // no md2 digest in this OpenSSL
      continue;
    }
    ASSERT_EQ(code, 0);
    const std::string file = Write(request.get(), "req.der");
    const std::string text =
        Openssl({"req", "-in", file, "-inform", "DER", "-verify", "-noout", "-text"});
    EXPECT_NE(text.find(std::string("Signature Algorithm: ") + OBJ_nid2ln(nid)), std::string::npos)
        << text;
    EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos);
    EXPECT_NE(text.find("Subject: C = US, CN = cam"), std::string::npos);
  }
  // 0 asks for the key's default, written back.
  for (auto [key, expected] :
       {std::pair{rsa.get(), NID_sha1WithRSAEncryption}, std::pair{dsa.get(), NID_dsaWithSHA1}}) {
    Name subject(CertificateUtil::CreateX509NameFromSubject("/C=US/CN=cam"));
    int nid = 0;
    Request(CertificateUtil::CreateCSR(env_.get(), key, subject.get(), nid, {}, {}));
    EXPECT_EQ(nid, expected);
  }
}

TEST_F(X509BuildTest, AttributesPrecedeTheExtensionRequestUnderOneSignature) {
  Key rsa = Rsa();
  Name subject(CertificateUtil::CreateX509NameFromSubject("/C=US/CN=cam"));
  // challengePassword "secret" (UTF8String), unstructuredName "unit 7"
  // (PrintableString), a SEQUENCE; subjectAltName DNS:cam.example, critical
  // keyUsage digitalSignature+keyEncipherment.
  const std::vector<BasicReqAttribute> attributes{
      {"1.2.840.113549.1.9.7", std::string("\x0c\x06secret", 8)},
      {"1.2.840.113549.1.9.2", std::string("\x13\x06unit 7", 8)},
      {"1.2.3.4", std::string("\x30\x03\x02\x01\x05", 5)},
      {"1.2.3.5", std::string("\x02\x02\xff\x7f", 4)},  // INTEGER -129
  };
  const std::vector<X509v3ReqAttribute> extensions{
      {"2.5.29.17",
       std::string("\x30\x0d\x82\x0b"
                   "cam.example",
                   15),
       false},
      {"2.5.29.15", std::string("\x03\x02\x05\xa0", 4), true},
  };
  int nid = NID_sha256WithRSAEncryption;
  Request request(CertificateUtil::CreateCSR(env_.get(), rsa.get(), subject.get(), nid, attributes,
                                             extensions));
  const std::string file = Write(request.get(), "attrs.der");
  const std::string text =
      Openssl({"req", "-in", file, "-inform", "DER", "-verify", "-noout", "-text"});
  EXPECT_NE(text.find("DNS:cam.example"), std::string::npos) << text;
  EXPECT_NE(text.find("X509v3 Key Usage: critical"), std::string::npos) << text;
  EXPECT_NE(text.find("Digital Signature, Key Encipherment"), std::string::npos) << text;
  EXPECT_NE(text.find("challengePassword        :secret"), std::string::npos) << text;
  const std::string parsed = Openssl({"asn1parse", "-inform", "DER", "-in", file});
  const auto challenge = parsed.find(":challengePassword");
  const auto unstructured = parsed.find(":unstructuredName");
  const auto other = parsed.find(":1.2.3.4");
  const auto request_attr = parsed.find(":Extension Request");
  ASSERT_NE(request_attr, std::string::npos) << parsed;
  // DER sorts the attributes' SET; the extension request comes last here
  // and is the last one added.
  EXPECT_LT(challenge, request_attr);
  EXPECT_LT(unstructured, request_attr);
  EXPECT_LT(other, request_attr);
  const int count = X509_REQ_get_attr_count(request.get());
  ASSERT_EQ(count, 5);
  EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(X509_REQ_get_attr(request.get(), 4))),
            NID_ext_req);
  // Each value is carried exactly as given.
  for (int i = 0; i < 4; ++i) {
    unsigned char* der = nullptr;
    const int n =
        i2d_ASN1_TYPE(X509_ATTRIBUTE_get0_type(X509_REQ_get_attr(request.get(), i), 0), &der);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(der), n), attributes[i].value) << i;
    OPENSSL_free(der);
  }
  EXPECT_EQ(parsed.find(":Extension Request", request_attr + 1), std::string::npos);
}

TEST_F(X509BuildTest, RequestFailuresInTheirOrder) {
  Key rsa = Rsa();
  Key dsa = Dsa();
  Key rsa_public(LoadKey(keys_->rsa_public, true));
  Key ec(LoadKey(keys_->ec));
  const std::vector<X509v3ReqAttribute> bad_extension{{"1.2.3", "x"}};
  struct Case {
    const char* what;
    EVP_PKEY* key;
    const char* subject;
    int nid;
    std::vector<BasicReqAttribute> attributes;
    std::vector<X509v3ReqAttribute> extensions;
    int code;
  };
  const Case cases[] = {
      {"no key", nullptr, "/C=US/CN=cam", 0, {}, {}, 2},
      {"public key only", rsa_public.get(), "/C=US/CN=cam", 0, {}, {}, 2},
      {"EC key", ec.get(), "/C=US/CN=cam", 0, {}, {}, 2},
      {"algorithm not in the table", rsa.get(), "/C=US/CN=cam", 4, {}, {}, 6},
      {"sha256 with a DSA key", dsa.get(), "/C=US/CN=cam", NID_sha256WithRSAEncryption, {}, {}, 13},
      {"dsaWithSHA1 with an RSA key", rsa.get(), "/C=US/CN=cam", NID_dsaWithSHA1, {}, {}, 13},
      {"algorithm before the attributes", rsa.get(), "/C=US/CN=cam", 4, {{"x", ""}}, {}, 6},
      {"undecodable value",
       rsa.get(),
       "/C=US/CN=cam",
       0,
       {{"1.2.3",
         "\x0c\x05"
         "ab"}},
       {},
       14},
      {"trailing bytes",
       rsa.get(),
       "/C=US/CN=cam",
       0,
       {{"1.2.3", std::string("\x05\x00\x00", 3)}},
       {},
       14},
      {"empty value", rsa.get(), "/C=US/CN=cam", 0, {{"1.2.3", ""}}, {}, 14},
      {"attribute named",
       rsa.get(),
       "/C=US/CN=cam",
       0,
       {{"challengePassword", "\x0c\x01x"}},
       {},
       14},
      {"attribute identifier", rsa.get(), "/C=US/CN=cam", 0, {{"1..2", "\x0c\x01x"}}, {}, 14},
      {"attribute single arc", rsa.get(), "/C=US/CN=cam", 0, {{"1", "\x0c\x01x"}}, {}, 14},
      {"attribute first arc", rsa.get(), "/C=US/CN=cam", 0, {{"3.1", "\x0c\x01x"}}, {}, 14},
      {"negative INTEGER kept", rsa.get(), "/C=US/CN=cam", 0, {{"1.2.3", "\x02\x01\x80"}}, {}, 0},
      {"NULL value", rsa.get(), "/C=US/CN=cam", 0, {{"1.2.3", std::string("\x05\x00", 2)}}, {}, 14},
      {"OID value", rsa.get(), "/C=US/CN=cam", 0, {{"1.2.3", "\x06\x02\x2a\x03"}}, {}, 14},
      {"BOOLEAN value", rsa.get(), "/C=US/CN=cam", 0, {{"1.2.3", "\x01\x01\xff"}}, {}, 14},
      {"extension below an arc", rsa.get(), "/C=US/CN=cam", 0, {}, {{"2.5.29.17.1", "x"}}, 3},
      {"extension elsewhere", rsa.get(), "/C=US/CN=cam", 0, {}, bad_extension, 3},
      {"extension letters", rsa.get(), "/C=US/CN=cam", 0, {}, {{"2.5.x", "x"}}, 14},
      {"extension leading dot", rsa.get(), "/C=US/CN=cam", 0, {}, {{".2.5.29.17", "x"}}, 14},
      {"extension empty", rsa.get(), "/C=US/CN=cam", 0, {}, {{"", "x"}}, 14},
      {"extension prefix only", rsa.get(), "/C=US/CN=cam", 0, {}, {{"2.5.29.", "x"}}, 14},
      {"extension before the subject", rsa.get(), "/O=org", 0, {}, bad_extension, 3},
      {"md2", rsa.get(), "/C=US/CN=cam", NID_md2WithRSAEncryption, {}, {}, 5},
      {"only an organization", rsa.get(), "/O=org", 0, {}, {}, 22},
      {"no country", rsa.get(), "/CN=cam", 0, {}, {}, 22},
      {"accepted", rsa.get(), "/C=US/CN=cam", 0, {}, {{"2.5.29.17", "\x30\x00"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RequestCode(c.key, c.subject, c.nid, c.attributes, c.extensions), c.code);
  }
  int nid = 0;
  EXPECT_EQ(CodeOf([&] {
              Request(CertificateUtil::CreateCSR(env_.get(), rsa.get(), nullptr, nid, {}, {}));
            }),
            22);
}

TEST_F(X509BuildTest, AnEmptySubjectGetsTheDefaultWithTheHostName) {
  Key rsa = Rsa();
  Name subject(X509_NAME_new());
  int nid = 0;
  Request request(CertificateUtil::CreateCSR(env_.get(), rsa.get(), subject.get(), nid, {}, {}));
  EXPECT_EQ(Entries(subject.get()), "C=US|ST=California|L=Fresno|O=Ostrevin Electric|CN=cam-0042");
  EXPECT_EQ(NameText(X509_REQ_get_subject_name(request.get())),
            "C=US, ST=California, L=Fresno, O=Ostrevin Electric, CN=cam-0042");
  env_.reset();
  env_ = MakeEnv("");
  Name empty(X509_NAME_new());
  EXPECT_EQ(CodeOf([&] {
              Request(CertificateUtil::CreateCSR(env_.get(), rsa.get(), empty.get(), nid, {}, {}));
            }),
            5);
}

TEST_F(X509BuildTest, SelfSignedCertificatesCarrySerialVersionValidityAndExtensions) {
  Key rsa = Rsa();
  Key dsa = Dsa();
  struct Case {
    EVP_PKEY* key;
    unsigned version;
    int nid;
    std::vector<X509v3ReqAttribute> extensions;
    const char* version_text;
  };
  const Case cases[] = {
      {rsa.get(),
       3,
       NID_sha256WithRSAEncryption,
       {{"2.5.29.19", std::string("\x30\x03\x01\x01\xff", 5), true},
        {"2.5.29.15", std::string("\x03\x02\x01\x06", 4), true}},
       "Version: 3 (0x2)"},
      {rsa.get(), 1, 0, {}, "Version: 1 (0x0)"},
      {dsa.get(), 3, 0, {}, "Version: 3 (0x2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version_text);
    const std::string file = *dir_ / "_0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9.pem";
    std::filesystem::remove(file);
    Name subject(CertificateUtil::CreateX509NameFromSubject("C=SE, O=Unit, CN=self"));
    CertificateUtil::SelfSign(env_.get(), file, c.key, c.version, subject.get(),
                              VorlanTime(std::string("2024-02-29T12:00:00Z")),
                              VorlanTime(std::string("9999-12-31T23:59:59Z")), c.nid, c.extensions);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(file).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    const std::string text =
        Openssl({"x509", "-in", file, "-noout", "-text", "-serial", "-startdate", "-enddate",
                 "-subject", "-issuer", "-nameopt", "RFC2253"});
    EXPECT_NE(text.find(c.version_text), std::string::npos) << text;
    EXPECT_NE(text.find("serial=0A1B2C3D\n"), std::string::npos) << text;
    EXPECT_NE(text.find("notBefore=Feb 29 12:00:00 2024 GMT"), std::string::npos) << text;
    EXPECT_NE(text.find("notAfter=Dec 31 23:59:59 9999 GMT"), std::string::npos) << text;
    EXPECT_NE(text.find("subject=CN=self,O=Unit,C=SE\nissuer=CN=self,O=Unit,C=SE\n"),
              std::string::npos)
        << text;
    if (!c.extensions.empty()) {
      EXPECT_NE(text.find("X509v3 Basic Constraints: critical\n                CA:TRUE"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Certificate Sign, CRL Sign"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("X509v3"), std::string::npos) << text;
    }
    EXPECT_EQ(Openssl({"verify", "-CAfile", file, file}), file + ": OK\n");
  }
}

TEST_F(X509BuildTest, SelfSignFailures) {
  Key rsa = Rsa();
  const std::vector<X509v3ReqAttribute> extension{{"2.5.29.19", std::string("\x30\x00", 2)}};
  struct Case {
    const char* what;
    std::string path;
    unsigned version;
    int nid;
    std::vector<X509v3ReqAttribute> extensions;
    int code;
  };
  const Case cases[] = {
      {"version 1 with extensions", *dir_ / "_0a1b2c3d.pem", 1, 0, extension, 3},
      {"version 2", *dir_ / "_0a1b2c3d.pem", 2, 0, {}, 57},
      {"bad extension", *dir_ / "_0a1b2c3d.pem", 3, 0, {{"1.2", ""}}, 3},
      {"no slash", "_0a1b2c3d.pem", 3, 0, {}, 5},
      {"name too short", *dir_ / "_0a1b2c", 3, 0, {}, 5},
      {"no hexadecimal digit", *dir_ / "_zzzzzzzz.pem", 3, 0, {}, 5},
      {"sign", *dir_ / "_-1234567.pem", 3, 0, {}, 5},
      {"md2", *dir_ / "_0a1b2c3d.pem", 3, NID_md2WithRSAEncryption, {}, 5},
      {"request's checks first", *dir_ / "_0a1b2c3d.pem", 2, 4, {}, 6},
      {"unmakeable directory", *dir_ / "none/deeper/_0a1b2c3d.pem", 3, 0, {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Name subject(CertificateUtil::CreateX509NameFromSubject("/C=US/CN=cam"));
    EXPECT_EQ(CodeOf([&] {
                CertificateUtil::SelfSign(env_.get(), c.path, rsa.get(), c.version, subject.get(),
                                          VorlanTime(0L), VorlanTime(86400L), c.nid, c.extensions);
              }),
              c.code);
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

TEST_F(X509BuildTest, KeyValuesOfRsaDsaAndOtherKeys) {
  Key rsa = Rsa();
  Key dsa = Dsa();
  Key rsa_public(LoadKey(keys_->rsa_public, true));
  Key ec(LoadKey(keys_->ec));
  BIGNUM* out = BN_new();
  unsigned bits = 0;
  bool is_private = false;
  ASSERT_TRUE(CertificateUtil::ExtractValues(rsa.get(), out, bits, is_private));
  EXPECT_EQ(bits, 2048u);
  EXPECT_TRUE(is_private);
  const std::string modulus = Openssl({"rsa", "-in", keys_->rsa, "-noout", "-modulus"});
  char* hex = BN_bn2hex(out);
  EXPECT_EQ("Modulus=" + std::string(hex) + "\n", modulus);
  OPENSSL_free(hex);
  ASSERT_TRUE(CertificateUtil::ExtractValues(rsa_public.get(), out, bits, is_private));
  EXPECT_FALSE(is_private);
  ASSERT_TRUE(CertificateUtil::ExtractValues(dsa.get(), out, bits, is_private));
  EXPECT_TRUE(is_private);
  EXPECT_LE(bits, 1024u);
  EXPECT_EQ(bits % 8, 0u);
  bits = 7;
  EXPECT_FALSE(CertificateUtil::ExtractValues(ec.get(), out, bits, is_private));
  EXPECT_FALSE(CertificateUtil::ExtractValues(nullptr, out, bits, is_private));
  EXPECT_FALSE(CertificateUtil::ExtractValues(rsa.get(), nullptr, bits, is_private));
  EXPECT_EQ(bits, 7u);
  BN_free(out);
  EXPECT_TRUE(CertificateUtil::KeyIsPrivate(rsa.get()));
  EXPECT_TRUE(CertificateUtil::KeyIsPrivate(dsa.get()));
  EXPECT_FALSE(CertificateUtil::KeyIsPrivate(rsa_public.get()));
  EXPECT_FALSE(CertificateUtil::KeyIsPrivate(ec.get()));
  EXPECT_FALSE(CertificateUtil::KeyIsPrivate(nullptr));
}

}  // namespace
}  // namespace tavik::vorlan::imp
