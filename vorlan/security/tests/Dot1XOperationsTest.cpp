// The device service's IEEE 802.1X operations through the SOAP runtime and
// the dispatcher, over the certificate store holding certificates made by
// openssl and the real settings server (inside scripts/isolate): the exact
// replies, and the settings group read back after each request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "SettingsServerProcess.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;

const char* const kVendor = "http://www.vantrel.com/api/Vantrel/1";
const char* const kPassword = "s3cret-Dot1X";

// The permissions every user of a forwarded request holds: none.
class NoPermissions : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return {}; }
};

class Dot1XOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("TAVIK_ISOLATED"))
      return;
    peer_ = new TempDir;
    chain_ = new Chain(*peer_);
    server_ = new tavik::testing::SettingsServerProcess(TAVIK_SETTINGS_SERVER_PROGRAM,
                                                        *peer_ / "settings");
    ASSERT_TRUE(server_->Start());
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    client_->SetValue(settings::SettingLocator("Networking/Certificates", "CertsDirectory"),
                      *peer_ / "store");
    std::filesystem::create_directories(*peer_ / "store");
    env_ = new VorlanEnv(client_);
    env_->AddImp(TypeInfo::Of<ProviderImp<interfaces::ISecurityProvider>>(),
                 new ProviderImp<interfaces::ISecurityProvider>(new NoPermissions()));
    store_ = new CertificatesImp(env_, "/bin/false");
    env_->AddImp(TypeInfo::Of<CertificatesImp>(), store_);
    ASSERT_TRUE(store_->GetImpl().AddCertificate("root", chain_->root, "", false));
    ASSERT_TRUE(store_->GetImpl().AddCertificate("inter", chain_->inter, "", false));
    ASSERT_TRUE(store_->GetImpl().AddCertificate("leaf", chain_->leaf_with_key, "", true));
  }
  static void TearDownTestSuite() {
    delete env_;  // and the store with it
    delete client_;
    delete server_;
    delete chain_;
    delete peer_;
  }
  void SetUp() override {
    if (!getenv("TAVIK_ISOLATED"))
      GTEST_SKIP() << "needs scripts/isolate";
    for (const std::string& token : store_->GetDot1XIds())
      store_->DeleteDot1XConfiguration(token);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  void TearDown() override {
    core::Logger::RemoveAppender(&log_);
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      EXPECT_EQ(log_.GetMessage(i).find(kPassword), std::string::npos) << log_.GetMessage(i);
  }

  // The reply body to one operation; `forwarded`: through the front web
  // server, with the user's permissions checked.
  static std::string Call(const std::string& operation, const std::string& body,
                          bool forwarded = false) {
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:d="http://www.onvif.org/ver10/device/wsdl" xmlns:t="http://www.onvif.org/ver10/schema")"
        R"( xmlns:v=")" +
        std::string(kVendor) + R"(" xmlns:o="urn:other"><s:Body><d:)" + operation + ">" + body +
        "</d:" + operation + "></s:Body></s:Envelope>";
    std::string http = vorlan::testing::HttpPost("/onvif/device_service", envelope);
    if (forwarded)
      http.insert(http.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.7\r\n");
    const std::string out = vorlan::testing::ServeOne(http, nullptr, nullptr);
    const auto body_start = out.find("\r\n\r\n");
    return body_start == std::string::npos ? out : out.substr(body_start + 4);
  }

  // The stored group's keys (without "when" of the change group).
  static std::map<std::string, std::string> Stored() {
    core::IniFile ini;
    client_->GetSettings(Dot1XInfo::kGroup, ini);
    std::map<std::string, std::string> keys;
    if (ini.HasGroup(Dot1XInfo::kGroup)) {
      for (const auto& [key, value] : ini[Dot1XInfo::kGroup])
        keys[key] = value;
    }
    return keys;
  }
  static std::string When() {
    return client_->GetValue(settings::SettingLocator(Dot1XInfo::kChangedGroup, "when"));
  }

  static inline TempDir* peer_ = nullptr;
  static inline Chain* chain_ = nullptr;
  static inline tavik::testing::SettingsServerProcess* server_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline CertificatesImp* store_ = nullptr;
  core::MemoryAppender log_;
};

// "Sender|ter:InvalidArgVal|ter:InvalidDot1X|reason" of a fault, empty for an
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

// A configuration element: token, method and the given inner elements.
std::string Configuration(const std::string& token, int method, const std::string& inner) {
  std::string text = "<d:Dot1XConfiguration>";
  if (!token.empty())
    text += "<t:Dot1XConfigurationToken>" + token + "</t:Dot1XConfigurationToken>";
  return text + "<t:Identity>cam</t:Identity><t:EAPMethod>" + std::to_string(method) +
         "</t:EAPMethod>" + inner + "</d:Dot1XConfiguration>";
}

std::string Method(const std::string& inner) {
  return "<t:EAPMethodConfiguration>" + inner + "</t:EAPMethodConfiguration>";
}

std::string Inner(const std::string& prefix, const std::string& name) {
  return "<t:Extension><" + prefix + ":InnerAuthentication>" + name + "</" + prefix +
         ":InnerAuthentication></t:Extension>";
}

const std::string kPasswordElement = std::string("<t:Password>") + kPassword + "</t:Password>";
const char* const kInvalid =
    "Sender|ter:InvalidArgVal|ter:InvalidDot1X|Invalid IEEE 802.1X "
    "configuration.";
const char* const kNotSupported =
    "Receiver|ter:ActionNotSupported|ter:EAPMethodNotSupported|The suggested EAP method is not "
    "supported.";
const char* const kBadToken =
    "Sender|ter:OperationProhibited|ter:ReferenceToken|Invalid Dot1XConfigurationToken error";
const char* const kBadCertificate =
    "Sender|ter:OperationProhibited|ter:CertificateID|Invalid Certificate ID error.";

TEST_F(Dot1XOperationsTest, CreateChecksTheConfigurationAgainstItsMethod) {
  const struct {
    const char* what;
    std::string body;
    const char* fault;
    const char* protocol;  // stored "Protocol", empty when refused
    const char* inner;
  } kCases[] = {
      {"EAP-MD5 with a password", Configuration("md5", 4, Method(kPasswordElement)), "", "EAP-MD5",
       ""},
      {"EAP-MD5 with an anonymous identity",
       Configuration("md5", 4, "<t:AnonymousID>anon</t:AnonymousID>" + Method(kPasswordElement)),
       kInvalid, "", ""},
      {"EAP-PEAP with MSCHAPV2", Configuration("peap", 25, Method(Inner("v", "MSCHAPV2"))), "",
       "EAP-PEAP", "MSCHAPV2"},
      {"EAP-PEAP with LEAP", Configuration("peap", 25, Method(Inner("v", "LEAP"))), kNotSupported,
       "", ""},
      {"EAP-PEAP without the extension", Configuration("peap", 25, ""), kInvalid, "", ""},
      {"EAP-PEAP with the element in another namespace",
       Configuration("peap", 25, Method(Inner("o", "MSCHAPV2"))), kInvalid, "", ""},
      {"EAP-TTLS with an empty inner authentication",
       Configuration("ttls", 21, Method(Inner("v", ""))), kInvalid, "", ""},
      {"EAP-TLS without a certificate", Configuration("tls", 13, ""), kInvalid, "", ""},
      {"EAP-FAST", Configuration("fast", 43, ""), "", "EAP-FAST", ""},
      {"EAP method 6", Configuration("six", 6, ""), kNotSupported, "", ""},
      {"no configuration", "", "Sender|ter:InvalidArgVal|Missing Dot1XConfiguration", "", ""},
      {"no token", Configuration("", 4, ""),
       "Sender|ter:InvalidArgVal|Missing Dot1XConfigurationToken", "", ""},
      {"an unknown certificate",
       Configuration("tls", 13,
                     Method("<t:TLSConfiguration><t:CertificateID>nope"
                            "</t:CertificateID></t:TLSConfiguration>")),
       kBadCertificate, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& token : store_->GetDot1XIds())
      store_->DeleteDot1XConfiguration(token);
    const std::string reply = Call("CreateDot1XConfiguration", c.body);
    EXPECT_EQ(FaultOf(reply), c.fault) << reply;
    std::map<std::string, std::string> stored = Stored();
    EXPECT_EQ(stored["Protocol"], c.protocol);
    EXPECT_EQ(stored["InnerAuth"], c.inner);
    if (!*c.fault) {
      EXPECT_NE(reply.find("<Device:CreateDot1XConfigurationResponse>"
                           "</Device:CreateDot1XConfigurationResponse>"),
                std::string::npos)
          << reply;
      EXPECT_EQ(stored["Username"], "cam");
    }
  }
}

TEST_F(Dot1XOperationsTest, OneConfigurationAtMost) {
  ASSERT_EQ(FaultOf(Call("CreateDot1XConfiguration",
                         Configuration("first", 4, Method(kPasswordElement)))),
            "");
  EXPECT_EQ(FaultOf(Call("CreateDot1XConfiguration", Configuration("second", 4, ""))),
            "Receiver|ter:Action|ter:MaxDot1X|Maximum number of IEEE 802.1X configurations "
            "reached.");
  EXPECT_EQ(Stored()["Token"], "first");
  EXPECT_EQ(Stored()["Password"], kPassword);
}

TEST_F(Dot1XOperationsTest, SetChangesOnlyAKnownTokenAndWritesOnlyChanges) {
  const std::string md5 = Configuration("eth", 4, Method(kPasswordElement));
  EXPECT_EQ(FaultOf(Call("SetDot1XConfiguration", md5)), kBadToken);
  EXPECT_TRUE(Stored().empty() || Stored()["Token"].empty());

  ASSERT_EQ(FaultOf(Call("CreateDot1XConfiguration", md5)), "");
  ASSERT_FALSE(When().empty());
  // A marker in place of the change time shows whether anything is written.
  const std::string when = "marker";
  client_->SetValue(settings::SettingLocator(Dot1XInfo::kChangedGroup, "when"), when);
  EXPECT_EQ(FaultOf(Call("SetDot1XConfiguration", md5)), "");
  EXPECT_EQ(When(), when);  // nothing changed, nothing written

  EXPECT_EQ(FaultOf(Call("SetDot1XConfiguration",
                         Configuration("eth", 43, "<t:AnonymousID>outer</t:AnonymousID>"))),
            "");
  std::map<std::string, std::string> stored = Stored();
  EXPECT_EQ(stored["Protocol"], "EAP-FAST");
  EXPECT_EQ(stored["AnonymousId"], "outer");
  EXPECT_EQ(stored["Password"], "");
  EXPECT_NE(When(), when);

  EXPECT_EQ(FaultOf(Call("SetDot1XConfiguration", Configuration("eth", 4,
                                                                "<t:AnonymousID>x"
                                                                "</t:AnonymousID>"))),
            kInvalid);
  EXPECT_EQ(Stored()["Protocol"], "EAP-FAST");
}

TEST_F(Dot1XOperationsTest, PathOfThreeCertificatesAnsweredAsOneAndTwoAuthorities) {
  const std::string tls = Configuration(
      "tls", 13,
      "<t:CACertificateID>inter</t:CACertificateID><t:CACertificateID>root</t:CACertificateID>" +
          Method("<t:TLSConfiguration><t:CertificateID>leaf</t:CertificateID>"
                 "</t:TLSConfiguration>"));
  ASSERT_EQ(FaultOf(Call("CreateDot1XConfiguration", tls)), "");
  std::map<std::string, std::string> stored = Stored();
  EXPECT_EQ(stored["Protocol"], "EAP-TLS");
  ASSERT_FALSE(stored["PathID"].empty());
  EXPECT_EQ(store_->GetPath(stored["PathID"]), (std::vector<std::string>{"leaf", "inter", "root"}));
  EXPECT_EQ(stored["ClientCertFile"], store_->GetFileName("leaf"));
  EXPECT_EQ(stored["PrivateKeyFile"], stored["ClientCertFile"]);
  EXPECT_FALSE(stored["CACertFile"].empty());
  EXPECT_TRUE(std::filesystem::exists(stored["CACertFile"]));

  const std::string reply =
      Call("GetDot1XConfiguration", "<d:Dot1XConfigurationToken>tls</d:Dot1XConfigurationToken>");
  EXPECT_NE(reply.find("<Device:GetDot1XConfigurationResponse><Device:Dot1XConfiguration>"
                       "<tt:Dot1XConfigurationToken>tls</tt:Dot1XConfigurationToken>"
                       "<tt:Identity>cam</tt:Identity><tt:EAPMethod>13</tt:EAPMethod>"
                       "<tt:CACertificateID>inter</tt:CACertificateID>"
                       "<tt:CACertificateID>root</tt:CACertificateID>"
                       "<tt:EAPMethodConfiguration><tt:TLSConfiguration>"
                       "<tt:CertificateID>leaf</tt:CertificateID></tt:TLSConfiguration>"
                       "</tt:EAPMethodConfiguration></Device:Dot1XConfiguration>"
                       "</Device:GetDot1XConfigurationResponse>"),
            std::string::npos)
      << reply;
}

TEST_F(Dot1XOperationsTest, GetAnswersWithoutPassword) {
  EXPECT_NE(Call("GetDot1XConfigurations", "")
                .find("<Device:GetDot1XConfigurationsResponse>"
                      "</Device:GetDot1XConfigurationsResponse>"),
            std::string::npos);
  ASSERT_EQ(FaultOf(Call("CreateDot1XConfiguration",
                         Configuration("peap", 25,
                                       "<t:AnonymousID>outer</t:AnonymousID>" +
                                           Method(kPasswordElement + Inner("v", "MSCHAPV2"))))),
            "");
  const std::string all = Call("GetDot1XConfigurations", "");
  EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
  EXPECT_NE(all.find("<Device:GetDot1XConfigurationsResponse><Device:Dot1XConfiguration>"
                     "<tt:Dot1XConfigurationToken>peap</tt:Dot1XConfigurationToken>"
                     "<tt:Identity>cam</tt:Identity><tt:AnonymousID>outer</tt:AnonymousID>"
                     "<tt:EAPMethod>25</tt:EAPMethod><tt:EAPMethodConfiguration><tt:Extension>"
                     "<vxapi:InnerAuthentication xmlns:vxapi=\"" +
                     std::string(kVendor) +
                     "\">MSCHAPV2</vxapi:InnerAuthentication></tt:Extension>"
                     "</tt:EAPMethodConfiguration>"
                     "</Device:Dot1XConfiguration></Device:GetDot1XConfigurationsResponse>"),
            std::string::npos)
      << all;

  EXPECT_EQ(FaultOf(Call("GetDot1XConfiguration",
                         "<d:Dot1XConfigurationToken>other</d:Dot1XConfigurationToken>")),
            kBadToken);
  EXPECT_EQ(FaultOf(Call("GetDot1XConfiguration", "")),
            "Sender|ter:InvalidArgVal|Missing Dot1XConfigurationToken");
}

TEST_F(Dot1XOperationsTest, DeleteChecksEveryTokenFirst) {
  ASSERT_EQ(FaultOf(Call("CreateDot1XConfiguration", Configuration("eth", 43, ""))), "");
  const struct {
    const char* what;
    const char* tokens;
    const char* fault;
  } kRefused[] = {
      {"named twice", "eth eth", kBadToken},
      {"an unknown one after a known one", "eth ghost", kBadToken},
      {"none", "", "Sender|ter:InvalidArgVal|Missing Dot1XConfigurationToken"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    std::string body;
    std::istringstream tokens(c.tokens);
    for (std::string token; tokens >> token;)
      body += "<d:Dot1XConfigurationToken>" + token + "</d:Dot1XConfigurationToken>";
    EXPECT_EQ(FaultOf(Call("DeleteDot1XConfiguration", body)), c.fault);
    EXPECT_EQ(Stored()["Token"], "eth");
  }
  EXPECT_EQ(FaultOf(Call("DeleteDot1XConfiguration",
                         "<d:Dot1XConfigurationToken>eth</d:Dot1XConfigurationToken>")),
            "");
  EXPECT_TRUE(Stored().empty()) << Stored().begin()->first;
  EXPECT_TRUE(store_->GetDot1XIds().empty());
}

TEST_F(Dot1XOperationsTest, ChangesNeedThePermissionReadsDoNot) {
  for (const char* operation : {"CreateDot1XConfiguration", "SetDot1XConfiguration"}) {
    EXPECT_EQ(FaultOf(Call(operation, Configuration("eth", 43, ""), true)),
              "Sender|ter:NotAuthorized|Sender not authorized")
        << operation;
  }
  EXPECT_EQ(FaultOf(Call("DeleteDot1XConfiguration",
                         "<d:Dot1XConfigurationToken>eth</d:Dot1XConfigurationToken>", true)),
            "Sender|ter:NotAuthorized|Sender not authorized");
  EXPECT_EQ(FaultOf(Call("GetDot1XConfigurations", "", true)), "");
  EXPECT_TRUE(store_->GetDot1XIds().empty());
}

}  // namespace
}  // namespace tavik::vorlan::imp
