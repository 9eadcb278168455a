// The advanced security service through the SOAP runtime and the
// dispatcher, over a store with the key generator program, the real settings
// server and the simulated network daemon on a private bus (inside
// scripts/isolate): exact faults, answers read back, requests and
// certificates checked by openssl.
#include "AdvancedSecurity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "SettingsServerProcess.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;

// The permissions every user of a forwarded request holds: none.
class NoPermissions : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return {}; }
};

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0)
    return "";
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
    --size;
  out.resize(size);
  return out;
}

// "Sender|ter:InvalidArgVal|ter:KeyID|reason" of a fault, empty for an
// answer.
std::string FaultOf(const std::string& out) {
  if (out.find(":Fault>") == std::string::npos)
    return "";
  std::string text;
  static const std::regex value("<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), value); it != std::sregex_iterator();
       ++it) {
    std::string v = (*it)[1];
    if (v.rfind("SOAP-ENV:", 0) == 0)
      v = v.substr(9);
    text += v + "|";
  }
  std::smatch reason;
  static const std::regex reasonText("<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>");
  if (std::regex_search(out, reason, reasonText))
    text += reason[1];
  return text;
}

// The texts of every element of that qualified name, in order.
std::vector<std::string> Values(const std::string& out, const std::string& name) {
  std::vector<std::string> values;
  const std::regex element("<" + name + ">([^<]*)</" + name + ">");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), element);
       it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}

std::string Value(const std::string& out, const std::string& name) {
  const std::vector<std::string> values = Values(out, name);
  return values.empty() ? "" : values.front();
}

template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const char* const kNoKey =
    "Sender|ter:InvalidArgVal|ter:KeyID|No key is stored under the requested KeyID.";
const char* const kNoKeyPair =
    "Sender|ter:InvalidArgVal|ter:KeyID|No key is stored under the requested KeyID or the key "
    "specified by the requested KeyID is not an asymmetric key pair.";
const char* const kKeyLength =
    "Sender|ter:InvalidArgVal|ter:KeyLength|The specified key length is not supported by the "
    "device.";
const char* const kIncomplete =
    "Sender|ter:InvalidArgVal|ter:InvalidSubject|The specified subject is invalid or incomplete.";
const char* const kBadCertificate =
    "Sender|ter:InvalidArgVal|ter:BadCertificate|The supplied certificate file cannot be "
    "processed by the device.";
const char* const kPathId =
    "Sender|ter:InvalidArgVal|ter:CertificationPathID|No certification path is stored under the "
    "requested certification path ID.";
const char* const kOldPath =
    "Sender|ter:InvalidArgVal|ter:OldCertificationPathID|No certification path under the given "
    "certification path ID is associated with the TLS server.";
const char* const kNewPath =
    "Sender|ter:InvalidArgVal|ter:NewCertificationPathID|No certification path is stored in the "
    "keystore under the given certification path ID.";
const char* const kNoPrivateKey =
    "Sender|ter:InvalidArgVal|ter:NoPrivateKey|The key pair that is associated with the first "
    "certificate in the certification path (i.e., the server certificate) does not have an "
    "associated private key.";
const char* const kActionFailed = "Receiver|ter:Action|Action Failed";

class AdvancedSecurityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("TAVIK_ISOLATED"))
      return;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    providers_ = new SimulatedProviders("{}", "", true);
    peer_ = new TempDir;
    chain_ = new Chain(*peer_);
  }
  static void TearDownTestSuite() {
    delete chain_;
    delete peer_;
    delete providers_;
  }
  void SetUp() override {
    if (!getenv("TAVIK_ISOLATED"))
      GTEST_SKIP() << "needs scripts/isolate";
    dir_ = std::make_unique<TempDir>();
    server_ = std::make_unique<tavik::testing::SettingsServerProcess>(TAVIK_SETTINGS_SERVER_PROGRAM,
                                                                      *dir_ / "settings");
    ASSERT_TRUE(server_->Start());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    client_->SetValue(settings::SettingLocator("Networking/Certificates", "CertsDirectory"),
                      *dir_ / "store");
    std::filesystem::create_directories(*dir_ / "store");
    env_ = std::make_unique<VorlanEnv>(client_.get());
    bus_ = &MsgBusImp::GetMsgBus(env_.get());
    SimulatedProviders::SetGetAnswer(
        bus_,
        R"({"success":true,"[Webserver/HTTPS]Enabled":false,"[Webserver/HTTPS]Certificate":null,"[Webserver/HTTPS]Authority":null})");
    SimulatedProviders::SetAnswer(bus_, R"({"success":true})");
    SimulatedProviders::FailMethod(bus_, "Get", "");
    SimulatedProviders::FailMethod(bus_, "Set", "");
    env_->AddImp(TypeInfo::Of<ProviderImp<interfaces::ISecurityProvider>>(),
                 new ProviderImp<interfaces::ISecurityProvider>(new NoPermissions()));
    store_ = new CertificatesImp(env_.get(), KeyGenerator());
    env_->AddImp(TypeInfo::Of<CertificatesImp>(), store_);
  }
  void TearDown() override {
    env_.reset();  // and the store with it
    client_.reset();
    server_.reset();
  }

  virtual std::string KeyGenerator() const { return VORLAN_KEYGEN_PROGRAM; }

  // The reply body to one operation; `forwarded`: through the front web
  // server, with the user's permissions checked.
  static std::string Call(const std::string& operation, const std::string& body,
                          bool forwarded = false) {
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:a="http://www.onvif.org/ver10/advancedsecurity/wsdl"><s:Body><a:)" +
        operation + ">" + body + "</a:" + operation + "></s:Body></s:Envelope>";
    std::string http = vorlan::testing::HttpPost("/onvif/security_service", envelope);
    if (forwarded)
      http.insert(http.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.7\r\n");
    const std::string out = vorlan::testing::ServeOne(http, nullptr, nullptr);
    const auto body_start = out.find("\r\n\r\n");
    return body_start == std::string::npos ? out : out.substr(body_start + 4);
  }

  // A 1024-bit key, generated to the end.
  std::string ReadyKey(const std::string& alias = "") {
    const std::string out =
        Call("CreateRSAKeyPair", "<a:KeyLength>1024</a:KeyLength>" +
                                     (alias.empty() ? "" : "<a:Alias>" + alias + "</a:Alias>"));
    const std::string id = Value(out, "tas:KeyID");
    EXPECT_FALSE(id.empty()) << out;
    EXPECT_TRUE(WaitUntil([&] {
      return Value(Call("GetKeyStatus", "<a:KeyID>" + id + "</a:KeyID>"), "tas:KeyStatus") == "ok";
    }));
    return id;
  }

  std::string SelfSigned(const std::string& key, const std::string& common_name) {
    const std::string out =
        Call("CreateSelfSignedCertificate",
             "<a:Subject><a:Country>US</a:Country><a:CommonName>" + common_name +
                 "</a:CommonName></a:Subject><a:KeyID>" + key + "</a:KeyID>");
    EXPECT_EQ(FaultOf(out), "") << out;
    return Value(out, "tas:CertificateID");
  }

  std::string Path(const std::vector<std::string>& certificates) {
    std::string ids;
    for (const std::string& id : certificates)
      ids += "<a:CertificateID>" + id + "</a:CertificateID>";
    const std::string out =
        Call("CreateCertificationPath", "<a:CertificateIDs>" + ids + "</a:CertificateIDs>");
    EXPECT_EQ(FaultOf(out), "") << out;
    return Value(out, "tas:CertificationPathID");
  }

  std::string Upload(const std::string& pem_file, bool required = false) {
    const std::string der = Openssl({"x509", "-in", pem_file, "-outform", "DER"});
    return Call("UploadCertificate", "<a:Certificate>" + Base64(der) +
                                         "</a:Certificate><a:PrivateKeyRequired>" +
                                         (required ? "true" : "false") + "</a:PrivateKeyRequired>");
  }

  std::string Assigned() {
    const std::vector<std::string> ids =
        Values(Call("GetAssignedServerCertificates", ""), "tas:CertificationPathID");
    EXPECT_LE(ids.size(), 1u);
    return ids.empty() ? "" : ids.front();
  }

  static inline SimulatedProviders* providers_ = nullptr;
  static inline TempDir* peer_ = nullptr;
  static inline Chain* chain_ = nullptr;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<tavik::testing::SettingsServerProcess> server_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
  CertificatesImp* store_ = nullptr;
};

TEST(EstimatedCreationTime, RoundsToTheNearestUnit) {
  const struct {
    unsigned seconds;
    const char* text;
  } kCases[] = {{0, "PT0S"},  {5, "PT5S"},     {59, "PT59S"},  {60, "PT1M"},   {89, "PT1M"},
                {90, "PT2M"}, {3569, "PT59M"}, {3570, "PT1H"}, {5369, "PT1H"}, {5370, "PT2H"}};
  for (const auto& c : kCases)
    EXPECT_EQ(onvif::EstimatedCreationTime(c.seconds), c.text) << c.seconds;
}

TEST_F(AdvancedSecurityTest, OnlyTheCapabilitiesAnswerAUserWithoutThePermission) {
  const std::string capabilities = Call("GetServiceCapabilities", "", true);
  EXPECT_EQ(FaultOf(capabilities), "");
  EXPECT_NE(
      capabilities.find(
          R"(<tas:KeystoreCapabilities MaximumNumberOfKeys="64" MaximumNumberOfCertificates="16" MaximumNumberOfCertificationPaths="16" RSAKeyPairGeneration="true" RSAKeyLengths="1024 2048 3072 4096" PKCS10ExternalCertificationWithRSA="true" SelfSignedCertificateCreationWithRSA="true" X509Versions="1 3">)"),
      std::string::npos)
      << capabilities;
  EXPECT_EQ(Values(capabilities, "tas:algorithm"),
            (std::vector<std::string>{"1.2.840.113549.1.1.2", "1.2.840.113549.1.1.4",
                                      "1.2.840.113549.1.1.5", "1.2.840.10040.4.3"}));
  EXPECT_NE(
      capabilities.find(
          R"(<tas:TLSServerCapabilities TLSServerSupported="1.0" MaximumNumberOfTLSCertificationPaths="1">)"),
      std::string::npos);
  for (const char* operation :
       {"CreateRSAKeyPair", "GetKeyStatus", "GetPrivateKeyStatus", "GetAllKeys", "DeleteKey",
        "CreatePKCS10CSR", "CreateSelfSignedCertificate", "UploadCertificate", "GetCertificate",
        "GetAllCertificates", "DeleteCertificate", "CreateCertificationPath",
        "GetCertificationPath", "GetAllCertificationPaths", "DeleteCertificationPath",
        "GetAssignedServerCertificates", "AddServerCertificateAssignment",
        "ReplaceServerCertificateAssignment", "RemoveServerCertificateAssignment"})
    EXPECT_EQ(FaultOf(Call(operation, "", true)), "Sender|ter:NotAuthorized|Sender not authorized")
        << operation;
  EXPECT_TRUE(store_->GetKeys().empty());
}

TEST_F(AdvancedSecurityTest, AnEmptyStoreListsNothing) {
  for (const char* operation : {"GetAllKeys", "GetAllCertificates", "GetAllCertificationPaths",
                                "GetAssignedServerCertificates"}) {
    const std::string out = Call(operation, "");
    EXPECT_EQ(FaultOf(out), "") << operation;
    EXPECT_EQ(out.find("<tas:KeyAttribute"), std::string::npos);
    EXPECT_EQ(out.find("<tas:Certificate"), std::string::npos) << out;
  }
}

TEST_F(AdvancedSecurityTest, KeyLengthsAreReadAsTheStoreReadsNumbers) {
  const struct {
    const char* body;
    bool made;
  } kCases[] = {
      {"<a:KeyLength> 1024 </a:KeyLength>", true},    {"<a:KeyLength>0x400</a:KeyLength>", true},
      {"<a:KeyLength>1024bits</a:KeyLength>", false}, {"<a:KeyLength></a:KeyLength>", false},
      {"<a:KeyLength>100000</a:KeyLength>", false},   {"<a:Alias>no length</a:Alias>", false},
  };
  for (const auto& c : kCases) {
    const std::string out = Call("CreateRSAKeyPair", c.body);
    if (!c.made) {
      EXPECT_EQ(FaultOf(out), kKeyLength) << c.body;
      continue;
    }
    const std::string id = Value(out, "tas:KeyID");
    ASSERT_FALSE(id.empty()) << c.body << out;
    EXPECT_TRUE(
        std::regex_match(Value(out, "tas:EstimatedCreationTime"), std::regex("PT[0-9]+[SMH]")))
        << out;
    EXPECT_TRUE(WaitUntil([&] { return store_->KeyStatus(id) == CertificateUtil::Ok; }));
  }
  EXPECT_EQ(store_->GetKeys().size(), 2u);
}

TEST_F(AdvancedSecurityTest, KeysAreListedReportedAndDeleted) {
  const std::string plain = ReadyKey();
  const std::string named = ReadyKey("camera key");
  EXPECT_EQ(
      Value(Call("GetPrivateKeyStatus", "<a:KeyID>" + plain + "</a:KeyID>"), "tas:hasPrivateKey"),
      "true");
  const std::string all = Call("GetAllKeys", "");
  const std::vector<std::string> ids = Values(all, "tas:KeyID");
  ASSERT_EQ(ids.size(), 2u) << all;
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_EQ(Values(all, "tas:Alias"), std::vector<std::string>{"camera key"});
  EXPECT_EQ(Values(all, "tas:hasPrivateKey"), (std::vector<std::string>{"true", "true"}));
  EXPECT_EQ(Values(all, "tas:KeyStatus"), (std::vector<std::string>{"ok", "ok"}));

  for (const char* operation : {"GetKeyStatus", "GetPrivateKeyStatus", "DeleteKey"}) {
    EXPECT_EQ(FaultOf(Call(operation, "<a:KeyID>nokey</a:KeyID>")), kNoKey) << operation;
    EXPECT_EQ(FaultOf(Call(operation, "")), kNoKey) << operation;
  }
  // A certificate holds the key.
  SelfSigned(named, "cam");
  EXPECT_EQ(FaultOf(Call("DeleteKey", "<a:KeyID>" + named + "</a:KeyID>")),
            "Sender|ter:InvalidArgVal|ter:ReferenceExists|A reference exists for the specified "
            "key.");
  EXPECT_EQ(FaultOf(Call("DeleteKey", "<a:KeyID>" + plain + "</a:KeyID>")), "");
  EXPECT_EQ(FaultOf(Call("DeleteKey", "<a:KeyID>" + plain + "</a:KeyID>")), kNoKey);
  EXPECT_EQ(Values(Call("GetAllKeys", ""), "tas:KeyID"), std::vector<std::string>{named});
}

// The subject of a request made over a ready key, as openssl reads it after
// checking the request's signature; or the fault. Every subject
// begins with a country, which the store requires with a common name.
TEST_F(AdvancedSecurityTest, SubjectsKeepTheirOrderAndValues) {
  const std::string key = ReadyKey();
  auto generic = [](const std::string& type, const std::string& value) {
    return "<a:GenericAttribute><a:Type>" + type + "</a:Type><a:Value>" + value +
           "</a:Value></a:GenericAttribute>";
  };
  const struct {
    std::string subject;
    const char* expected;  // openssl's line, or the fault
  } kCases[] = {
      // In the schema's order, which is not the subject's.
      {"<a:Organization>Org</a:Organization><a:OrganizationalUnit>Lab</a:OrganizationalUnit>"
       "<a:StateOrProvinceName>CA</a:StateOrProvinceName><a:CommonName>x</a:CommonName>"
       "<a:Locality>Town</a:Locality>" +
           generic("CN", "y"),
       "subject=C = US, ST = CA, L = Town, O = Org, OU = Lab, CN = x, CN = y"},
      {generic("OID.2.5.4.3", "a") + generic("oid.2.5.4.3", "b") + generic("2.5.4.3", "c") +
           generic("CN", "d") + generic("commonName", "e"),
       "subject=C = US, CN = a, CN = b, CN = c, CN = d, CN = e"},
      {generic("emailAddress", "me@example.com") + "<a:Pseudonym>p</a:Pseudonym>" +
           "<a:CommonName>cam</a:CommonName>",
       "subject=C = US, CN = cam, pseudonym = p, emailAddress = me@example.com"},
      {"<a:CommonName>#41</a:CommonName>", "subject=C = US, CN = A"},
      {"<a:CommonName>#4</a:CommonName>", kIncomplete},
      {"<a:CommonName>#4G</a:CommonName>", kIncomplete},
      {"<a:Country>USA</a:Country>", kIncomplete},
      {generic("Oid.2.5.4.3", "x"),
       "Sender|ter:InvalidArgVal|ter:InvalidSubject|The specified subject is invalid "
       "(\"Oid.2.5.4.3\" is not a recognized attribute type)."},
      {"<a:GenericAttribute><a:Type>CN</a:Type></a:GenericAttribute>", kIncomplete},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string out =
        Call("CreatePKCS10CSR", "<a:Subject><a:Country>US</a:Country>" + c.subject +
                                    "</a:Subject><a:KeyID>" + key + "</a:KeyID>");
    if (std::string(c.expected).rfind("subject=", 0) != 0) {
      EXPECT_EQ(FaultOf(out), c.expected) << c.subject;
      continue;
    }
    ASSERT_EQ(FaultOf(out), "") << c.subject;
    const std::string file = *dir_ / ("r" + std::to_string(n++) + ".der");
    WriteFile(file, Unbase64(Value(out, "tas:PKCS10CSR")));
    const ProgramResult r =
        security_testing::Run({"openssl", "req", "-inform", "DER", "-in", file, "-noout", "-verify",
                               "-subject", "-nameopt", "oneline"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.expected) + "\n") << c.subject;
  }
}

TEST_F(AdvancedSecurityTest, RequestsCarryExtensionsAndAttributes) {
  const std::string key = ReadyKey();
  // subjectAltName DNS:cam.example, and the challenge password "pw" as a
  // UTF8String.
  const std::string san =
      Base64(std::string("\x30\x0d\x82\x0b"
                         "cam.example",
                         15));
  const std::string password = Base64(std::string("\x0c\x02pw", 4));
  const std::string out = Call(
      "CreatePKCS10CSR",
      "<a:Subject><a:Country>US</a:Country><a:CommonName>cam</a:CommonName></a:Subject><a:KeyID>" +
          key +
          "</a:KeyID><a:CSRAttribute><a:X509v3Extension><a:extnOID>2.5.29.17</a:extnOID>"
          "<a:extnValue>" +
          san +
          "</a:extnValue></a:X509v3Extension></a:CSRAttribute><a:CSRAttribute>"
          "<a:BasicRequestAttribute><a:OID>1.2.840.113549.1.9.7</a:OID><a:value>" +
          password +
          "</a:value></a:BasicRequestAttribute></a:CSRAttribute>"
          "<a:CSRAttribute><a:Other>ignored</a:Other></a:CSRAttribute>");
  ASSERT_EQ(FaultOf(out), "") << out;
  const std::string file = *dir_ / "r.der";
  WriteFile(file, Unbase64(Value(out, "tas:PKCS10CSR")));
  const std::string text =
      Openssl({"req", "-inform", "DER", "-in", file, "-noout", "-verify", "-text"});
  EXPECT_NE(text.find("DNS:cam.example"), std::string::npos) << text;
  EXPECT_NE(text.find("challengePassword"), std::string::npos) << text;

  EXPECT_EQ(FaultOf(Call("CreatePKCS10CSR",
                         "<a:KeyID>" + key +
                             "</a:KeyID><a:SignatureAlgorithm><a:algorithm>1.2.3.4</a:algorithm>"
                             "</a:SignatureAlgorithm>")),
            "Sender|ter:InvalidArgVal|ter:UnsupportedSignatureAlgorithm|The specified signature "
            "algorithm is not supported by the device.");
  EXPECT_EQ(FaultOf(Call("CreatePKCS10CSR", "<a:KeyID>nokey</a:KeyID>")), kNoKeyPair);
  EXPECT_EQ(FaultOf(Call("CreatePKCS10CSR", "")), kNoKeyPair);
}

TEST_F(AdvancedSecurityTest, SelfSignedCertificatesCheckVersionDatesAndKey) {
  const std::string key = ReadyKey();
  const std::string extension = "<a:Extension><a:extnOID>2.5.29.17</a:extnOID><a:extnValue>" +
                                Base64(std::string("\x30\x0d\x82\x0b"
                                                   "cam.example",
                                                   15)) +
                                "</a:extnValue></a:Extension>";
  const std::string subject =
      "<a:Subject><a:Country>US</a:Country><a:CommonName>cam</a:CommonName></a:Subject>";
  const struct {
    std::string body;
    const char* fault;  // empty: made
  } kCases[] = {
      {"<a:X509Version>2</a:X509Version>",
       "Sender|ter:InvalidArgVal|ter:UnsupportedX509Version|The specified X.509 version is not "
       "supported by the device."},
      {"<a:X509Version>two</a:X509Version>",
       "Sender|ter:InvalidArgVal|ter:UnsupportedX509Version|The specified X.509 version is not "
       "supported by the device."},
      {"<a:X509Version>1</a:X509Version>" + extension,
       "Sender|ter:InvalidArgVal|ter:X509VersionExtensionsMismatch|The request contains "
       "extensions which are not supported by the X509Version in the request."},
      {"<a:notValidBefore>20260101000000Z</a:notValidBefore>"
       "<a:notValidAfter>2030-01-01T00:00:00Z</a:notValidAfter>" +
           extension,
       ""},
      {"<a:notValidBefore>yesterday</a:notValidBefore>",
       "Sender|ter:InvalidArgVal|ter:InvalidDateTime|The specified dateTime is invalid."},
      {"<a:SignatureAlgorithm><a:algorithm>1.2.3.4</a:algorithm></a:SignatureAlgorithm>",
       "Sender|ter:InvalidArgVal|ter:UnsupportedSignatureAlgorithm|The specified signature "
       "algorithm is not supported by the device."},
      {"<a:SignatureAlgorithm></a:SignatureAlgorithm>",
       "Sender|ter:InvalidArgVal|ter:UnsupportedSignatureAlgorithm|The specified signature "
       "algorithm is not supported by the device."},
  };
  for (const auto& c : kCases) {
    const std::string out =
        Call("CreateSelfSignedCertificate", subject + "<a:KeyID>" + key + "</a:KeyID>" + c.body);
    EXPECT_EQ(FaultOf(out), c.fault) << c.body;
    if (*c.fault)
      continue;
    const std::string id = Value(out, "tas:CertificateID");
    const std::string file = *dir_ / "c.der";
    WriteFile(file, store_->GetData(id));
    const std::string text = Openssl({"x509", "-inform", "DER", "-in", file, "-noout", "-text"});
    EXPECT_NE(text.find("Not Before: Jan  1 00:00:00 2026 GMT"), std::string::npos) << text;
    EXPECT_NE(text.find("Not After : Jan  1 00:00:00 2030 GMT"), std::string::npos) << text;
    EXPECT_NE(text.find("DNS:cam.example"), std::string::npos) << text;
  }
  EXPECT_EQ(store_->GetCertificateIds().size(), 1u);
  EXPECT_EQ(FaultOf(Call("CreateSelfSignedCertificate", subject + "<a:KeyID>nokey</a:KeyID>")),
            kNoKeyPair);
  EXPECT_EQ(FaultOf(Call("CreateSelfSignedCertificate", subject)), kNoKeyPair);
  EXPECT_EQ(store_->GetCertificateIds().size(), 1u);
  EXPECT_EQ(store_->KeyStatus(key), CertificateUtil::Ok);
}

TEST_F(AdvancedSecurityTest, UploadedCertificatesAreStoredAndAnswered) {
  EXPECT_EQ(FaultOf(Call("UploadCertificate", "")), kBadCertificate);
  EXPECT_EQ(FaultOf(Call("UploadCertificate", "<a:Certificate></a:Certificate>")), kBadCertificate);
  EXPECT_EQ(FaultOf(Call("UploadCertificate",
                         "<a:Certificate>" + Base64("no certificate") + "</a:Certificate>")),
            kBadCertificate);
  EXPECT_EQ(FaultOf(Upload(chain_->root, true)),
            "Receiver|ter:Action|ter:NoMatchingPrivateKey|The keystore does not contain a key "
            "pair with a private key that matches the public key in the uploaded certificate.");
  EXPECT_TRUE(store_->GetCertificateIds().empty());

  const std::string out = Upload(chain_->root);
  ASSERT_EQ(FaultOf(out), "") << out;
  const std::string id = Value(out, "tas:CertificateID");
  const std::string key = Value(out, "tas:KeyID");
  EXPECT_EQ(
      Value(Call("GetPrivateKeyStatus", "<a:KeyID>" + key + "</a:KeyID>"), "tas:hasPrivateKey"),
      "false");
  const std::string got = Call("GetCertificate", "<a:CertificateID>" + id + "</a:CertificateID>");
  EXPECT_EQ(Value(got, "tas:KeyID"), key);
  EXPECT_EQ(Unbase64(Value(got, "tas:CertificateContent")),
            Openssl({"x509", "-in", chain_->root, "-outform", "DER"}));
  EXPECT_TRUE(std::regex_search(got, std::regex("<tas:Alias(/>|></tas:Alias>)"))) << got;
  const char* const kNoCertificate =
      "Sender|ter:InvalidArgVal|ter:CertificateID|No certificate is stored under the requested "
      "CertificateID.";
  for (const char* operation : {"GetCertificate", "DeleteCertificate"}) {
    EXPECT_EQ(FaultOf(Call(operation, "<a:CertificateID>none</a:CertificateID>")), kNoCertificate);
    EXPECT_EQ(FaultOf(Call(operation, "")), kNoCertificate);
  }
  const std::string own = SelfSigned(ReadyKey(), "cam");
  EXPECT_EQ(Values(Call("GetAllCertificates", ""), "tas:CertificateID"),
            (std::vector<std::string>{std::min(id, own), std::max(id, own)}));
  Path({own});
  EXPECT_EQ(FaultOf(Call("DeleteCertificate", "<a:CertificateID>" + own + "</a:CertificateID>")),
            "Sender|ter:InvalidArgVal|ter:ReferenceExists|A reference exists for the specified "
            "certificate.");
  EXPECT_EQ(FaultOf(Call("DeleteCertificate", "<a:CertificateID>" + id + "</a:CertificateID>")),
            "");
  EXPECT_EQ(Values(Call("GetAllCertificates", ""), "tas:CertificateID"),
            std::vector<std::string>{own});
}

TEST_F(AdvancedSecurityTest, PathsAreMadeListedAndDeleted) {
  const std::string inter = Value(Upload(chain_->inter), "tas:CertificateID");
  const std::string root = Value(Upload(chain_->root), "tas:CertificateID");
  const std::string own = SelfSigned(ReadyKey(), "cam");

  EXPECT_EQ(FaultOf(Call("CreateCertificationPath", "")),
            "Sender|ter:InvalidArgVal|ter:CertificateID|For at least one of the supplied "
            "certificate IDs, there exists no certificate in the device's keystore.");
  EXPECT_EQ(FaultOf(Call("CreateCertificationPath",
                         "<a:CertificateIDs><a:CertificateID>none</a:CertificateID>"
                         "</a:CertificateIDs>")),
            "Sender|ter:InvalidArgVal|ter:CertificateID|For at least one of the supplied "
            "certificate IDs, there exists no certificate in the device's keystore.");
  EXPECT_EQ(
      FaultOf(Call("CreateCertificationPath", "<a:CertificateIDs><a:CertificateID>" + root +
                                                  "</a:CertificateID><a:CertificateID>" + inter +
                                                  "</a:CertificateID></a:CertificateIDs>")),
      "Sender|ter:InvalidArgVal|ter:InvalidCertificationPath|At least one certificate in "
      "the certification path is not correctly signed with the public key in the next "
      "certificate in the path.");

  // The intermediate has no private key here: no server certificate.
  const std::string keyless = Path({inter, root});
  const std::string served =
      Call("CreateCertificationPath", "<a:CertificateIDs><a:CertificateID>" + own +
                                          "</a:CertificateID></a:CertificateIDs>"
                                          "<a:Alias>web</a:Alias>");
  const std::string path = Value(served, "tas:CertificationPathID");
  EXPECT_EQ(store_->GetPath(keyless), (std::vector<std::string>{"", inter, root}));
  const std::string got = Call("GetCertificationPath",
                               "<a:CertificationPathID>" + keyless + "</a:CertificationPathID>");
  EXPECT_EQ(Values(got, "tas:CertificateID"), (std::vector<std::string>{inter, root}));
  EXPECT_EQ(got.find("<tas:Alias"), std::string::npos) << got;
  EXPECT_EQ(Value(Call("GetCertificationPath",
                       "<a:CertificationPathID>" + path + "</a:CertificationPathID>"),
                  "tas:Alias"),
            "web");
  EXPECT_EQ(Values(Call("GetAllCertificationPaths", ""), "tas:CertificationPathID"),
            (std::vector<std::string>{std::min(keyless, path), std::max(keyless, path)}));
  for (const char* operation : {"GetCertificationPath", "DeleteCertificationPath"}) {
    EXPECT_EQ(FaultOf(Call(operation, "")), kPathId);
    EXPECT_EQ(FaultOf(Call(operation, "<a:CertificationPathID>x</a:CertificationPathID>")),
              kPathId);
  }
  EXPECT_EQ(FaultOf(Call("AddServerCertificateAssignment",
                         "<a:CertificationPathID>" + keyless + "</a:CertificationPathID>")),
            kNoPrivateKey);
  EXPECT_EQ(Assigned(), "");
  EXPECT_EQ(FaultOf(Call("DeleteCertificationPath",
                         "<a:CertificationPathID>" + keyless + "</a:CertificationPathID>")),
            "");
  EXPECT_EQ(Values(Call("GetAllCertificationPaths", ""), "tas:CertificationPathID"),
            std::vector<std::string>{path});
}

TEST_F(AdvancedSecurityTest, OnePathAtMostServesHttps) {
  const std::string first_cert = SelfSigned(ReadyKey(), "first");
  const std::string second_cert = SelfSigned(ReadyKey(), "second");
  const std::string first = Path({first_cert});
  const std::string second = Path({second_cert});
  auto id = [](const std::string& element, const std::string& value) {
    return "<a:" + element + ">" + value + "</a:" + element + ">";
  };

  EXPECT_EQ(FaultOf(Call("AddServerCertificateAssignment", id("CertificationPathID", "x"))),
            kPathId);
  EXPECT_EQ(FaultOf(Call("AddServerCertificateAssignment", "")), kPathId);
  EXPECT_EQ(FaultOf(Call("AddServerCertificateAssignment", id("CertificationPathID", first))), "");
  EXPECT_EQ(Assigned(), first);
  EXPECT_TRUE(store_->IsEnabled(first_cert));
  EXPECT_FALSE(store_->IsEnabled(second_cert));
  for (const std::string& path : {first, second})
    EXPECT_EQ(FaultOf(Call("AddServerCertificateAssignment", id("CertificationPathID", path))),
              "Sender|ter:Action|ter:MaximumNumberOfCertificationPathsReached|The maximum number "
              "of certification paths that may be assigned to the TLS server simultaneously is "
              "reached.");
  EXPECT_EQ(FaultOf(Call("DeleteCertificationPath", id("CertificationPathID", first))),
            "Sender|ter:InvalidArgVal|ter:ReferenceExists|A reference exists for the specified "
            "certification path.");

  const struct {
    std::string body;
    const char* fault;
  } kRefused[] = {
      {id("NewCertificationPathID", second), kOldPath},
      {id("OldCertificationPathID", "") + id("NewCertificationPathID", second), kOldPath},
      {id("OldCertificationPathID", first), kNewPath},
      {id("OldCertificationPathID", second) + id("NewCertificationPathID", first), kOldPath},
      {id("OldCertificationPathID", first + " ") + id("NewCertificationPathID", second), kOldPath},
      {id("OldCertificationPathID", first) + id("NewCertificationPathID", "x"), kNewPath},
  };
  for (const auto& c : kRefused)
    EXPECT_EQ(FaultOf(Call("ReplaceServerCertificateAssignment", c.body)), c.fault) << c.body;
  EXPECT_EQ(Assigned(), first);
  EXPECT_EQ(
      FaultOf(Call("ReplaceServerCertificateAssignment",
                   id("OldCertificationPathID", first) + id("NewCertificationPathID", first))),
      "");
  EXPECT_EQ(Assigned(), first);
  EXPECT_EQ(
      FaultOf(Call("ReplaceServerCertificateAssignment",
                   id("OldCertificationPathID", first) + id("NewCertificationPathID", second))),
      "");
  EXPECT_EQ(Assigned(), second);
  EXPECT_FALSE(store_->IsEnabled(first_cert));
  EXPECT_TRUE(store_->IsEnabled(second_cert));

  EXPECT_EQ(FaultOf(Call("RemoveServerCertificateAssignment", id("CertificationPathID", first))),
            kOldPath);
  EXPECT_EQ(FaultOf(Call("RemoveServerCertificateAssignment", "")), kOldPath);
  EXPECT_EQ(FaultOf(Call("RemoveServerCertificateAssignment", id("CertificationPathID", second))),
            "");
  EXPECT_EQ(Assigned(), "");
  EXPECT_FALSE(store_->IsEnabled(second_cert));
}

TEST_F(AdvancedSecurityTest, ARefusedSwitchLeavesNoPathAssigned) {
  const std::string first_cert = SelfSigned(ReadyKey(), "first");
  const std::string second_cert = SelfSigned(ReadyKey(), "second");
  const std::string first = Path({first_cert});
  const std::string second = Path({second_cert});
  ASSERT_EQ(FaultOf(Call("AddServerCertificateAssignment",
                         "<a:CertificationPathID>" + first + "</a:CertificationPathID>")),
            "");
  SimulatedProviders::FailMethod(bus_, "Set", "org.example.Failed");
  EXPECT_EQ(FaultOf(Call("ReplaceServerCertificateAssignment",
                         "<a:OldCertificationPathID>" + first +
                             "</a:OldCertificationPathID><a:NewCertificationPathID>" + second +
                             "</a:NewCertificationPathID>")),
            kActionFailed);
  EXPECT_EQ(Assigned(), "");
  EXPECT_FALSE(store_->IsEnabled(first_cert));
  EXPECT_FALSE(store_->IsEnabled(second_cert));
  SimulatedProviders::FailMethod(bus_, "Set", "");
}

// A key generator that always fails: every key ends corrupt.
class BrokenGeneratorTest : public AdvancedSecurityTest {
 protected:
  std::string KeyGenerator() const override { return "/bin/false"; }
};

TEST_F(BrokenGeneratorTest, ACorruptKeySignsNothingAndStays) {
  const std::string key =
      Value(Call("CreateRSAKeyPair", "<a:KeyLength>1024</a:KeyLength>"), "tas:KeyID");
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(WaitUntil([&] { return store_->KeyStatus(key) == CertificateUtil::Corrupt; }));
  EXPECT_EQ(Value(Call("GetKeyStatus", "<a:KeyID>" + key + "</a:KeyID>"), "tas:KeyStatus"),
            "corrupt");
  const char* const kStatus =
      "Sender|ter:InvalidArgVal|ter:InvalidKeyStatus|The key with the requested KeyID has an "
      "inappropriate status.";
  const std::string subject =
      "<a:Subject><a:Country>US</a:Country><a:CommonName>cam</a:CommonName></a:Subject>";
  EXPECT_EQ(
      FaultOf(Call("CreateSelfSignedCertificate", subject + "<a:KeyID>" + key + "</a:KeyID>")),
      kStatus);
  EXPECT_EQ(FaultOf(Call("CreatePKCS10CSR", subject + "<a:KeyID>" + key + "</a:KeyID>")), kStatus);
  EXPECT_TRUE(store_->GetCertificateIds().empty());
  EXPECT_EQ(store_->KeyStatus(key), CertificateUtil::Corrupt);
}

}  // namespace
}  // namespace tavik::vorlan::imp
