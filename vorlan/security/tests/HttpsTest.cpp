// The store's HTTPS assignment for real: the network daemon netsetd on a
// private bus (sandboxed as in its own tests: recording stand-ins first on
// PATH, a veth eth0) writes lighttpd's port file and reloads lighttpd under
// lighttpd-angel; openssl s_client and curl are the clients. Runs in
// scripts/isolate with its own processes and /etc overlay, so that the
// daemon signals only this test's lighttpd-angel.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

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
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using tavik::testing::ChildProcess;
using Impl = CertificatesImp::Impl;

constexpr const char* kPortFile = "/tmp/.netsetd/lighttpd.conf";

template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A program with its output in a log file.
std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<std::string> all{"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1", "sh",
                               log};
  all.insert(all.end(), argv.begin(), argv.end());
  return std::make_unique<ChildProcess>(all);
}

// The TLS handshake on port 443 as openssl sees it with `ca` as its trust.
ProgramResult Handshake(const std::string& ca, bool weak_keys = false) {
  std::vector<std::string> argv{
      "openssl",   "s_client", "-connect", "127.0.0.1:443", "-CAfile", ca, "-verify_return_error",
      "-showcerts"};
  if (weak_keys)
    argv.insert(argv.end(), {"-auth_level", "1"});
  return security_testing::Run(argv);
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    // The daemon's sandbox: its programs recorded, its boot variables empty,
    // an eth0 of its own.
    ASSERT_EQ(
        security_testing::Run({IpTool(), "link", "add", "eth0", "address", "00:11:22:33:44:55",
                               "type", "veth", "peer", "name", "eth0peer"})
            .status,
        0);
    std::filesystem::create_directories("/tmp/stubs");
    WriteFile("/tmp/stubs/fw_env", "");
    setenv("TAVIK_STUB_DIR", "/tmp/stubs", 1);
    const char* path = std::getenv("PATH");
    setenv("PATH",
           (std::string(TAVIK_SOURCE_DIR) + "/platform/stubs:" + (path ? path : "/usr/bin:/bin"))
               .c_str(),
           1);
    ASSERT_TRUE(server_.Start());
    bus_ = std::make_unique<tavik::testing::PrivateBusDaemon>();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
    std::filesystem::create_directories("/tmp/.netsetd");
    netsetd_ = Spawn({NETSETD_PROGRAM}, *dir_ / "netsetd.log");
    ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(kPortFile); }))
        << ReadFile(*dir_ / "netsetd.log");
    // The daemon serves once it answers on the bus.
    ChildProcess client({TAVIK_PYTHON,
                         std::string(TAVIK_SOURCE_DIR) + "/netsetd/tests/netsetd_bus_client.py",
                         "call", bus_->address(), "Get", R"({"settings":["[Settings]Apply"]})"});
    ASSERT_NE(client.ReadLine().find("\"success\":true"), std::string::npos);

    // The front web server: its ports and TLS sockets from the daemon's file;
    // 1024-bit keys are still served.
    std::filesystem::create_directories(*dir_ / "www");
    WriteFile(*dir_ / "www/index.html", "front\n");
    WriteFile(*dir_ / "lighttpd.conf",
              "server.modules = (\"mod_openssl\")\n"
              "server.document-root = \"" +
                  *dir_ / "www" + "\"\nserver.pid-file = \"" + *dir_ / "lighttpd.pid" +
                  "\"\nserver.errorlog = \"" + *dir_ / "lighttpd-error.log" +
                  "\"\nssl.openssl.ssl-conf-cmd = (\"CipherString\" => \"DEFAULT:@SECLEVEL=1\")\n"
                  "include \"" +
                  kPortFile + "\"\n");
    lighttpd_ = Spawn({"/usr/sbin/lighttpd-angel", "-D", "-f", *dir_ / "lighttpd.conf"},
                      *dir_ / "angel.log");
    ASSERT_TRUE(WaitUntil([] { return HttpAnswers(); })) << ReadFile(*dir_ / "angel.log");

    core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", Store());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kSingleThreaded);
    client_->MergeSettings(settings);
    env_ = std::make_unique<VorlanEnv>(client_.get());
    impl_ = std::make_unique<Impl>(env_.get(), VORLAN_KEYGEN_PROGRAM);
  }
  void TearDown() override {
    impl_.reset();
    env_.reset();
    client_.reset();
    lighttpd_.reset();
    netsetd_.reset();
    bus_.reset();
  }

  static std::string IpTool() {
    for (const char* tool : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
      if (access(tool, X_OK) == 0)
        return tool;
    }
    return "ip";
  }
  static bool HttpAnswers() {
    return security_testing::Run(
               {"curl", "-s", "-o", "/dev/null", "--max-time", "2", "http://127.0.0.1:80/"})
               .status == 0;
  }
  static bool HttpsAnswers() {
    return security_testing::Run(
               {"curl", "-sk", "-o", "/dev/null", "--max-time", "2", "https://127.0.0.1:443/"})
               .status == 0;
  }
  std::string Store() const { return *dir_ / "store"; }
  std::string Setting(const std::string& locator) const { return client_->GetValue(locator); }
  std::string Der(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"-outform", "DER", "-out", *dir_ / "out.der"});
    Openssl(all);
    return ReadFile(*dir_ / "out.der");
  }
  // The certificate lighttpd serves, as its subject line of s_client.
  std::string ServedSubject(const ProgramResult& handshake) {
    const auto at = handshake.out.find(" 0 s:");
    return at == std::string::npos
               ? ""
               : handshake.out.substr(at + 5, handshake.out.find('\n', at) - at - 5);
  }

  std::unique_ptr<TempDir> dir_;
  tavik::testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM,
                                                "/tmp/https-settings"};
  std::unique_ptr<tavik::testing::PrivateBusDaemon> bus_;
  std::unique_ptr<ChildProcess> netsetd_;
  std::unique_ptr<ChildProcess> lighttpd_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<Impl> impl_;
};

TEST_F(HttpsTest, APathOfUploadedCertificatesIsServedAndSwitchedOff) {
  // Root, intermediate and leaf made by openssl; the leaf with its key.
  const std::string peer = *dir_ / "peer";
  std::filesystem::create_directories(peer);
  auto key = [&](const std::string& name) {
    Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
             peer + "/" + name + ".key"});
    return peer + "/" + name + ".key";
  };
  WriteFile(peer + "/ext.cnf",
            "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
            "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
  const std::string root = peer + "/root.pem";
  Openssl({"req", "-x509", "-new", "-key", key("root"), "-subj", "/CN=Root", "-days", "30", "-out",
           root});
  Openssl({"req", "-new", "-key", key("inter"), "-subj", "/CN=Inter", "-out", peer + "/i.csr"});
  Openssl({"x509", "-req", "-in", peer + "/i.csr", "-CA", root, "-CAkey", peer + "/root.key",
           "-set_serial", "2", "-days", "30", "-extfile", peer + "/ext.cnf", "-extensions", "ca",
           "-out", peer + "/inter.pem"});
  Openssl({"req", "-new", "-key", key("leaf"), "-subj", "/CN=cam", "-out", peer + "/l.csr"});
  Openssl({"x509", "-req", "-in", peer + "/l.csr", "-CA", peer + "/inter.pem", "-CAkey",
           peer + "/inter.key", "-set_serial", "3", "-days", "30", "-extfile", peer + "/ext.cnf",
           "-extensions", "leaf", "-out", peer + "/leaf.pem"});
  const std::string leaf = impl_->LoadCertificate(
      "leaf", "", Der({"x509", "-in", peer + "/leaf.pem"}),
      Der({"pkcs8", "-topk8", "-nocrypt", "-in", peer + "/leaf.key"}), "", true);
  const std::string inter =
      impl_->LoadCertificate("inter", "", Der({"x509", "-in", peer + "/inter.pem"}), "", "", false);
  const std::string root_id =
      impl_->LoadCertificate("root", "", Der({"x509", "-in", root}), "", "", false);
  const std::string path = impl_->AddPath("", {leaf, inter, root_id}, false, true);

  ASSERT_TRUE(impl_->SetTls(path));
  ASSERT_TRUE(WaitUntil([] { return HttpsAnswers(); })) << ReadFile(kPortFile);
  const ProgramResult handshake = Handshake(root);
  EXPECT_NE(handshake.out.find("Verify return code: 0 (ok)"), std::string::npos)
      << handshake.out << handshake.err;
  EXPECT_EQ(ServedSubject(handshake), "CN = cam");
  EXPECT_NE(handshake.out.find(" 1 s:CN = Inter"), std::string::npos) << handshake.out;
  EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), path);
  // A client that trusts the root reaches the front over it.
  EXPECT_EQ(security_testing::Run({"curl", "-s", "--max-time", "5", "--cacert", root,
                                   "https://127.0.0.1:443/index.html"})
                .out,
            "front\n");

  // No path: HTTPS closes, HTTP answers.
  ASSERT_TRUE(impl_->SetTls(""));
  EXPECT_TRUE(WaitUntil([] { return !HttpsAnswers(); })) << ReadFile(kPortFile);
  // The old server closes its sockets before the new one opens them.
  EXPECT_TRUE(WaitUntil([] { return HttpAnswers(); }));
  EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), "");
}

TEST_F(HttpsTest, ASelfSignedStoreCertificateOf1024Bits) {
  std::string key;
  impl_->CreateKey("", true, 1024, true, key);
  X509_NAME* subject = CertificateUtil::CreateX509NameFromSubject("/C=US/CN=camera");
  const std::string id = impl_->CreateCertificate("", key, "", 3, subject, VorlanTime(1700000000L),
                                                  VorlanTime(1900000000L), 0, {}, false);
  X509_NAME_free(subject);
  const std::string path = impl_->AddPath("", {id}, false, true);
  ASSERT_TRUE(impl_->SetTls(path));
  ASSERT_TRUE(WaitUntil([] { return HttpsAnswers(); })) << ReadFile(kPortFile);
  const ProgramResult handshake = Handshake(impl_->GetFileName(id), true);
  EXPECT_NE(handshake.out.find("Verify return code: 0 (ok)"), std::string::npos)
      << handshake.out << handshake.err;
  EXPECT_EQ(ServedSubject(handshake), "C = US, CN = camera");
}

// The users of forwarded requests hold no permission; direct ones need none.
class NoPermissions : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return {}; }
};

// The same front with the store behind the advanced security service, its
// requests through the dispatcher as a client sends them.
class HttpsServiceTest : public HttpsTest {
 protected:
  void SetUp() override {
    HttpsTest::SetUp();
    impl_.reset();
    env_->AddImp(TypeInfo::Of<ProviderImp<interfaces::ISecurityProvider>>(),
                 new ProviderImp<interfaces::ISecurityProvider>(new NoPermissions()));
    store_ = new CertificatesImp(env_.get(), VORLAN_KEYGEN_PROGRAM);
    env_->AddImp(TypeInfo::Of<CertificatesImp>(), store_);
  }

  static std::string Call(const std::string& operation, const std::string& body) {
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:a="http://www.onvif.org/ver10/advancedsecurity/wsdl"><s:Body><a:)" +
        operation + ">" + body + "</a:" + operation + "></s:Body></s:Envelope>";
    const std::string out = vorlan::testing::ServeOne(
        vorlan::testing::HttpPost("/onvif/security_service", envelope), nullptr, nullptr);
    EXPECT_EQ(out.find(":Fault>"), std::string::npos) << operation << ": " << out;
    return out;
  }
  static std::string Value(const std::string& out, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(out, found, std::regex("<tas:" + name + ">([^<]*)</tas:" + name + ">")))
      return "";
    return found[1];
  }
  static std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
    return out;
  }
  static std::string Unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
      --size;
    out.resize(size);
    return out;
  }
  std::string Path(const std::vector<std::string>& certificates) {
    std::string ids;
    for (const std::string& id : certificates)
      ids += "<a:CertificateID>" + id + "</a:CertificateID>";
    return Value(
        Call("CreateCertificationPath", "<a:CertificateIDs>" + ids + "</a:CertificateIDs>"),
        "CertificationPathID");
  }

  CertificatesImp* store_ = nullptr;
};

TEST_F(HttpsServiceTest, ARequestSignedByAnOutsideAuthorityServesHttps) {
  const std::string key =
      Value(Call("CreateRSAKeyPair", "<a:KeyLength>2048</a:KeyLength>"), "KeyID");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Value(Call("GetKeyStatus", "<a:KeyID>" + key + "</a:KeyID>"), "KeyStatus") == "ok";
      },
      std::chrono::seconds(120)));
  // subjectAltName IP:127.0.0.1, and the challenge password "pw".
  const std::string san = Base64(std::string("\x30\x06\x87\x04\x7f\x00\x00\x01", 8));
  const std::string request = Unbase64(
      Value(Call("CreatePKCS10CSR",
                 "<a:Subject><a:Country>US</a:Country><a:CommonName>cam</a:CommonName></a:Subject>"
                 "<a:KeyID>" +
                     key +
                     "</a:KeyID><a:CSRAttribute><a:X509v3Extension><a:extnOID>2.5.29.17</a:extnOID>"
                     "<a:extnValue>" +
                     san +
                     "</a:extnValue></a:X509v3Extension></a:CSRAttribute><a:CSRAttribute>"
                     "<a:BasicRequestAttribute><a:OID>1.2.840.113549.1.9.7</a:OID><a:value>" +
                     Base64(std::string("\x0c\x02pw", 4)) +
                     "</a:value></a:BasicRequestAttribute></a:CSRAttribute>"),
            "PKCS10CSR"));
  const std::string peer = *dir_ / "peer";
  std::filesystem::create_directories(peer);
  WriteFile(peer + "/request.der", request);
  Openssl({"req", "-inform", "DER", "-in", peer + "/request.der", "-noout", "-verify"});
  Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
           peer + "/ca.key"});
  const std::string ca = peer + "/ca.pem";
  Openssl({"req", "-x509", "-new", "-key", peer + "/ca.key", "-subj", "/CN=Outside CA", "-days",
           "30", "-out", ca});
  Openssl({"x509", "-req", "-inform", "DER", "-in", peer + "/request.der", "-CA", ca, "-CAkey",
           peer + "/ca.key", "-set_serial", "7", "-days", "30", "-copy_extensions", "copy", "-out",
           peer + "/leaf.pem"});

  auto upload = [&](const std::string& pem, bool required) {
    const std::string out =
        Call("UploadCertificate", "<a:Certificate>" + Base64(Der({"x509", "-in", pem})) +
                                      "</a:Certificate><a:PrivateKeyRequired>" +
                                      (required ? "true" : "false") + "</a:PrivateKeyRequired>");
    return std::make_pair(Value(out, "CertificateID"), Value(out, "KeyID"));
  };
  const auto [leaf, leaf_key] = upload(peer + "/leaf.pem", true);
  EXPECT_EQ(leaf_key, key);
  const std::string authority = upload(ca, false).first;
  const std::string path = Path({leaf, authority});
  Call("AddServerCertificateAssignment",
       "<a:CertificationPathID>" + path + "</a:CertificationPathID>");
  ASSERT_TRUE(WaitUntil([] { return HttpsAnswers(); })) << ReadFile(kPortFile);
  const ProgramResult handshake = Handshake(ca);
  EXPECT_NE(handshake.out.find("Verify return code: 0 (ok)"), std::string::npos)
      << handshake.out << handshake.err;
  EXPECT_EQ(ServedSubject(handshake), "C = US, CN = cam");
  // The authority signed it (the front leaves a self-signed root out of the
  // chain it sends).
  EXPECT_NE(handshake.out.find(" i:CN = Outside CA\n"), std::string::npos) << handshake.out;

  // A self-signed path over the same key takes its place.
  const std::string self =
      Value(Call("CreateSelfSignedCertificate",
                 "<a:Subject><a:Country>US</a:Country><a:CommonName>self</a:CommonName></a:Subject>"
                 "<a:KeyID>" +
                     key + "</a:KeyID>"),
            "CertificateID");
  const std::string self_path = Path({self});
  Call("ReplaceServerCertificateAssignment",
       "<a:OldCertificationPathID>" + path +
           "</a:OldCertificationPathID><a:NewCertificationPathID>" + self_path +
           "</a:NewCertificationPathID>");
  const std::string self_file = store_->GetFileName(self);
  EXPECT_TRUE(WaitUntil([&] { return ServedSubject(Handshake(self_file)) == "C = US, CN = self"; }))
      << Handshake(self_file).out;

  // No path: HTTPS closes, HTTP answers.
  Call("RemoveServerCertificateAssignment",
       "<a:CertificationPathID>" + self_path + "</a:CertificationPathID>");
  EXPECT_TRUE(WaitUntil([] { return !HttpsAnswers(); })) << ReadFile(kPortFile);
  EXPECT_TRUE(WaitUntil([] { return HttpAnswers(); }));
  EXPECT_EQ(Value(Call("GetAssignedServerCertificates", ""), "CertificationPathID"), "");
}

// The device service's client certificate mode is the front's HTTPS switch:
// a certificate made and enabled through the device service becomes the one
// the front serves.
TEST_F(HttpsServiceTest, TheClientCertificateModeSwitchesHttps) {
  auto device = [](const std::string& operation, const std::string& body) {
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:d="http://www.onvif.org/ver10/device/wsdl")"
        R"( xmlns:t="http://www.onvif.org/ver10/schema"><s:Body><d:)" +
        operation + ">" + body + "</d:" + operation + "></s:Body></s:Envelope>";
    return vorlan::testing::ServeOne(vorlan::testing::HttpPost("/onvif/device_service", envelope),
                                     nullptr, nullptr);
  };
  auto mode = [&](bool enabled) {
    return device("SetClientCertificateMode",
                  std::string("<d:Enabled>") + (enabled ? "true" : "false") + "</d:Enabled>");
  };
  auto status = [&](const std::string& id, bool enabled) {
    return device("SetCertificatesStatus",
                  "<d:CertificateStatus><t:CertificateID>" + id + "</t:CertificateID><t:Status>" +
                      (enabled ? "true" : "false") + "</t:Status></d:CertificateStatus>");
  };
  const std::string made = device("CreateCertificate",
                                  "<d:CertificateID>front</d:CertificateID>"
                                  "<d:Subject>C=US, CN=device</d:Subject>");
  ASSERT_NE(made.find("<tt:CertificateID>front</tt:CertificateID>"), std::string::npos) << made;
  ASSERT_EQ(status("front", true).find(":Fault>"), std::string::npos);
  EXPECT_NE(device("GetClientCertificateMode", "").find("<Device:Enabled>false</Device:Enabled>"),
            std::string::npos);

  const std::string on = mode(true);
  ASSERT_EQ(on.find(":Fault>"), std::string::npos) << on;
  ASSERT_TRUE(WaitUntil([] { return HttpsAnswers(); })) << ReadFile(kPortFile);
  const ProgramResult handshake = Handshake(store_->GetFileName("front"), true);
  EXPECT_NE(handshake.out.find("Verify return code: 0 (ok)"), std::string::npos)
      << handshake.out << handshake.err;
  EXPECT_EQ(ServedSubject(handshake), "C = US, CN = device");
  EXPECT_NE(device("GetClientCertificateMode", "").find("<Device:Enabled>true</Device:Enabled>"),
            std::string::npos);

  ASSERT_EQ(mode(false).find(":Fault>"), std::string::npos);
  EXPECT_TRUE(WaitUntil([] { return !HttpsAnswers(); })) << ReadFile(kPortFile);
  EXPECT_TRUE(WaitUntil([] { return HttpAnswers(); }));

  // Without an enabled certificate there is nothing to serve.
  ASSERT_EQ(status("front", false).find(":Fault>"), std::string::npos);
  const std::string refused = mode(true);
  EXPECT_NE(refused.find("<SOAP-ENV:Value>ter:ClientAuth</SOAP-ENV:Value>"), std::string::npos)
      << refused;
  EXPECT_FALSE(HttpsAnswers());
}

}  // namespace
}  // namespace tavik::vorlan::imp
