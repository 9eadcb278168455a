// The certificate store's start: its tables rebuilt from the settings server
// and the store directory, the HTTPS configuration the simulated network
// daemon reports (the texts it receives, byte for byte), the private keys it
// adopts, and the HTTPS path it hands out. Runs in scripts/isolate: the
// settings server on its fixed socket, the simulated providers on a private
// bus.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "SettingsServerProcess.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using Impl = CertificatesImp::Impl;

constexpr const char* kGet =
    R"(Get {"settings":["[Webserver/HTTPS]Enabled","[Webserver/HTTPS]Certificate","[Webserver/HTTPS]Authority"]})";
constexpr const char* kOff =
    R"(Set {"[Webserver/HTTPS]Enabled":false,"[Webserver/HTTP]Enabled":true,"[Webserver/HTTPS]Certificate":null,"[Webserver/HTTPS]Authority":null})";

std::string On(const std::string& certificate, const std::string& authority) {
  return R"(Set {"[Webserver/HTTPS]Enabled":true,"[Webserver/HTTPS]Certificate":")" + certificate +
         R"(","[Webserver/HTTPS]Authority":)" +
         (authority.empty() ? std::string("null") : "\"" + authority + "\"") + "}";
}

std::string Answer(bool enabled, const std::string& certificate, const std::string& authority) {
  nlohmann::json answer = {{"success", true}, {"[Webserver/HTTPS]Enabled", enabled}};
  answer["[Webserver/HTTPS]Certificate"] =
      certificate.empty() ? nlohmann::json(nullptr) : nlohmann::json(certificate);
  answer["[Webserver/HTTPS]Authority"] =
      authority.empty() ? nlohmann::json(nullptr) : nlohmann::json(authority);
  return answer.dump();
}

template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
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

// A root and a leaf it signed, made by openssl once per test program; the
// leaf's own key beside it, and a key of no certificate.
struct Chain {
  explicit Chain(const TempDir& dir) {
    auto key = [&](const std::string& name) {
      Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
               dir / (name + ".key")});
      return dir / (name + ".key");
    };
    root = dir / "root.pem";
    leaf = dir / "leaf.pem";
    leaf_key = key("leaf");
    loose_key = key("loose");
    Openssl({"req", "-x509", "-new", "-key", key("root"), "-subj", "/CN=Root", "-days", "30",
             "-out", root});
    Openssl({"req", "-new", "-key", leaf_key, "-subj", "/CN=cam", "-out", dir / "l.csr"});
    Openssl({"x509", "-req", "-in", dir / "l.csr", "-CA", root, "-CAkey", dir / "root.key",
             "-set_serial", "3", "-days", "30", "-out", leaf});
    leaf_with_key = ReadFile(leaf_key) + ReadFile(leaf);
    stranger = dir / "stranger.pem";
    Openssl({"req", "-x509", "-new", "-key", loose_key, "-subj", "/CN=Stranger", "-days", "30",
             "-out", stranger});
  }
  std::string root, leaf, leaf_key, loose_key, leaf_with_key, stranger;
};

// The store's messages of warning level and above while it lives.
class StoreLog {
 public:
  StoreLog() {
    core::Logger::GetLogger("CertificatesImp")->SetLevel(core::Logger::kWarning);
    core::Logger::AddAppender(&log_, false);
  }
  ~StoreLog() { core::Logger::RemoveAppender(&log_); }
  // Whether a message holds the text.
  bool Has(const std::string& text) const {
    for (int i = 0; i < log_.GetMessageCount(); ++i) {
      if (log_.GetMessage(i).find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  core::MemoryAppender log_;
};

class StartupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    providers_ = new SimulatedProviders("{}", "", true);
    peer_dir_ = new TempDir;
    chain_ = new Chain(*peer_dir_);
  }
  static void TearDownTestSuite() {
    delete chain_;
    delete peer_dir_;
    delete providers_;
  }
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    Begin();
  }
  // The settings server, the environment and the answers of the simulated
  // daemon, from an empty store directory and empty settings.
  void Begin() {
    server_ = std::make_unique<tavik::testing::SettingsServerProcess>(TAVIK_SETTINGS_SERVER_PROGRAM,
                                                                      *dir_ / "settings");
    ASSERT_TRUE(server_->Start());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kSingleThreaded);
    env_ = std::make_unique<VorlanEnv>(client_.get());
    bus_ = &MsgBusImp::GetMsgBus(env_.get());
    SimulatedProviders::SetGetAnswer(bus_, Answer(false, "", ""));
    SimulatedProviders::SetAnswer(bus_, R"({"success":true})");
    SimulatedProviders::FailMethod(bus_, "Get", "");
    SimulatedProviders::ClearCalls(bus_);
    std::filesystem::create_directories(Store());
  }
  void TearDown() override {
    impl_.reset();
    env_.reset();
    client_.reset();
    server_.reset();
  }
  // Everything of the last case gone, in the same directory.
  void Fresh() {
    TearDown();
    std::filesystem::remove_all(Store());
    std::filesystem::remove_all(*dir_ / "settings");
    Begin();
  }

  std::string Store() const { return *dir_ / "store"; }
  void Settings(const std::string& text) {
    core::IniFile ini;
    ini.LoadFromString(text);
    client_->MergeSettings(ini);
  }
  void Converted() {
    Settings("[Networking/Certificates]\nCertsDirectory = " + Store() + "\nFirmwareVersion = 1\n");
  }
  void NotConverted() { Settings("[Networking/Certificates]\nCertsDirectory = " + Store() + "\n"); }
  std::string Setting(const std::string& locator) const { return client_->GetValue(locator); }
  std::set<std::string> Groups(const std::string& pattern) const {
    core::IniFile ini;
    client_->GetSettings(pattern, ini);
    std::set<std::string> names;
    for (const auto& [name, values] : ini)
      names.insert(name);
    return names;
  }
  // A file of the store directory.
  std::string Lay(const std::string& name, const std::string& content) {
    const std::string path = Store() + "/" + name;
    WriteFile(path, content);
    return path;
  }
  void Start() { impl_ = std::make_unique<Impl>(env_.get(), VORLAN_KEYGEN_PROGRAM); }
  // The texts the simulated daemon received ("Get {...}", "Set {...}").
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const std::string& call : SimulatedProviders::CallTexts(bus_)) {
      const auto space = call.find(' ');
      const std::string member = call.substr(0, space);
      if (member != "Get" && member != "Set")
        continue;
      out.push_back(member + " " +
                    nlohmann::json::parse(call.substr(space + 1))[0].get<std::string>());
    }
    return out;
  }
  std::set<std::string> CertificateIds() {
    StoreGuard cert(impl_->_certLock, "test", __LINE__);
    std::set<std::string> ids;
    for (const auto& [id, info] : impl_->_certificates)
      ids.insert(id);
    return ids;
  }
  std::map<std::string, std::vector<std::string>> Paths() {
    std::map<std::string, std::vector<std::string>> paths;
    for (const std::string& id : impl_->GetPathIds())
      paths[id] = impl_->GetPath(id);
    return paths;
  }
  CertificateUtil::KeyState StateOf(const std::string& id) {
    StoreGuard key(impl_->_keyLock, "test", __LINE__);
    const auto found = impl_->_keys.find(id);
    return found == impl_->_keys.end() ? CertificateUtil::Corrupt : found->second->_state;
  }

  static inline SimulatedProviders* providers_ = nullptr;
  static inline TempDir* peer_dir_ = nullptr;
  static inline Chain* chain_ = nullptr;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<tavik::testing::SettingsServerProcess> server_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
  std::unique_ptr<Impl> impl_;
};

TEST_F(StartupTest, WithoutAnySettings) {
  SimulatedProviders::SetGetAnswer(bus_, Answer(true, "/nowhere.pem", ""));
  Start();
  EXPECT_EQ(impl_->_certsDirectory, "/var/ssl/vorlan");
  EXPECT_TRUE(impl_->_keys.empty() && impl_->_certificates.empty() && impl_->_paths.empty());
  // Nothing in the store fits the daemon's certificate: HTTPS goes off.
  EXPECT_EQ(Received(), (std::vector<std::string>{kGet, kOff}));
  EXPECT_EQ(Setting("[Networking/Certificates]FirmwareVersion"), "1");
  EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), "");
  EXPECT_EQ(impl_->_tlsPathId, "");
}

TEST_F(StartupTest, KeysOfTheLastRun) {
  Converted();
  Lay("kept.key", ReadFile(chain_->loose_key));
  Lay("broken.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  Settings(
      "[Networking/Keys#queued]\nGenerating = true\n"
      "[Networking/Keys#dsa]\nGenerating = true\nLength = 512\nIsRSA = false\nName = d\n"
      "[Networking/Keys#kept]\nGenerating = false\nName = my key\n"
      "[Networking/Keys#missing]\nGenerating = false\n"
      "[Networking/Keys#broken]\nGenerating = false\n");
  Start();
  EXPECT_EQ(StateOf("kept"), CertificateUtil::Ok);
  EXPECT_EQ(impl_->GetKeyAlias("kept"), "my key");
  EXPECT_TRUE(impl_->HasPrivateKey("kept"));
  for (const char* id : {"missing", "broken"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(impl_->KeyStatus(id), CertificateUtil::Corrupt);
    EXPECT_FALSE(std::filesystem::exists(Store() + "/" + id + ".key"));
  }
  // Generations a restart interrupted run again with their stored length
  // and type (1024-bit RSA when none is stored), without their alias.
  EXPECT_EQ(impl_->GetKeyAlias("dsa"), "");
  ASSERT_TRUE(WaitUntil([&] {
    return StateOf("queued") == CertificateUtil::Ok && StateOf("dsa") == CertificateUtil::Ok;
  }));
  StoreGuard key(impl_->_keyLock, "test", __LINE__);
  EXPECT_EQ(impl_->_keys["queued"]->_length, 1024u);
  EXPECT_EQ(EVP_PKEY_get_base_id(impl_->_keys["queued"]->_pkey), EVP_PKEY_RSA);
  EXPECT_EQ(impl_->_keys["dsa"]->_length, 512u);
  EXPECT_EQ(EVP_PKEY_get_base_id(impl_->_keys["dsa"]->_pkey), EVP_PKEY_DSA);
}

TEST_F(StartupTest, CertificateIdsOfAStoreThatPredatesPaths) {
  const std::string file = Lay("c.pem", ReadFile(chain_->root));
  std::string groups;
  for (const char* id : {"#x", "1abc", "_1abc", "a b", "c_", "c~"})
    groups += std::string("[Networking/Certificates#") + id + "]\nCertFile = " + file + "\n";
  groups += "[Networking/Certificates#nofile]\nEnabled = true\n";
  groups += "[Networking/Certificates#gone]\nCertFile = " + Store() + "/gone.pem\n";
  // Renamed, then found invalid: neither name stays.
  groups += "[Networking/Certificates#9gone]\nCertFile = " + Store() + "/gone.pem\n";
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "converted" : "not converted");
    Fresh();
    Lay("c.pem", ReadFile(chain_->root));
    converted ? Converted() : NotConverted();
    Settings(groups);
    StoreLog log;
    Start();
    EXPECT_EQ(log.Has(R"(Init: Replacing non-conformant certificate ID "1abc" with "_1abc_")"),
              !converted);
    EXPECT_EQ(log.Has(R"(Init: Replacing non-conformant certificate ID "c~" with "c__")"),
              !converted);
    EXPECT_TRUE(log.Has(R"(Init: Removing invalid certificate ID "nofile")"));
    // Group names sort "#x" < "1abc" < "_1abc" < "a b" < "c_" < "c~": the new
    // name of 1abc is a later group's, that of c~ a loaded certificate's.
    const std::set<std::string> expected =
        converted ? std::set<std::string>{"#x", "1abc", "_1abc", "a b", "c_", "c~"}
                  : std::set<std::string>{"_x", "_1abc_", "_1abc", "a_b", "c_", "c__"};
    EXPECT_EQ(CertificateIds(), expected);
    std::set<std::string> stored;
    for (const std::string& id : expected) {
      stored.insert("Networking/Certificates#" + id);
      EXPECT_EQ(Setting("[Networking/Certificates#" + id + "]CertFile"), file) << id;
    }
    EXPECT_EQ(Groups("Networking/Certificates#*"), stored);
  }
}

TEST_F(StartupTest, PathGroups) {
  Converted();
  const std::string leaf = Lay("leaf.pem", chain_->leaf_with_key);
  const std::string root = Lay("root.pem", ReadFile(chain_->root));
  Settings("[Networking/Certificates#leaf]\nCertFile = " + leaf +
           "\n[Networking/Certificates#root]\nCertFile = " + root +
           "\n"
           "[Networking/Paths#empty]\nPath =\n"
           "[Networking/Paths#slot]\nPath = :root\nName = no own\n"
           "[Networking/Paths#bad]\nPath = leaf:nothere\n"
           "[Networking/Paths#good]\nPath = leaf:root\n");
  // The empty path's group holds a key besides its empty "Path".
  Settings("[Networking/Paths#empty]\nName = nothing\n");
  StoreLog log;
  Start();
  EXPECT_TRUE(log.Has(R"(Init: Removing empty path ID "Networking/Paths#empty")"));
  EXPECT_TRUE(log.Has(R"(Init: Removing invalid path ID "Networking/Paths#bad")"));
  EXPECT_EQ(Paths(), (std::map<std::string, std::vector<std::string>>{{"slot", {"", "root"}},
                                                                      {"good", {"leaf", "root"}}}));
  EXPECT_EQ(impl_->GetPathAlias("slot"), "no own");
  EXPECT_EQ(Groups("Networking/Paths#*"),
            (std::set<std::string>{"Networking/Paths#good", "Networking/Paths#slot"}));
}

TEST_F(StartupTest, PathsCheckedAgainstConfiguredFiles) {
  Converted();
  const std::string leaf = Lay("leaf.pem", chain_->leaf_with_key);
  const std::string root = Lay("root.pem", ReadFile(chain_->root));
  Settings("[Networking/Certificates#leaf]\nCertFile = " + leaf +
           "\n[Networking/Certificates#root]\nCertFile = " + root + "\n");
  Start();
  {
    StoreGuard path(impl_->_pathLock, "test", __LINE__);
    StoreGuard cert(impl_->_certLock, "test", __LINE__);
    auto info = [&](const char* id) { return impl_->_certificates[id]; };
    impl_->_paths["one"] = PathInfo("", {info("leaf")});
    impl_->_paths["two"] = PathInfo("", {info("leaf"), info("root")});
    impl_->_paths["three"] = PathInfo("", {info("leaf"), info("root"), info("root")});
    impl_->_paths["slot"] = PathInfo("", {nullptr, info("root")});
    impl_->_paths["none"] = PathInfo("", {});
  }
  const std::string bundle = Store() + "/three.crt";
  const struct {
    const char* path;
    std::string certificate, authority;
    bool fits;
  } kCases[] = {
      {"", "", "", true},           {"one", leaf, "/any/other.pem", true},
      {"one", root, "", false},     {"two", leaf, root, true},
      {"two", leaf, "", false},     {"three", leaf, bundle, true},
      {"three", leaf, root, false}, {"slot", "/whatever.pem", root, true},
      {"none", leaf, "", false},    {"unknown", leaf, "", false},
  };
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.certificate + " " + c.authority);
    StoreGuard path(impl_->_pathLock, "test", __LINE__);
    EXPECT_EQ(impl_->CheckPath("HTTPS", c.path, c.certificate, c.authority), c.fits);
  }
  core::Logger::RemoveAppender(&log);
  std::vector<std::string> errors;
  for (int i = 0; i < log.GetMessageCount(); ++i) {
    if (log.GetMessage(i).find("Init: HTTPS") != std::string::npos)
      errors.push_back(log.GetMessage(i));
  }
  const std::vector<std::string> wanted{
      R"(Init: HTTPS has path ID "one" pointing to wrong cert file; disabling)",
      R"(Init: HTTPS has path ID "two" pointing to wrong CA file; disabling)",
      R"(Init: HTTPS has path ID "three" pointing to wrong CA file; disabling)",
      R"(Init: HTTPS has empty path ID "none"; disabling)",
      R"(Init: HTTPS has invalid path ID "unknown"; disabling)",
  };
  ASSERT_EQ(errors.size(), wanted.size()) << ::testing::PrintToString(errors);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    EXPECT_NE(errors[i].find(wanted[i]), std::string::npos) << errors[i];
}

TEST_F(StartupTest, TheDaemonsHttpsConfigurationDecides) {
  const std::string leaf_file = Store() + "/leaf.pem";
  const struct {
    const char* what;
    std::string get_answer;
    const char* set_answer;
    bool get_fails;
    bool sends_path;  // else the switch-off text
    bool assigned;
  } kCases[] = {
      {"the path's files", Answer(true, leaf_file, ""), R"({"success":true})", false, true, true},
      {"HTTPS off", Answer(false, leaf_file, ""), R"({"success":true})", false, false, false},
      {"no certificate", Answer(true, "", ""), R"({"success":true})", false, false, false},
      {"another certificate", Answer(true, Store() + "/x.pem", ""), R"({"success":true})", false,
       false, false},
      {"no Enabled member", R"({"[Webserver/HTTPS]Certificate":")" + leaf_file + "\"}",
       R"({"success":true})", false, false, false},
      {"Enabled not a boolean", R"({"[Webserver/HTTPS]Enabled":1})", R"({"success":true})", false,
       false, false},
      {"unreadable", "not json", R"({"success":true})", false, false, false},
      {"Get fails", "", R"({"success":true})", true, false, false},
      {"Set refused", Answer(true, leaf_file, ""), R"({"success":false})", false, true, false},
      {"Set unreadable", Answer(true, leaf_file, ""), "{", false, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Converted();
    Lay("leaf.pem", chain_->leaf_with_key);
    Settings(
        "[Networking/Certificates]\nTLSPath = web\n[Networking/Certificates#leaf]\nCertFile = " +
        leaf_file + "\n[Networking/Paths#web]\nPath = leaf\n");
    SimulatedProviders::SetGetAnswer(bus_, c.get_answer);
    SimulatedProviders::SetAnswer(bus_, c.set_answer);
    if (c.get_fails)
      SimulatedProviders::FailMethod(bus_, "Get", "com.vantrel.Error.Failed");
    StoreLog log;
    Start();
    if (std::string(c.what) == "no certificate") {
      EXPECT_TRUE(log.Has("Init: no HTTPS certificate; disabling HTTPS"));
    }
    if (std::string(c.what) == "no Enabled member") {
      EXPECT_TRUE(
          log.Has("Init: Object member not found: [Webserver/HTTPS]Enabled; disabling HTTPS"));
    }
    if (std::string(c.what) == "Enabled not a boolean") {
      EXPECT_TRUE(log.Has("Init: Bad cast; disabling HTTPS"));
    }
    EXPECT_EQ(Received(),
              (std::vector<std::string>{kGet, c.sends_path ? On(leaf_file, "") : kOff}));
    EXPECT_EQ(impl_->_tlsPathId, c.assigned ? "web" : "");
    EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), c.assigned ? "web" : "");
    // The path itself stays in the store.
    EXPECT_EQ(impl_->GetPath("web"), std::vector<std::string>{"leaf"});
  }
}

TEST_F(StartupTest, AStoreThatPredatesPathsGetsThemFromTheConfiguredFiles) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "HTTPS on" : "HTTPS off");
    Fresh();
    NotConverted();
    const std::string leaf = Lay("leaf.pem", chain_->leaf_with_key);
    const std::string root = Lay("root.pem", ReadFile(chain_->root));
    Settings("[Networking/Certificates#root]\nCertFile = " + root +
             "\n[Networking/Certificates#leaf]\nCertFile = " + leaf + "\nEnabled = true\n");
    SimulatedProviders::SetGetAnswer(bus_, Answer(enabled, leaf, root));
    Start();
    const auto paths = Paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.begin()->second, (std::vector<std::string>{"leaf", "root"}));
    EXPECT_EQ(Received(), (std::vector<std::string>{kGet, enabled ? On(leaf, root) : kOff}));
    EXPECT_EQ(impl_->_tlsPathId, enabled ? paths.begin()->first : "");
    EXPECT_EQ(Setting("[Networking/Certificates]FirmwareVersion"), "1");
    // The leaf's file held its key: the record that start made has it.
    EXPECT_TRUE(impl_->IsValidForTls("leaf"));
  }
}

// An old store whose configured authority did not sign its certificate: no
// path comes of it, HTTPS goes off, and the store starts all the same.
TEST_F(StartupTest, AnOldChainThatDoesNotVerifyTurnsHttpsOff) {
  NotConverted();
  const std::string leaf = Lay("leaf.pem", chain_->leaf_with_key);
  const std::string stranger = Lay("stranger.pem", ReadFile(chain_->stranger));
  Settings("[Networking/Certificates#leaf]\nCertFile = " + leaf +
           "\n[Networking/Certificates#stranger]\nCertFile = " + stranger + "\n");
  SimulatedProviders::SetGetAnswer(bus_, Answer(true, leaf, stranger));
  Start();
  EXPECT_TRUE(Paths().empty());
  EXPECT_EQ(Received(), (std::vector<std::string>{kGet, kOff}));
  EXPECT_EQ(CertificateIds(), (std::set<std::string>{"leaf", "stranger"}));
  EXPECT_EQ(Setting("[Networking/Certificates]FirmwareVersion"), "1");
}

TEST_F(StartupTest, PrivateKeysFoundInTheDirectory) {
  Converted();
  const std::string foreign = Lay("foreign.key", ReadFile(chain_->loose_key));
  // A certificate file with its key and no settings group.
  const std::string orphan = Lay("orphan.pem", chain_->leaf_with_key);
  const std::string short_name = Lay("ab", ReadFile(chain_->loose_key));
  // A public-only record whose private key lies in another file.
  Lay("pub.key", Openssl({"pkey", "-in", chain_->leaf_key, "-pubout"}));
  Settings("[Networking/Keys#pub]\nGenerating = false\n");
  Start();
  // The public-only record gains its private key; its own file has it.
  EXPECT_TRUE(impl_->HasPrivateKey("pub"));
  EXPECT_EQ(Openssl({"rsa", "-noout", "-modulus", "-in", Store() + "/pub.key"}),
            Openssl({"rsa", "-noout", "-modulus", "-in", chain_->leaf_key}));
  // A loose private key becomes a record named after its file.
  EXPECT_TRUE(impl_->HasPrivateKey("foreign"));
  EXPECT_EQ(Setting("[Networking/Keys#foreign]Generating"), "false");
  EXPECT_EQ(Openssl({"rsa", "-noout", "-modulus", "-in", foreign}),
            Openssl({"rsa", "-noout", "-modulus", "-in", chain_->loose_key}));
  // Files of other kinds are read, never rewritten.
  EXPECT_EQ(ReadFile(orphan), chain_->leaf_with_key);
  EXPECT_EQ(ReadFile(short_name), ReadFile(chain_->loose_key));
  EXPECT_EQ(CodeOf([&] { impl_->KeyStatus("orphan"); }), 22);  // its key is pub's
  const std::set<std::string> keys{"foreign", "pub"};
  std::set<std::string> ids;
  for (const auto& key : impl_->GetKeys())
    ids.insert(key.keyId);
  EXPECT_EQ(ids, keys);
}

TEST_F(StartupTest, AnOrphanCertificateFileKeepsItsCertificate) {
  Converted();
  const std::string orphan = Lay("orphan.pem", chain_->leaf_with_key);
  Start();
  // Its key goes to the new record's own key file.
  EXPECT_TRUE(impl_->HasPrivateKey("orphan"));
  EXPECT_EQ(ReadFile(orphan), chain_->leaf_with_key);
  EXPECT_EQ(Openssl({"rsa", "-noout", "-modulus", "-in", Store() + "/orphan.key"}),
            Openssl({"rsa", "-noout", "-modulus", "-in", chain_->leaf_key}));
  EXPECT_EQ(Setting("[Networking/Keys#orphan]Generating"), "false");
}

TEST_F(StartupTest, LegacyPathAndAssignments) {
  Converted();
  const std::string leaf = Lay("leaf.pem", chain_->leaf_with_key);
  const std::string root = Lay("root.pem", ReadFile(chain_->root));
  Settings("[Networking/Certificates#root]\nCertFile = " + root +
           "\nEnabled = true\n[Networking/Certificates#leaf]\nCertFile = " + leaf + "\n");
  Start();
  // No enabled certificate with a private key: no path.
  EXPECT_EQ(impl_->GetLegacyPathId(), "");
  EXPECT_TRUE(Paths().empty());
  impl_->SetEnabled("leaf", true);
  const std::string legacy = impl_->GetLegacyPathId();
  EXPECT_EQ(impl_->GetPath(legacy), (std::vector<std::string>{"leaf", "root"}));
  EXPECT_EQ(impl_->_tlsPathId, "");
  EXPECT_EQ(impl_->GetLegacyPathId(), legacy);  // the same path again
  EXPECT_EQ(Paths().size(), 1u);

  SimulatedProviders::ClearCalls(bus_);
  EXPECT_TRUE(impl_->SetTls(legacy));
  EXPECT_EQ(impl_->_tlsPathId, legacy);
  EXPECT_EQ(impl_->GetLegacyPathId(), legacy);
  // A path without its own certificate cannot serve: HTTPS goes off.
  const std::string slot = impl_->AddPath("", {"", "root"}, false, false);
  EXPECT_FALSE(impl_->SetTls(slot));
  EXPECT_EQ(Setting("[Networking/Certificates]TLSPath"), "");
  EXPECT_FALSE(impl_->SetTls("nothere"));
  EXPECT_TRUE(impl_->SetTls(""));
  EXPECT_EQ(Received(), (std::vector<std::string>{On(leaf, root), kOff, kOff, kOff}));

  // Reloading keeps the paths and rebuilds the rest.
  impl_->Reinitialize();
  EXPECT_EQ(Paths().size(), 2u);
  EXPECT_TRUE(impl_->IsValidForTls("leaf"));
}

TEST_F(StartupTest, NamesWithQuotesStayInsideTheirJsonString) {
  Converted();
  std::filesystem::create_directories(Store() + "/a\",\"[Webserver/HTTP]Enabled\":false,\"x");
  const std::string odd = Store() + "/a\",\"[Webserver/HTTP]Enabled\":false,\"x/leaf.pem";
  WriteFile(odd, chain_->leaf_with_key);
  Settings("[Networking/Certificates#leaf]\nCertFile = " + odd + "\n");
  Start();
  SimulatedProviders::ClearCalls(bus_);
  const std::string path = impl_->AddPath("", {"leaf"}, false, false);
  EXPECT_TRUE(impl_->SetTls(path));
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 1u);
  const auto sent = nlohmann::json::parse(received[0].substr(4));
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent["[Webserver/HTTPS]Certificate"], odd);
}

// A configuration entered at the start is entered again by a reload.
TEST_F(StartupTest, AReloadKeepsThe8021XConfiguration) {
  Converted();
  Settings(
      "[Networking/eth0/dot1x]\nToken = wired\nProtocol = EAP-MD5\nUsername = u\n"
      "Password = p\n");
  Start();
  EXPECT_EQ(impl_->_dot1X.GetIds(), std::set<std::string>{"wired"});
  impl_->Reinitialize();
  EXPECT_EQ(impl_->_dot1X.GetIds(), std::set<std::string>{"wired"});
  EXPECT_EQ(Setting("[Networking/eth0/dot1x]Protocol"), "EAP-MD5");
}

TEST_F(StartupTest, An8021XConfigurationWhoseFilesAreGone) {
  Converted();
  Settings(
      "[Networking/eth0/dot1x]\nToken = wired\nProtocol = EAP-TLS\nClientCertFile = "
      "/gone/client.pem\nPathID = p\n");
  Start();
  // Cleared at the first start; the store starts.
  EXPECT_TRUE(impl_->_dot1X.GetIds().empty());
  EXPECT_EQ(Setting("[Networking/eth0/dot1x]Protocol"), "");
  EXPECT_NE(Setting("[Networking/eth0/dot1x/changed]when"), "");
}

}  // namespace
}  // namespace tavik::vorlan::imp
