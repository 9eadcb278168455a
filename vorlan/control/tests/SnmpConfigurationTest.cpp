// The SnmpConfiguration service through the runtime's serve steps and the
// dispatcher with hand-written envelopes, against the real settings server
// (inside scripts/isolate, so /tmp and its socket are private). Every case
// looks at the groups the server holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestBus.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

constexpr const char* kUsers = "Networking/Snmp/V3/UserV3#";
constexpr const char* kV2Receivers = "Networking/Snmp/V2c/ReceiverV2c#";
constexpr const char* kV3Receivers = "Networking/Snmp/V3/ReceiverV3#";
constexpr const char* kGuidA = "{0a0a0a0a-1111-2222-3333-444444444444}";
constexpr const char* kGuidB = "{0b0b0b0b-1111-2222-3333-444444444444}";
constexpr const char* kGuidC = "{0c0c0c0c-1111-2222-3333-444444444444}";
const std::regex kCanonical("\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}");

class CapturingAppender : public core::ILogAppender {
 public:
  void AppendV(core::Logger::LogLevel, const char*, const char* logger, const char* format,
               va_list args) const override {
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, format, args);
    text += std::string(logger ? logger : "") + ": " + buf + "\n";
  }
  mutable std::string text;
};

class SnmpConfigurationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = "/tmp/snmp-configuration";
    std::filesystem::create_directories(dir + "/defaults");
    // The shipped default communities, as the camera has them.
    std::filesystem::copy_file(
        std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/snmp-configuration.ini",
        dir + "/defaults/snmp-configuration.ini",
        std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kSingleThreaded);
    env_ = new VorlanEnv(client_);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    delete client_;
    delete server_;
  }
  void SetUp() override { Clear(); }

  // Erases every SNMP group.
  static void Clear() {
    client_->OverwriteSettings(settings::GroupNameCollection{"Networking/Snmp*"}, core::IniFile());
  }
  static void Load(const std::string& ini_text) {
    core::IniFile ini;
    ini.LoadFromString(ini_text);
    client_->MergeSettings(ini);
  }
  // What the server holds of the SNMP groups, as INI text.
  static std::string Stored() {
    core::IniFile ini;
    client_->GetSettings(settings::GroupNameCollection{"Networking/Snmp*"}, ini);
    return ini.SaveToString();
  }
  static std::string Group(const std::string& name) {
    core::IniFile ini;
    client_->GetSettings(name, ini);
    std::ostringstream out;
    ini.SaveGroupToStream(out, name);
    return out.str();
  }

  // The reply to one operation; `body` is what the operation element holds.
  static std::string Call(const std::string& operation, const std::string& body) {
    const std::string envelope =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:sc=\"urn:schemas-vantrel-com:service:SnmpConfiguration:1\"><s:Body><sc:" +
        operation + ">" + body + "</sc:" + operation + "></s:Body></s:Envelope>";
    return testing::ServeOne(testing::HttpPost("/control/SnmpConfiguration-1", envelope), nullptr,
                             nullptr);
  }
  // The fault's reason, or "" for an answer.
  static std::string Fault(const std::string& reply) {
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("<faultstring>([^<]*)</faultstring>")))
      return m[1];
    return "";
  }
  // The text of the first element `tag` of the reply.
  static std::string Text(const std::string& reply, const std::string& tag) {
    std::smatch m;
    if (std::regex_search(reply, m, std::regex("<" + tag + "(?:/>|>([^<]*)</" + tag + ">)")))
      return m[1];
    return "(none)";
  }
  static std::vector<std::string> Guids(const std::string& reply) {
    std::vector<std::string> guids;
    const std::regex guid("<guid>([^<]*)</guid>");
    for (std::sregex_iterator it(reply.begin(), reply.end(), guid), end; it != end; ++it)
      guids.push_back((*it)[1]);
    return guids;
  }

  static std::string Auth(const char* username, const char* auth_type, const char* auth_value,
                          const char* priv_type, const char* priv_value) {
    auto password = [](const char* tag, const char* type, const char* value) {
      std::string s = std::string("<") + tag + ">";
      if (value)
        s += std::string("<value>") + value + "</value>";
      if (type)
        s += std::string("<type>") + type + "</type>";
      return s + "</" + tag + ">";
    };
    std::string s = "<auth>";
    if (username)
      s += std::string("<username>") + username + "</username>";
    return s + password("authentication", auth_type, auth_value) +
           password("privacy", priv_type, priv_value) + "</auth>";
  }

  static inline ChildProcess* server_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline CapturingAppender log_;
};

const std::string kPw7 = "abcdefg";
const std::string kPw8 = "abcdefgh";
const std::string kPw64(64, 'p');
const std::string kPw65(65, 'p');

TEST_F(SnmpConfigurationTest, V2ConfigurationCompletesAndChecks) {
  const std::string c32(32, 'c'), c33(33, 'c');
  const struct {
    const char* name;
    std::string stored;  // INI text loaded before the call
    std::string operation;
    std::string body;
    std::string fault;
    std::string after;   // the group "Networking/Snmp/V2c" afterwards
    std::string answer;  // "enabled read write" of a Get
  } kCases[] = {
      {"first get stores the defaults", "", "GetV2Configuration", "", "",
       "[Networking/Snmp/V2c]\nEnabled = false\nReadCommunityString = public\n"
       "WriteCommunityString = private\n\n",
       "false public private"},
      {"TRUE rewritten",
       "[Networking/Snmp/V2c]\nEnabled = TRUE\nReadCommunityString = r\n"
       "WriteCommunityString = w\n",
       "GetV2Configuration", "", "",
       "[Networking/Snmp/V2c]\nEnabled = false\nReadCommunityString = r\n"
       "WriteCommunityString = w\n\n",
       "false r w"},
      {"1 rewritten, empty write completed",
       "[Networking/Snmp/V2c]\nEnabled = 1\n"
       "ReadCommunityString = r\nWriteCommunityString = \n",
       "GetV2Configuration", "", "",
       "[Networking/Snmp/V2c]\nEnabled = false\nReadCommunityString = r\n"
       "WriteCommunityString = private\n\n",
       "false r private"},
      {"stored answered",
       "[Networking/Snmp/V2c]\nEnabled = true\nReadCommunityString = r\n"
       "WriteCommunityString = w\n",
       "GetV2Configuration", "", "",
       "[Networking/Snmp/V2c]\nEnabled = true\nReadCommunityString = r\n"
       "WriteCommunityString = w\n\n",
       "true r w"},
      {"disabled keeps the communities",
       "[Networking/Snmp/V2c]\nEnabled = true\n"
       "ReadCommunityString = r\nWriteCommunityString = w\n",
       "SetV2Configuration", "<configuration><enabled>false</enabled></configuration>", "",
       "[Networking/Snmp/V2c]\nEnabled = false\nReadCommunityString = r\n"
       "WriteCommunityString = w\n\n",
       ""},
      {"enabled with both", "", "SetV2Configuration",
       "<configuration><enabled>true</enabled><readCommunityString>" + c32 +
           "</readCommunityString><writeCommunityString>w</writeCommunityString></configuration>",
       "",
       "[Networking/Snmp/V2c]\nEnabled = true\nReadCommunityString = " + c32 +
           "\nWriteCommunityString = w\n\n",
       ""},
      {"read too long", "", "SetV2Configuration",
       "<configuration><enabled>true</enabled><readCommunityString>" + c33 +
           "</readCommunityString><writeCommunityString>w</writeCommunityString></configuration>",
       "readCommunityString too long", "", ""},
      {"read empty", "", "SetV2Configuration",
       "<configuration><enabled>true</enabled><readCommunityString></readCommunityString>"
       "</configuration>",
       "empty readCommunityString", "", ""},
      {"write missing", "", "SetV2Configuration",
       "<configuration><enabled>true</enabled><readCommunityString>r</readCommunityString>"
       "</configuration>",
       "empty writeCommunityString", "", ""},
      {"write too long", "", "SetV2Configuration",
       "<configuration><enabled>true</enabled><readCommunityString>r</readCommunityString>"
       "<writeCommunityString>" +
           c33 + "</writeCommunityString></configuration>",
       "writeCommunityString too long", "", ""},
      {"no configuration", "", "SetV2Configuration", "", "Missing: configuration", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Clear();
    Load(c.stored);
    const std::string reply = Call(c.operation, c.body);
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    EXPECT_EQ(Group("Networking/Snmp/V2c"), c.after);
    if (!c.answer.empty()) {
      EXPECT_EQ(Text(reply, "enabled") + " " + Text(reply, "readCommunityString") + " " +
                    Text(reply, "writeCommunityString"),
                c.answer)
          << reply;
      EXPECT_NE(reply.find("<SnmpConfiguration:GetV2ConfigurationResponse><configuration>"),
                std::string::npos)
          << reply;
    }
  }
}

TEST_F(SnmpConfigurationTest, EngineIdWithoutMacAddressStaysForTheProcess) {
  // An empty address is no address.
  Load("[Device/ReadOnly]\nMacAddress = \n");
  std::string reply = Call("GetV3Configuration", "");
  EXPECT_EQ(Fault(reply), "") << reply;
  EXPECT_EQ(Text(reply, "localEngineId"), "80007ED903000000000000");
  EXPECT_EQ(Text(reply, "enabled"), "false");
  EXPECT_EQ(Group("Networking/Snmp/V3"),
            "[Networking/Snmp/V3]\nEnabled = false\nLocalEngineId = 80007ED903000000000000\n\n");
  // A MAC address that comes later does not change it before a restart.
  Load("[Device/ReadOnly]\nMacAddress = 00:11:22:aa:bb:cc\n");
  reply = Call("SetV3Configuration",
               "<configuration><enabled>true</enabled><localEngineId>0102</localEngineId>"
               "</configuration>");
  EXPECT_EQ(Fault(reply), "") << reply;
  EXPECT_EQ(Group("Networking/Snmp/V3"),
            "[Networking/Snmp/V3]\nEnabled = true\nLocalEngineId = 80007ED903000000000000\n\n");
}

TEST_F(SnmpConfigurationTest, EngineIdFromTheMacAddress) {
  Load("[Device/ReadOnly]\nMacAddress = 00:11:22:aa:bb:cc\n");
  const struct {
    const char* name;
    std::string stored;
    std::string operation;
    std::string body;
    std::string fault;
    std::string after;
    std::string answer;  // "enabled id" of a Get
  } kCases[] = {
      {"set ignores the request's id", "[Networking/Snmp/V3]\nLocalEngineId = 0102\nOther = x\n",
       "SetV3Configuration",
       "<configuration><enabled>true</enabled><localEngineId>0102</localEngineId>"
       "</configuration>",
       "",
       "[Networking/Snmp/V3]\nEnabled = true\nLocalEngineId = 80007ED903001122AABBCC\n"
       "Other = x\n\n",
       ""},
      {"get answers what is stored", "[Networking/Snmp/V3]\nEnabled = true\nLocalEngineId = 0102\n",
       "GetV3Configuration", "", "",
       "[Networking/Snmp/V3]\nEnabled = true\nLocalEngineId = 0102\n\n", "true 0102"},
      {"get completes", "[Networking/Snmp/V3]\nEnabled = yes\n", "GetV3Configuration", "", "",
       "[Networking/Snmp/V3]\nEnabled = false\nLocalEngineId = 80007ED903001122AABBCC\n\n",
       "false 80007ED903001122AABBCC"},
      {"no configuration", "", "SetV3Configuration", "", "Missing: configuration", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Clear();
    Load(c.stored);
    const std::string reply = Call(c.operation, c.body);
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    EXPECT_EQ(Group("Networking/Snmp/V3"), c.after);
    if (!c.answer.empty()) {
      EXPECT_EQ(Text(reply, "enabled") + " " + Text(reply, "localEngineId"), c.answer) << reply;
    }
  }
}

TEST_F(SnmpConfigurationTest, V3UserMethodsAndPasswords) {
  const std::string user_a = std::string("[") + kUsers + kGuidA + "]\n";
  auto keys = [](const std::string& user, const std::string& auth, const std::string& auth_pw,
                 const std::string& priv, const std::string& priv_pw, const std::string& type) {
    return "AuthenticationMethod = " + auth + "\nAuthenticationPassword = " + auth_pw +
           "\nPrivacyMethod = " + priv + "\nPrivacyPassword = " + priv_pw +
           "\nSecurityType = " + type + "\nUsername = " + user + "\n\n";
  };
  const std::string stored_a =
      user_a + keys("alice", "SHA", "stored-auth", "AES", "stored-priv", "AuthPriv");
  const std::string guid_a = std::string("<guid>") + kGuidA + "</guid>";
  const struct {
    const char* name;
    std::string stored;
    std::string body;
    std::string fault;
    std::string after;  // the user group of kGuidA afterwards ("" when none)
  } kCases[] = {
      {"md5 upper-cased, 8 and 64", "",
       guid_a + Auth("alice", "md5", kPw8.c_str(), "aes", kPw64.c_str()), "",
       user_a + keys("alice", "MD5", kPw8, "AES", kPw64, "AuthPriv")},
      {"authentication only", "", guid_a + Auth("alice", "SHA", kPw8.c_str(), "NONE", "ignored"),
       "", user_a + keys("alice", "SHA", kPw8, "NONE", "", "AuthNoPriv")},
      {"no methods at all", "", guid_a + Auth("alice", nullptr, nullptr, nullptr, nullptr), "",
       user_a + keys("alice", "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"SHA1 refused", "", guid_a + Auth("alice", "SHA1", kPw8.c_str(), "NONE", nullptr),
       "invalid authentication method", ""},
      {"3DES refused", "", guid_a + Auth("alice", "SHA", kPw8.c_str(), "3DES", kPw8.c_str()),
       "invalid privacy method", ""},
      {"7 too short", "", guid_a + Auth("alice", "SHA", kPw7.c_str(), "NONE", nullptr),
       "authentication password too short", ""},
      {"65 too long", "", guid_a + Auth("alice", "SHA", kPw65.c_str(), "NONE", nullptr),
       "authentication password too long", ""},
      {"privacy 7", "", guid_a + Auth("alice", "SHA", kPw8.c_str(), "DES", kPw7.c_str()),
       "privacy password too short", ""},
      {"privacy 65", "", guid_a + Auth("alice", "SHA", kPw8.c_str(), "DES", kPw65.c_str()),
       "privacy password too long", ""},
      {"missing password", "", guid_a + Auth("alice", "MD5", nullptr, "NONE", nullptr),
       "missing authentication password", ""},
      {"missing privacy password", "", guid_a + Auth("alice", "MD5", kPw8.c_str(), "DES", ""),
       "missing privacy password", ""},
      {"privacy without authentication", "",
       guid_a + Auth("alice", "NONE", nullptr, "DES", kPw8.c_str()),
       "invalid security type NoAuthPriv", ""},
      {"UNCHANGED privacy without authentication", stored_a,
       guid_a + Auth("alice", "NONE", nullptr, "UNCHANGED", nullptr), "",
       user_a + keys("alice", "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"UNCHANGED on a new user", "",
       guid_a + Auth("alice", "UNCHANGED", nullptr, "UNCHANGED", nullptr), "",
       user_a + keys("alice", "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"unchanged keeps the stored", stored_a,
       guid_a + Auth("alice", "unchanged", nullptr, "UNCHANGED", nullptr), "",
       user_a + keys("alice", "SHA", "stored-auth", "AES", "stored-priv", "AuthPriv")},
      {"lower-case unchanged privacy after NONE is a method", stored_a,
       guid_a + Auth("alice", "NONE", nullptr, "unchanged", nullptr),
       "invalid security type NoAuthPriv", stored_a},
      {"missing username", "", guid_a + Auth(nullptr, "NONE", nullptr, "NONE", nullptr),
       "missing username", ""},
      {"username too long", "",
       guid_a + Auth(std::string(33, 'u').c_str(), "NONE", nullptr, "NONE", nullptr),
       "username too long", ""},
      {"32 characters pass", "",
       guid_a + Auth(std::string(32, 'u').c_str(), "NONE", nullptr, "NONE", nullptr), "",
       user_a + keys(std::string(32, 'u'), "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"username of another user", stored_a,
       std::string("<guid>") + kGuidB + "</guid>" + Auth("alice", "NONE", nullptr, "NONE", nullptr),
       std::string("alice already exists with guid ") + kGuidA, stored_a},
      {"no auth", "", guid_a, "Missing: auth", ""},
      {"invalid guid", "", "<guid>abc</guid>" + Auth("alice", "NONE", nullptr, "NONE", nullptr),
       "invalid guid", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Clear();
    Load(c.stored);
    const std::string reply = Call("SetV3User", c.body);
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    EXPECT_EQ(Group(std::string(kUsers) + kGuidA), c.after);
    if (c.fault.empty()) {
      EXPECT_EQ(Text(reply, "guid"), kGuidA) << reply;
    }
  }
}

TEST_F(SnmpConfigurationTest, V3UsersByNameListedAndRemoved) {
  // By user name: an existing user is updated under its GUID.
  Load(std::string("[") + kUsers + kGuidB + "]\nUsername = bob\n");
  std::string reply = Call("SetV3User", Auth("bob", "MD5", kPw8.c_str(), "NONE", nullptr));
  EXPECT_EQ(Text(reply, "guid"), kGuidB) << reply;
  EXPECT_NE(Group(std::string(kUsers) + kGuidB).find("AuthenticationMethod = MD5"),
            std::string::npos);
  // A new name, no GUID: a fresh one.
  reply = Call("SetV3User", "<guid></guid>" + Auth("carol", "NONE", nullptr, "NONE", nullptr));
  const std::string fresh = Text(reply, "guid");
  EXPECT_TRUE(std::regex_match(fresh, kCanonical)) << reply;
  // An upper-case GUID names the same user.
  std::string upper = kGuidA;
  for (char& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  reply = Call("SetV3User", "<guid>" + upper + "</guid>" +
                                Auth("alice", "SHA", kPw8.c_str(), "DES", kPw8.c_str()));
  EXPECT_EQ(Text(reply, "guid"), kGuidA) << reply;

  reply = Call("GetV3User", "<guid>" + upper + "</guid>");
  EXPECT_NE(reply.find("<auth><username>alice</username><authentication><type>SHA</type>"
                       "</authentication><privacy><type>DES</type></privacy></auth>"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.find(kPw8), std::string::npos) << reply;
  EXPECT_EQ(reply.find("<value>"), std::string::npos) << reply;

  std::vector<std::string> expected = {kGuidA, kGuidB, fresh};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Guids(Call("GetV3UserList", "")), expected);

  const struct {
    const char* operation;
    std::string body;
    std::string fault;
  } kFaults[] = {
      {"GetV3User", std::string("<guid>") + kGuidC + "</guid>",
       std::string(kUsers) + kGuidC + " is undefined"},
      {"GetV3User", "<guid>abc</guid>", "invalid guid"},
      {"GetV3User", "", "invalid guid"},
      {"RemoveV3User", "<guid>abc</guid>", "invalid guid"},
      {"RemoveV3User", "<guid></guid>", "invalid guid"},
      // A valid GUID that names nobody removes nothing and succeeds.
      {"RemoveV3User", std::string("<guid>") + kGuidC + "</guid>", ""},
  };
  const std::string before = Stored();
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.operation + (": " + c.body));
    EXPECT_EQ(Fault(Call(c.operation, c.body)), c.fault);
    EXPECT_EQ(Stored(), before);
  }

  EXPECT_EQ(Fault(Call("RemoveV3User", "<guid>" + upper + "</guid>")), "");
  EXPECT_EQ(Group(std::string(kUsers) + kGuidA), "");
  expected.erase(std::find(expected.begin(), expected.end(), kGuidA));
  EXPECT_EQ(Guids(Call("GetV3UserList", "")), expected);
  Clear();
  reply = Call("GetV3UserList", "");
  EXPECT_EQ(Fault(reply), "") << reply;
  EXPECT_TRUE(Guids(reply).empty()) << reply;
}

std::string V2Trap(const std::string& guid, const std::string& community,
                   const std::string& address, const std::string& type, const std::string& timeout,
                   const std::string& retries) {
  return "<trap>" + guid + "<trapCommunityString>" + community +
         "</trapCommunityString><receiverAddress>" + address +
         "</receiverAddress><notificationType>" + type + "</notificationType><timeout>" + timeout +
         "</timeout><retries>" + retries + "</retries></trap>";
}

TEST_F(SnmpConfigurationTest, V2TrapReceivers) {
  const std::string group_a = std::string("[") + kV2Receivers + kGuidA + "]\n";
  const std::string guid_a = std::string("<guid>") + kGuidA + "</guid>";
  const std::string a253(253, 'a'), a254(254, 'a');
  const struct {
    const char* name;
    std::string stored;
    std::string body;
    std::string fault;
    std::string after;
  } kCases[] = {
      {"new under a given GUID, INFORM lowered, 5 and 5", "",
       V2Trap(guid_a, "tc", "10.0.0.1", "INFORM", "5", "5"), "",
       group_a + "NotificationType = inform\nReceiverAddress = 10.0.0.1\nRetries = 5\n"
                 "Timeout.sec = 5\nTrapCommunityString = tc\n\n"},
      {"replaced, other keys kept", group_a + "ReceiverAddress = old\nExtra = x\n",
       V2Trap(guid_a, "tc", a253, "trap", "0", "0"), "",
       group_a + "Extra = x\nNotificationType = trap\nReceiverAddress = " + a253 +
           "\nRetries = 0\nTimeout.sec = 0\nTrapCommunityString = tc\n\n"},
      {"address too long", "", V2Trap(guid_a, "tc", a254, "trap", "1", "1"),
       "receiverAddress too long", ""},
      {"address empty", "", V2Trap(guid_a, "tc", "", "trap", "1", "1"), "empty receiverAddress",
       ""},
      {"community empty", "", V2Trap(guid_a, "", "x", "trap", "1", "1"),
       "empty trapCommunityString", ""},
      {"community too long", "", V2Trap(guid_a, std::string(33, 'c'), "x", "trap", "1", "1"),
       "trapCommunityString too long", ""},
      {"notify", "", V2Trap(guid_a, "tc", "x", "notify", "1", "1"), "invalid notificationType", ""},
      {"timeout 6", "", V2Trap(guid_a, "tc", "x", "trap", "6", "1"), "invalid timeout", ""},
      {"timeout -1", "", V2Trap(guid_a, "tc", "x", "trap", "-1", "1"), "invalid timeout", ""},
      {"retries 6", "", V2Trap(guid_a, "tc", "x", "trap", "1", "6"), "invalid retries", ""},
      {"retries -1", "", V2Trap(guid_a, "tc", "x", "trap", "1", "-1"), "invalid retries", ""},
      {"invalid guid", "", V2Trap("<guid>{1234}</guid>", "tc", "x", "trap", "1", "1"),
       "invalid guid", ""},
      {"no trap", "", "", "Missing: trap", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Clear();
    Load(c.stored);
    const std::string reply = Call("SetV2Trap", c.body);
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    EXPECT_EQ(Group(std::string(kV2Receivers) + kGuidA), c.after);
    if (c.fault.empty()) {
      EXPECT_EQ(Text(reply, "guid"), kGuidA) << reply;
    }
  }

  // Without a GUID: a new receiver, read back with the defaults of missing keys.
  Clear();
  std::string reply = Call("SetV2Trap", V2Trap("", "tc", "host", "trap", "3", "4"));
  const std::string fresh = Text(reply, "guid");
  ASSERT_TRUE(std::regex_match(fresh, kCanonical)) << reply;
  reply = Call("GetV2Trap", "<guid>" + fresh + "</guid>");
  EXPECT_NE(reply.find("<trap><guid>" + fresh +
                       "</guid><trapCommunityString>tc</trapCommunityString>"
                       "<receiverAddress>host</receiverAddress><notificationType>trap"
                       "</notificationType><timeout>3</timeout><retries>4</retries></trap>"),
            std::string::npos)
      << reply;
  Load(std::string("[") + kV2Receivers + kGuidB + "]\nReceiverAddress = b\nTimeout.sec = x\n" +
       "[" + kV2Receivers + kGuidB + "/Other]\nReceiverAddress = c\n");
  reply = Call("GetV2Trap", std::string("<guid>") + kGuidB + "</guid>");
  EXPECT_EQ(Text(reply, "trapCommunityString") + " " + Text(reply, "notificationType") + " " +
                Text(reply, "timeout") + " " + Text(reply, "retries"),
            " trap 1 2")
      << reply;
  EXPECT_EQ(Fault(Call("GetV2Trap", std::string("<guid>") + kGuidC + "</guid>")),
            std::string(kV2Receivers) + kGuidC + " is undefined");
  std::vector<std::string> expected = {fresh, kGuidB};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Guids(Call("GetV2TrapList", "")), expected);
  // Removal takes the group and everything below it.
  EXPECT_EQ(Fault(Call("RemoveV2Trap", std::string("<guid>") + kGuidB + "</guid>")), "");
  EXPECT_EQ(Guids(Call("GetV2TrapList", "")), std::vector<std::string>{fresh});
  EXPECT_EQ(Stored().find(kGuidB), std::string::npos) << Stored();
  EXPECT_EQ(Fault(Call("RemoveV2Trap", std::string("<guid>") + kGuidC + "</guid>")), "");
  EXPECT_EQ(Fault(Call("RemoveV2Trap", "<guid>abc</guid>")), "invalid guid");
}

std::string V3Trap(const std::string& guid, const std::string& engine, const std::string& auth) {
  return "<trap>" + guid + "<receiverAddress>10.0.0.3</receiverAddress>" + engine +
         "<notificationType>Trap</notificationType><timeout>2</timeout><retries>3</retries>" +
         auth + "</trap>";
}

TEST_F(SnmpConfigurationTest, V3TrapReceivers) {
  const std::string receiver_a = std::string("[") + kV3Receivers + kGuidA + "]\n";
  const std::string auth_a = std::string("[") + kV3Receivers + kGuidA + "/SnmpAuth]\n";
  const std::string guid_a = std::string("<guid>") + kGuidA + "</guid>";
  const std::string delivery =
      "NotificationType = trap\nReceiverAddress = 10.0.0.3\n"
      "RemoteEngineId = %s\nRetries = 3\nTimeout.sec = 2\n\n";
  auto receiver = [&](const std::string& engine) {
    std::string s = delivery;
    s.replace(s.find("%s"), 2, engine);
    return receiver_a + s;
  };
  auto credentials = [&](const std::string& user, const std::string& auth,
                         const std::string& auth_pw, const std::string& priv,
                         const std::string& priv_pw, const std::string& type) {
    return auth_a + "AuthenticationMethod = " + auth + "\nAuthenticationPassword = " + auth_pw +
           "\nPrivacyMethod = " + priv + "\nPrivacyPassword = " + priv_pw +
           "\nSecurityType = " + type + "\nUsername = " + user + "\n\n";
  };
  const std::string stored = auth_a +
                             "Username = u\nAuthenticationMethod = MD5\n"
                             "AuthenticationPassword = kept-auth\nPrivacyMethod = DES\n"
                             "PrivacyPassword = kept-priv\nSecurityType = AuthPriv\n";
  const struct {
    const char* name;
    std::string stored;
    std::string body;
    std::string fault;
    std::string after;  // the receiver and its sub-group
  } kCases[] = {
      {"empty user name", "", V3Trap(guid_a, "", Auth("", "SHA", kPw7.c_str(), "bogus", nullptr)),
       "", receiver("") + credentials("", "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"credentials", "",
       V3Trap(guid_a, "<remoteEngineId>8000" + std::string(28, '0') + "</remoteEngineId>",
              Auth("u", "sha", kPw8.c_str(), "aes", kPw64.c_str())),
       "",
       receiver("8000" + std::string(28, '0')) +
           credentials("u", "SHA", kPw8, "AES", kPw64, "AuthPriv")},
      {"UNCHANGED keeps the receiver's", stored,
       V3Trap(guid_a, "", Auth("u", "UNCHANGED", nullptr, "UNCHANGED", nullptr)), "",
       receiver("") + credentials("u", "MD5", "kept-auth", "DES", "kept-priv", "AuthPriv")},
      {"UNCHANGED privacy after NONE", stored,
       V3Trap(guid_a, "", Auth("u", "NONE", nullptr, "UNCHANGED", nullptr)), "",
       receiver("") + credentials("u", "NONE", "", "NONE", "", "NoAuthNoPriv")},
      {"engine id too long", "",
       V3Trap(guid_a, "<remoteEngineId>" + std::string(33, 'e') + "</remoteEngineId>",
              Auth("u", "NONE", nullptr, "NONE", nullptr)),
       "remoteEngineId too long", ""},
      {"username too long", "",
       V3Trap(guid_a, "", Auth(std::string(33, 'u').c_str(), "NONE", nullptr, "NONE", nullptr)),
       "username too long", ""},
      {"privacy without authentication", "",
       V3Trap(guid_a, "", Auth("u", "NONE", nullptr, "AES", kPw8.c_str())),
       "invalid security type NoAuthPriv", ""},
      {"short privacy password", "",
       V3Trap(guid_a, "", Auth("u", "MD5", kPw8.c_str(), "AES", kPw7.c_str())),
       "privacy password too short", ""},
      {"no auth", "", V3Trap(guid_a, "", ""), "Missing: auth", ""},
      {"no trap", "", "", "Missing: trap", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Clear();
    Load(c.stored);
    const std::string reply = Call("SetV3Trap", c.body);
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    EXPECT_EQ(Group(std::string(kV3Receivers) + kGuidA) +
                  Group(std::string(kV3Receivers) + kGuidA + "/SnmpAuth"),
              c.after.empty() ? c.stored.empty() ? "" : c.stored + "\n" : c.after);
    if (c.fault.empty()) {
      EXPECT_EQ(Text(reply, "guid"), kGuidA) << reply;
    }
  }

  // Read back without passwords; listed once; removed with the sub-group.
  Clear();
  EXPECT_EQ(Fault(Call("SetV3Trap",
                       V3Trap(guid_a, "", Auth("u", "MD5", kPw8.c_str(), "DES", kPw64.c_str())))),
            "");
  std::string reply = Call("SetV3Trap", V3Trap("", "", Auth("", "NONE", nullptr, "NONE", nullptr)));
  const std::string fresh = Text(reply, "guid");
  ASSERT_TRUE(std::regex_match(fresh, kCanonical)) << reply;
  reply = Call("GetV3Trap", guid_a);
  EXPECT_NE(reply.find(std::string("<trap><guid>") + kGuidA +
                       "</guid><receiverAddress>10.0.0.3</receiverAddress><remoteEngineId/>"
                       "<notificationType>trap</notificationType><timeout>2"
                       "</timeout><retries>3</retries><auth><username>u</username>"
                       "<authentication><type>MD5</type></authentication><privacy><type>DES"
                       "</type></privacy></auth></trap>"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.find(kPw8), std::string::npos);
  std::vector<std::string> expected = {kGuidA, fresh};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Guids(Call("GetV3TrapList", "")), expected);
  EXPECT_EQ(Fault(Call("RemoveV3Trap", guid_a)), "");
  EXPECT_EQ(Guids(Call("GetV3TrapList", "")), std::vector<std::string>{fresh});
  EXPECT_EQ(Stored().find(kGuidA), std::string::npos) << Stored();
  EXPECT_EQ(Fault(Call("GetV3Trap", guid_a)), std::string(kV3Receivers) + kGuidA + " is undefined");
  EXPECT_EQ(Fault(Call("GetV3Trap", "<guid>{0a0a0a0a-1111}</guid>")), "invalid guid");
}

TEST_F(SnmpConfigurationTest, GuidFormsOfRequests) {
  // Each form names the receiver of kGuidA, or none.
  Load(std::string("[") + kV2Receivers + kGuidA + "]\nReceiverAddress = a\n");
  const struct {
    std::string guid;
    std::string fault;
  } kCases[] = {
      {"{0A0A0A0A-1111-2222-3333-444444444444}", ""},
      {"{0a0a0a0a-1111-2222-3333-444444444444}*", ""},  // text after the bytes is dropped
      {"{0a0a0a0a-1111-2222-3333-444444444444", ""},    // so is the closing brace
      {"0a0a0a0a-1111-2222-3333-444444444444}", "invalid guid"},
      {"{0a0a0a0a-1111-2222-3333-4444444444}", "invalid guid"},
      {"{zz0a0a0a-1111-2222-3333-444444444444}", "invalid guid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.guid);
    const std::string reply = Call("GetV2Trap", "<guid>" + c.guid + "</guid>");
    EXPECT_EQ(Fault(reply), c.fault) << reply;
    if (c.fault.empty()) {
      EXPECT_EQ(Text(reply, "guid"), kGuidA);
    }
  }
  // A pattern character after a valid GUID erases only that receiver.
  Load(std::string("[") + kV2Receivers + kGuidB + "]\nReceiverAddress = b\n");
  EXPECT_EQ(Fault(Call("RemoveV2Trap", std::string("<guid>") + kGuidA + "*</guid>")), "");
  EXPECT_EQ(Guids(Call("GetV2TrapList", "")), std::vector<std::string>{kGuidB});
}

TEST_F(SnmpConfigurationTest, NilRequestIsMissing) {
  for (const char* operation :
       {"SetV2Configuration", "SetV3Configuration", "SetV3User", "GetV3User", "RemoveV3User",
        "SetV2Trap", "GetV2Trap", "RemoveV2Trap", "SetV3Trap", "GetV3Trap", "RemoveV3Trap"}) {
    SCOPED_TRACE(operation);
    const std::string envelope =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:sc=\"urn:schemas-vantrel-com:service:SnmpConfiguration:1\"><s:Body><sc:" +
        std::string(operation) + " i:nil=\"true\"/></s:Body></s:Envelope>";
    const std::string reply = testing::ServeOne(
        testing::HttpPost("/control/SnmpConfiguration-1", envelope), nullptr, nullptr);
    EXPECT_EQ(Fault(reply), "Missing: request") << reply;
    EXPECT_EQ(Stored(), "");
  }
}

TEST_F(SnmpConfigurationTest, SecretsNeverReachTheLog) {
  const std::string secrets[] = {"Community-Read-1",   "Community-Write-2", "Auth-Password-3",
                                 "Privacy-Password-4", "Trap-Community-5",  "Receiver-Auth-6",
                                 "Receiver-Priv-7"};
  log_.text.clear();
  const std::string replies[] = {
      Call("SetV2Configuration", "<configuration><enabled>true</enabled><readCommunityString>" +
                                     secrets[0] + "</readCommunityString><writeCommunityString>" +
                                     secrets[1] + "</writeCommunityString></configuration>"),
      Call("GetV2Configuration", ""),
      Call("SetV3User", Auth("alice", "MD5", secrets[2].c_str(), "DES", secrets[3].c_str())),
      Call("SetV3User", Auth("alice", "UNCHANGED", nullptr, "UNCHANGED", nullptr)),
      Call("SetV2Trap", V2Trap("", secrets[4], "host", "trap", "1", "1")),
      Call("SetV3Trap",
           V3Trap("", "", Auth("u", "SHA", secrets[5].c_str(), "AES", secrets[6].c_str()))),
      // Faults about passwords and communities name none of them.
      Call("SetV3User",
           Auth("alice", "MD5", (secrets[2] + std::string(60, 'x')).c_str(), "NONE", nullptr)),
      Call("SetV2Trap", V2Trap("", secrets[4] + std::string(30, 'x'), "host", "trap", "1", "1")),
  };
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(Fault(replies[i]), "") << replies[i];
  EXPECT_NE(log_.text.find("SnmpConfiguration:SetV3User: Executing soap request"),
            std::string::npos)
      << log_.text;
  EXPECT_NE(log_.text.find("Client fault"), std::string::npos) << log_.text;
  for (const std::string& secret : secrets)
    EXPECT_EQ(log_.text.find(secret), std::string::npos) << secret << " in\n" << log_.text;
}

}  // namespace
}  // namespace tavik::vorlan
