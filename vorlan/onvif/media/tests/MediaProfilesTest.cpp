// The media profile store against the real settings server (inside
// scripts/isolate, so /tmp and its socket are private), seeded with the
// camera's shipped media settings. Audio line-in goes through a stand-in of
// the audio configuration object, recorded for its type.
#include "tavik/vorlan/onvif/MediaProfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"

namespace tavik::vorlan::onvif {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

constexpr const char* kPrefix = "ONVIF/Media/Profile#";

// Line-in as the store sees it; every switch it asks for is recorded.
class StandInAudio : public imp::AudioConfigurationImp {
 public:
  explicit StandInAudio(VorlanEnv* env) : AudioConfigurationImp(env, Detached{}) {}
  bool IsLineInEnabled() const override { return line_in; }
  bool IsAudioLineInDeviceAvailable() const override { return device; }
  void ConfigureLineInFromCastrel(bool on) override {
    switches.push_back(on);
    if (fail)
      throw ClientFaultException("No audio devices available");
    line_in = on;
  }
  void Reset() {
    device = true;
    line_in = false;
    fail = false;
    switches.clear();
  }
  bool device = true;
  bool line_in = false;
  bool fail = false;
  std::vector<bool> switches;
};

// A fault as "Sender ter:InvalidArgVal/ter:NoProfile: <reason>", "none", or
// the message of another exception.
std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
    return "none";
  } catch (const IFaultException& e) {
    return std::string(e.IsSenderFault() ? "Sender " : "Receiver ") + e.GetSubcode() + "/" +
           e.GetSecondSubcode() + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

const std::string kNoConfig =
    "Sender ter:InvalidArgVal/ter:NoConfig: The requested configuration indicated by the "
    "ConfigurationToken does not exist.";
const std::string kPtzNoConfig =
    "Sender ter:InvalidArgVal/ter:NoConfig: There exists no PTZ configuration in the media "
    "profile.";
const std::string kConflict =
    "Receiver ter:Action/ter:ConfigurationConflict: The new settings conflict with other uses of "
    "the configuration.";
const std::string kInvalidArgs = "Sender ter:InvalidArgs/: Invalid Args";
const std::string kInvalidArgVal = "Sender ter:InvalidArgVal/: Argument Value Invalid";
const std::string kExists =
    "Sender ter:InvalidArgVal/ter:ProfileExists: A profile with the token ProfileToken already "
    "exists.";
const std::string kFixed =
    "Sender ter:Action/ter:DeletionOfFixedProfile: The fixed profile cannot be deleted.";
std::string NoProfile(const std::string& token) {
  return "Sender ter:InvalidArgVal/ter:NoProfile: The requested profile token " + token +
         " does not exist.";
}

class MediaProfilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = "/tmp/media-profiles";
    std::filesystem::create_directories(dir + "/defaults");
    std::filesystem::copy_file(
        std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/onvif-media.ini",
        dir + "/defaults/onvif-media.ini", std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    // Changes do not wait for the server: the test reads and writes on the
    // store's own connection, whose order the server keeps.
    peer_ = client_;
    env_ = new VorlanEnv(client_);
    audio_ = new StandInAudio(env_);
    env_->AddImp(TypeInfo::Of<imp::AudioConfigurationImp>(), audio_);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;  // and the stand-in
    delete client_;
    delete server_;
  }

  // Back to the shipped profiles; the stand-in to a device with line-in off.
  void SetUp() override {
    core::IniFile ini;
    peer_->GetSettings(settings::GroupNameCollection{"ONVIF/Media/*"}, ini);
    settings::GroupNameCollection extra;
    for (const auto& [name, group] : ini) {
      if (name.rfind(kPrefix, 0) == 0 && name != Group("0") && name != Group("1"))
        extra.insert(name);
    }
    if (!extra.empty())
      peer_->EraseGroups(extra);
    peer_->RestoreToDefaults(settings::GroupNameCollection{Group("0"), Group("1")});
    audio_->Reset();
    log_.Clear();
  }

  static std::string Group(const std::string& token) { return kPrefix + token; }

  // The profile's group as the settings server holds it: "key=value" in key
  // order, separated by "|"; "(none)" when there is no such group.
  static std::string Held(const std::string& token) {
    core::IniFile ini;
    peer_->GetSettings(Group(token), ini);
    if (!ini.HasGroup(Group(token)))
      return "(none)";
    std::string out;
    for (const auto& [key, value] : ini[Group(token)])
      out += (out.empty() ? "" : "|") + key + "=" + value;
    return out;
  }

  static void Merge(const std::string& group, const std::string& key, const std::string& value) {
    core::IniFile ini;
    ini.SetValue(group, key, value);
    peer_->MergeSettings(ini);
  }

  static std::vector<std::string> Listed() {
    std::vector<std::string> tokens;
    MediaProfiles().GatherAllProfiles(tokens);
    return tokens;
  }

  static std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      lines.push_back(log_.GetMessage(i));
    return lines;
  }

  static inline ChildProcess* server_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline settings::TavikSettingsClient* peer_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline StandInAudio* audio_ = nullptr;
  static inline core::MemoryAppender log_;
};

TEST_F(MediaProfilesTest, ShippedProfilesAreFixedAndReferenceTheirStreams) {
  MediaProfiles store;
  EXPECT_EQ(Listed(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Held("0"),
            "Name=Primary Profile|VideoEncoderConfiguration=0|VideoSourceConfiguration=0");
  EXPECT_EQ(Held("1"),
            "Name=Secondary Profile|VideoEncoderConfiguration=1|VideoSourceConfiguration=0");
  for (const char* token : {"0", "1"}) {
    EXPECT_TRUE(store.IsFixedProfile(token));
    EXPECT_EQ(FaultOf([&] { store.DeleteMediaProfile(token); }), kFixed);
  }
  core::IniFile ini;
  peer_->GetSettings(settings::GroupNameCollection{"ONVIF/Media/*"}, ini);
  for (const char* group :
       {"VideoSourceConfiguration#0", "VideoEncoderConfiguration#0", "VideoEncoderConfiguration#1",
        "AudioSourceConfiguration#0", "AudioEncoderConfiguration#0"}) {
    EXPECT_TRUE(ini.HasGroup(std::string("ONVIF/Media/") + group)) << group;
  }
  // Whole values: profile "1" does not count for encoder "0".
  EXPECT_EQ(store.GetVideoEncoderUseCount("0"), 1);
  EXPECT_EQ(store.GetVideoEncoderUseCount("1"), 1);
  EXPECT_EQ(store.GetVideoSourceUseCount("0"), 2);
  EXPECT_EQ(store.GetAudioSourceUseCount("0"), 0);
  EXPECT_EQ(store.GetPtzUseCount("0"), 0);
}

TEST_F(MediaProfilesTest, GettersAndUnknownProfiles) {
  MediaProfiles store;
  EXPECT_EQ(store.GetProfileName("0"), "Primary Profile");
  EXPECT_EQ(store.GetVideoSourceTokenFromProfile("1"), "0");
  EXPECT_EQ(store.GetVideoEncoderTokenFromProfile("1"), "1");
  EXPECT_EQ(store.GetAudioSourceTokenFromProfile("1"), "");
  EXPECT_EQ(store.GetPtzTokenFromProfile("1"), "");
  EXPECT_TRUE(store.HasMediaProfile("0"));

  std::string out = "kept";
  EXPECT_TRUE(store.TryGetVideoEncoderTokenFromProfile("1", out));
  EXPECT_EQ(out, "1");
  out = "kept";
  EXPECT_FALSE(store.TryGetAudioEncoderTokenFromProfile("1", out));
  EXPECT_EQ(out, "");
  out = "kept";
  EXPECT_FALSE(store.TryGetVideoSourceTokenFromProfile("nope", out));
  EXPECT_EQ(out, "kept");

  log_.Clear();
  for (const std::string token : {"nope", ""}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(store.HasMediaProfile(token));
    EXPECT_EQ(FaultOf([&] { store.IsFixedProfile(token); }), NoProfile(token));
    EXPECT_EQ(FaultOf([&] { store.GetProfileName(token); }), NoProfile(token));
    EXPECT_EQ(FaultOf([&] { store.AddVideoSourceConfiguration(token, "0"); }), NoProfile(token));
    EXPECT_EQ(FaultOf([&] { store.RemoveAudioEncoderConfiguration(token); }), NoProfile(token));
    EXPECT_EQ(FaultOf([&] { store.DeleteMediaProfile(token); }), NoProfile(token));
  }
  const std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "No MediaProfile with token nope exists");
  EXPECT_EQ(lines.back(), "No MediaProfile with token  exists");
  EXPECT_EQ(NoProfile(""),
            "Sender ter:InvalidArgVal/ter:NoProfile: The requested profile token  "
            "does not exist.");
}

TEST_F(MediaProfilesTest, CreatingFollowsTheNameRules) {
  const struct {
    const char* what;
    std::string token;
    std::string name;
    std::string fault;
    std::string log;  // the store's last line, "" for none
  } kCases[] = {
      {"empty name", "", "", kInvalidArgs, ""},
      {"empty name before the token", "0", "", kInvalidArgs, ""},
      {"existing token", "0", "n", kExists, ""},
      {"64-character name", "", std::string(64, 'n'), "none", ""},
      {"65-character name", "", std::string(65, 'n'), kInvalidArgVal,
       "Configuration name cannot be longer than 64 characters."},
      {"64-character token", std::string(64, 't'), "n", "none",
       "No MediaProfile with token " + std::string(64, 't') + " exists"},
      {"65-character token", std::string(65, 't'), "n", kInvalidArgVal,
       "Configuration name cannot be longer than 64 characters."},
      {"tab", "", "a\tb", kInvalidArgVal, "Configuration name cannot contain '\t'"},
      {"line feed", "", "a\nb", kInvalidArgVal, "Configuration name cannot contain '\\n'"},
      {"carriage return", "", "a\rb", kInvalidArgVal, "Configuration name cannot contain '\\r'"},
      {"backslash", "", "a\\b", kInvalidArgVal, "Configuration name cannot contain '\\'"},
      {"open bracket", "", "a[b", kInvalidArgVal, "Configuration name cannot contain '['"},
      {"close bracket", "", "a]b", kInvalidArgVal, "Configuration name cannot contain ']'"},
      {"hash", "", "a#b", kInvalidArgVal, "Configuration name cannot contain '#'"},
      {"semicolon", "", "a;b", kInvalidArgVal, "Configuration name cannot contain ';'"},
      {"equals", "", "a=b", kInvalidArgVal, "Configuration name cannot contain '='"},
      {"first of the nine in their order", "", "=;#]\\\t", kInvalidArgVal,
       "Configuration name cannot contain '\t'"},
      {"forbidden in the token", "a=b", "n", kInvalidArgVal,
       "Configuration name cannot contain '='"},
      {"token checked before the name", "t]", "n=", kInvalidArgVal,
       "Configuration name cannot contain ']'"},
      {"slash in the token", "a/b", "n", kInvalidArgVal, "Profile token cannot contain '/'"},
      {"a pattern as the token", "*", "n", kInvalidArgVal, "Profile token cannot contain '*'"},
      {"a pattern inside the token", "0*", "n", kInvalidArgVal, "Profile token cannot contain '*'"},
      {"the first of the two", "a*/b", "n", kInvalidArgVal, "Profile token cannot contain '*'"},
      {"blank around the token", " t ", "n", "none", "No MediaProfile with token  t  exists"},
      {"blanks and dots are fine", "my profile.2", "Lobby, east", "none",
       "No MediaProfile with token my profile.2 exists"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = Listed();
    log_.Clear();
    std::string token;
    EXPECT_EQ(FaultOf([&] { token = MediaProfiles().CreateMediaProfile(c.token, c.name); }),
              c.fault);
    const std::vector<std::string> lines = Logged();
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.log);
    if (c.fault == "none") {
      if (!c.token.empty()) {
        EXPECT_EQ(token, c.token);
      }
      EXPECT_EQ(Held(token), "Fixed=false|Name=" + c.name);
      EXPECT_EQ(Listed().size(), before.size() + 1);
      MediaProfiles().DeleteMediaProfile(token);
    }
    EXPECT_EQ(Listed(), before);
  }
  // Nothing of a refused token reached the settings; the fixed profiles stay.
  EXPECT_EQ(Held("a"), "(none)");
  EXPECT_EQ(Held("a/b"), "(none)");
  EXPECT_EQ(Held("*"), "(none)");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(MediaProfilesTest, CreatingWithoutATokenGivesAGuid) {
  MediaProfiles store;
  log_.Clear();
  const std::string a = store.CreateMediaProfile("", "first");
  const std::string b = store.CreateMediaProfile("", "second");
  const std::regex guid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
  EXPECT_TRUE(std::regex_match(a, guid)) << a;
  EXPECT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Held(a), "Fixed=false|Name=first");
  // After "0" and "1", the GUIDs in byte order.
  std::vector<std::string> expected{"0", "1", std::min(a, b), std::max(a, b)};
  EXPECT_EQ(Listed(), expected);
  EXPECT_TRUE(Logged().empty());
  // A client-given new token is looked up first, which logs once.
  store.CreateMediaProfile("mine", "n");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"No MediaProfile with token mine exists"}));
}

TEST_F(MediaProfilesTest, FixedFlag) {
  const struct {
    const char* value;  // nullptr: no key
    bool fixed;
  } kCases[] = {{nullptr, true},   {"true", true}, {" TRUE ", true}, {"1", true}, {"false", false},
                {" False", false}, {"0", false},   {"yes", true},    {"", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    Merge(Group("f"), "Name", "f");
    if (c.value)
      Merge(Group("f"), "Fixed", c.value);
    MediaProfiles store;
    EXPECT_EQ(store.IsFixedProfile("f"), c.fixed);
    EXPECT_EQ(FaultOf([&] { store.DeleteMediaProfile("f"); }), c.fixed ? kFixed : "none");
    EXPECT_EQ(Held("f") == "(none)", !c.fixed);
    peer_->EraseGroups(Group("f"));
  }
}

TEST_F(MediaProfilesTest, VideoAndPtzReferencesInTheirOrder) {
  MediaProfiles store;
  store.CreateMediaProfile("p", "p");
  const std::string base = "Fixed=false|Name=p";
  const struct {
    const char* what;
    std::function<void()> step;
    std::string fault;
    std::string held;  // the group afterwards, after "Fixed" and "Name"
  } kSteps[] = {
      {"encoder without source", [&] { store.AddVideoEncoderConfiguration("p", "1"); }, kConflict,
       ""},
      {"encoder 2", [&] { store.AddVideoEncoderConfiguration("p", "2"); }, kNoConfig, ""},
      {"source 1", [&] { store.AddVideoSourceConfiguration("p", "1"); }, kNoConfig, ""},
      {"source 0", [&] { store.AddVideoSourceConfiguration("p", "0"); }, "none",
       "|VideoSourceConfiguration=0"},
      {"encoder 1", [&] { store.AddVideoEncoderConfiguration("p", "1"); }, "none",
       "|VideoEncoderConfiguration=1|VideoSourceConfiguration=0"},
      {"encoder replaced", [&] { store.AddVideoEncoderConfiguration("p", "0"); }, "none",
       "|VideoEncoderConfiguration=0|VideoSourceConfiguration=0"},
      {"source under an encoder", [&] { store.RemoveVideoSourceConfiguration("p"); }, kConflict,
       "|VideoEncoderConfiguration=0|VideoSourceConfiguration=0"},
      {"encoder removed", [&] { store.RemoveVideoEncoderConfiguration("p"); }, "none",
       "|VideoEncoderConfiguration=|VideoSourceConfiguration=0"},
      {"no encoder removed", [&] { store.RemoveVideoEncoderConfiguration("p"); }, "none",
       "|VideoEncoderConfiguration=|VideoSourceConfiguration=0"},
      {"source removed", [&] { store.RemoveVideoSourceConfiguration("p"); }, "none",
       "|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"no PTZ removed", [&] { store.RemovePtzConfiguration("p"); }, kPtzNoConfig,
       "|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"PTZ 1", [&] { store.AddPtzConfiguration("p", "1"); }, kPtzNoConfig,
       "|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"PTZ token before profile", [&] { store.AddPtzConfiguration("nope", "1"); }, kPtzNoConfig,
       "|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"PTZ 0 of no profile", [&] { store.AddPtzConfiguration("nope", "0"); }, NoProfile("nope"),
       "|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"PTZ 0", [&] { store.AddPtzConfiguration("p", "0"); }, "none",
       "|PtzConfiguration=0|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"PTZ removed", [&] { store.RemovePtzConfiguration("p"); }, "none",
       "|PtzConfiguration=|VideoEncoderConfiguration=|VideoSourceConfiguration="},
      {"tried adds swallow faults",
       [&] {
         store.TryAddVideoEncoderConfiguration("p", "1");
         store.TryAddPtzConfiguration("nope", "0");
         store.TryAddVideoSourceConfiguration("p", "0");
       },
       "none", "|PtzConfiguration=|VideoEncoderConfiguration=|VideoSourceConfiguration=0"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(FaultOf(s.step), s.fault);
    EXPECT_EQ(Held("p"), base + s.held);
  }
  EXPECT_EQ(store.GetVideoSourceUseCount("0"), 3);
  // Fixed profiles take references like any other.
  store.AddPtzConfiguration("0", "0");
  EXPECT_EQ(store.GetPtzTokenFromProfile("0"), "0");
  EXPECT_TRUE(audio_->switches.empty());
}

TEST_F(MediaProfilesTest, AudioReferencesSwitchLineIn) {
  MediaProfiles store;
  for (const char* token : {"a", "b", "c"})
    store.CreateMediaProfile(token, token);
  const struct {
    const char* what;
    std::function<void()> step;
    std::string fault;
    std::string held_a;  // profile "a" afterwards
    std::vector<bool> switches;
    bool line_in;
  } kSteps[] = {
      {"source 1",
       [&] { store.AddAudioSourceConfiguration("a", "1"); },
       kNoConfig,
       "Fixed=false|Name=a",
       {},
       false},
      {"encoder without source",
       [&] { store.AddAudioEncoderConfiguration("a", "0"); },
       kConflict,
       "Fixed=false|Name=a",
       {},
       false},
      {"first source turns line-in on",
       [&] { store.AddAudioSourceConfiguration("a", "0"); },
       "none",
       "AudioSourceConfiguration=0|Fixed=false|Name=a",
       {true},
       true},
      {"second source finds it on",
       [&] { store.AddAudioSourceConfiguration("b", "0"); },
       "none",
       "AudioSourceConfiguration=0|Fixed=false|Name=a",
       {},
       true},
      {"encoder 1",
       [&] { store.AddAudioEncoderConfiguration("a", "1"); },
       kNoConfig,
       "AudioSourceConfiguration=0|Fixed=false|Name=a",
       {},
       true},
      {"encoder 0",
       [&] { store.AddAudioEncoderConfiguration("a", "0"); },
       "none",
       "AudioEncoderConfiguration=0|AudioSourceConfiguration=0|Fixed=false|Name=a",
       {},
       true},
      {"source under an encoder",
       [&] { store.RemoveAudioSourceConfiguration("a"); },
       kConflict,
       "AudioEncoderConfiguration=0|AudioSourceConfiguration=0|Fixed=false|Name=a",
       {},
       true},
      {"encoder removed",
       [&] { store.RemoveAudioEncoderConfiguration("a"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=0|Fixed=false|Name=a",
       {},
       true},
      {"source of a removed while b holds one",
       [&] { store.RemoveAudioSourceConfiguration("a"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=|Fixed=false|Name=a",
       {},
       true},
      {"deleting b leaves line-in",
       [&] { store.DeleteMediaProfile("b"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=|Fixed=false|Name=a",
       {},
       true},
      {"c takes the source",
       [&] { store.AddAudioSourceConfiguration("c", "0"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=|Fixed=false|Name=a",
       {},
       true},
      {"the last source turns line-in off",
       [&] { store.RemoveAudioSourceConfiguration("c"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=|Fixed=false|Name=a",
       {false},
       false},
      {"removing none again: off already",
       [&] { store.RemoveAudioSourceConfiguration("c"); },
       "none",
       "AudioEncoderConfiguration=|AudioSourceConfiguration=|Fixed=false|Name=a",
       {},
       false},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    audio_->switches.clear();
    EXPECT_EQ(FaultOf(s.step), s.fault);
    EXPECT_EQ(Held("a"), s.held_a);
    EXPECT_EQ(audio_->switches, s.switches);
    EXPECT_EQ(audio_->line_in, s.line_in);
  }
  EXPECT_EQ(Held("b"), "(none)");
  EXPECT_EQ(Held("c"), "AudioSourceConfiguration=|Fixed=false|Name=c");
}

TEST_F(MediaProfilesTest, AudioWithoutADevice) {
  MediaProfiles store;
  store.CreateMediaProfile("a", "a");
  Merge(Group("a"), "AudioSourceConfiguration", "0");
  Merge(Group("a"), "AudioEncoderConfiguration", "0");
  audio_->device = false;
  audio_->line_in = true;
  const std::string held = Held("a");
  EXPECT_EQ(FaultOf([&] { store.AddAudioSourceConfiguration("a", "0"); }), kNoConfig);
  EXPECT_EQ(FaultOf([&] { store.AddAudioEncoderConfiguration("a", "0"); }), kNoConfig);
  // Removals succeed and write nothing.
  EXPECT_EQ(FaultOf([&] { store.RemoveAudioEncoderConfiguration("a"); }), "none");
  EXPECT_EQ(Held("a"), held);
  Merge(Group("a"), "AudioEncoderConfiguration", "");
  EXPECT_EQ(FaultOf([&] { store.RemoveAudioSourceConfiguration("a"); }), "none");
  EXPECT_EQ(Held("a"), "AudioEncoderConfiguration=|AudioSourceConfiguration=0|Fixed=false|Name=a");
  EXPECT_TRUE(audio_->switches.empty());
}

TEST_F(MediaProfilesTest, FailedLineInPassesAfterTheWrite) {
  MediaProfiles store;
  store.CreateMediaProfile("a", "a");
  audio_->fail = true;
  EXPECT_EQ(FaultOf([&] { store.AddAudioSourceConfiguration("a", "0"); }),
            "Sender /: No audio devices available");
  EXPECT_EQ(Held("a"), "AudioSourceConfiguration=0|Fixed=false|Name=a");
  EXPECT_EQ(audio_->switches, std::vector<bool>{true});
}

TEST_F(MediaProfilesTest, ListingAndClearingAudioEncoders) {
  MediaProfiles store;
  // A sub-group of profile "1" and a group named by the prefix alone.
  Merge(Group("1") + "/Extra", "Key", "v");
  Merge(kPrefix, "Key", "v");
  Merge("ONVIF/Media/Profile", "Key", "v");  // before the prefix
  Merge(Group("only/sub"), "Key", "v");      // a profile made of a sub-group alone
  std::vector<std::string> tokens{"kept"};
  EXPECT_EQ(store.GatherAllProfiles(tokens), 4u);
  EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "0", "1", "only"}));
  EXPECT_EQ(store.GetVideoSourceUseCount("0"), 2);
  EXPECT_EQ(store.GetAudioEncoderUseCount(""), 3);  // missing counts as empty

  Merge(Group("0"), "AudioSourceConfiguration", "0");
  Merge(Group("0"), "AudioEncoderConfiguration", "0");
  Merge(Group("1"), "AudioEncoderConfiguration", "0");
  EXPECT_EQ(store.GetAudioEncoderUseCount("0"), 2);
  store.RemoveAudioFromAllProfiles();
  EXPECT_EQ(store.GetAudioEncoderUseCount("0"), 0);
  EXPECT_EQ(Held("0"),
            "AudioEncoderConfiguration=|AudioSourceConfiguration=0|Name=Primary "
            "Profile|VideoEncoderConfiguration=0|VideoSourceConfiguration=0");
  peer_->EraseGroups(settings::GroupNameCollection{kPrefix, "ONVIF/Media/Profile"});
}

TEST(MediaHelperTokens, Checks) {
  const struct {
    std::string token;
    int stream_type;
    bool video_source, video_encoder, audio_source, audio_encoder, ptz;
  } kCases[] = {
      {"0", 0, true, true, true, true, true},       {"1", 1, false, true, false, false, false},
      {"2", -1, false, false, false, false, false}, {"00", -1, false, false, false, false, false},
      {"", -1, false, false, false, false, false},  {" 0", -1, false, false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("'" + c.token + "'");
    EXPECT_EQ(MediaHelper::GetStreamTypeFromVideoToken(c.token), c.stream_type);
    EXPECT_EQ(MediaHelper::ValidVideoSource(c.token), c.video_source);
    EXPECT_EQ(MediaHelper::ValidVideoEncoder(c.token), c.video_encoder);
    EXPECT_EQ(MediaHelper::ValidAudioSource(c.token), c.audio_source);
    EXPECT_EQ(MediaHelper::ValidAudioEncoder(c.token), c.audio_encoder);
    EXPECT_EQ(PtzConfiguration::ValidPtzToken(c.token), c.ptz);
  }
  EXPECT_EQ(MediaHelper::GetVideoTokenFromStreamType(tStream::kFirst), "0");
  EXPECT_EQ(MediaHelper::GetVideoTokenFromStreamType(tStream::kSecond), "1");
  EXPECT_EQ(MediaHelper::GetVideoTokenFromStreamType(tStream::kThird), "");
  EXPECT_EQ(MediaHelper::GetVideoTokenFromStreamType(static_cast<tStream::Type>(-1)), "");
}

}  // namespace
}  // namespace tavik::vorlan::onvif
