// The imaging helper, the focus manager and the imaging service's operations
// against the real settings server (inside scripts/isolate), laid per test
// with the imaging settings service's shipped defaults, and the simulated
// second focus on a private dbus-daemon (its recorded calls). Operations are
// served whole, from HTTP bytes through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/FindMpeg4Stream.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/FocusV2Manager.h"
#include "tavik/vorlan/onvif/ImagingHelper.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::onvif {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using Props = VideoPropertiesHandlerImp::VideoProperties;

constexpr const char* kFocus = "com.vantrel.lens.focusV2";
constexpr const char* kPermission = "{d24e1079-fcfc-4044-92f7-67ebae9c6cb8}";
constexpr const char* kDefaultFocus =
    R"({"min": 0, "max": 100, "minTranslation": -10, "maxTranslation": 10, "position": 12.345})";

// The security service's answer for every forwarded request.
class Permissions : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override { return allowed; }
  std::vector<std::string> allowed;
};

// Stands for the picture adjustments: what was set, and what it reports.
class RecordingProperties : public VideoPropertiesHandlerImp {
 public:
  VideoProperties GetVideoProperties() const override { return reported; }
  void SetVideoProperties(const VideoProperties& properties) const override {
    received.push_back(properties);
  }
  void ResetVideoProperties() const override {}
  VideoProperties reported;
  mutable std::vector<VideoProperties> received;
};

// An imp of another type recorded as the focus manager: the environment then
// has none to hand out.
class NotAFocusManager : public IVorlanService {};

// Groups of one change notice, in order.
class Subscriber : public settings::IChangeCallback {
 public:
  void OnChange(const settings::GroupNameCollection& groups, const core::IniFile&) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& g : groups)
      seen.push_back(g);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::string> seen;  // Guarded by mutex.
};

// "Sender|ter:InvalidArgVal|ter:NoSource|reason" of a fault in a reply, empty
// for an answer.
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
  static const std::regex reason_text("<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>");
  if (std::regex_search(out, reason, reason_text))
    text += reason[1];
  return text;
}

// The fault of a thrown IFaultException in the same form, "none" without.
std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
    return "none";
  } catch (const IFaultException& e) {
    return std::string(e.IsSenderFault() ? "Sender|" : "Receiver|") + e.GetSubcode() + "|" +
           (e.GetSecondSubcode().empty() ? "" : e.GetSecondSubcode() + "|") + e.what();
  }
}

const std::string kNoSource =
    "Sender|ter:InvalidArgVal|ter:NoSource|The requested VideoSource does not exist.";
const std::string kSettingsInvalid =
    "Sender|ter:InvalidArgVal|ter:SettingsInvalid|The requested settings are incorrect.";
const std::string kNoImaging =
    "Receiver|ter:ActionNotSupported|ter:NoImagingForSource|The requested VideoSource does not "
    "support imaging settings.";

class ImagingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    const std::string dir = "/tmp/imaging-settings";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    providers_ = new SimulatedProviders(std::string(R"({"focusV2": )") + kDefaultFocus + "}", "",
                                        false, true);
    shipped_.Load((std::string(TAVIK_SOURCE_DIR) + "/trelund/trelund.ini").c_str());
    shipped_.RemoveGroup("Applications/trelund");
  }
  static void TearDownTestSuite() {
    delete providers_;
    delete server_;
  }

  void SetUp() override { Lay(shipped_); }
  void TearDown() override {
    env_.reset();
    client_.reset();
  }

  // The Imaging groups replaced by `ini`; then a new environment (over its
  // own settings client, with the process's service registry) is made on
  // first use.
  void Lay(const core::IniFile& ini) {
    env_.reset();
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    client_->OverwriteSettings(settings::GroupNameCollection{"Imaging*"}, ini);
    SimulatedProviders::FailMethod(Bus(), "GetMaxPosition", "");
    SimulatedProviders::SetFocusV2(Bus(), kDefaultFocus);
    SimulatedProviders::ClearCalls(Bus());
  }
  // The shipped defaults changed by `edit`.
  void LayEdited(const std::function<void(core::IniFile&)>& edit) {
    core::IniFile ini = shipped_;
    edit(ini);
    Lay(ini);
  }

  VorlanEnv* Env() {
    if (!env_) {
      env_ = std::make_unique<VorlanEnv>(client_.get());
      permissions_ = new Permissions;
      env_->AddImp(TypeInfo::Of<imp::ProviderImp<interfaces::ISecurityProvider>>(),
                   new imp::ProviderImp<interfaces::ISecurityProvider>(permissions_));
    }
    return env_.get();
  }
  msgbus::IMsgBus* Bus() { return &imp::MsgBusImp::GetMsgBus(Env()); }

  // The recorded calls of the focus since the last look.
  std::vector<std::string> FocusCalls() {
    std::vector<std::string> out;
    for (const auto& c : SimulatedProviders::Calls(Bus()))
      if (c.interface == kFocus)
        out.push_back(c.text);
    SimulatedProviders::ClearCalls(Bus());
    return out;
  }

  std::string Stored(const std::string& locator) { return client_->GetValue(locator); }

  // One operation served whole; forwarded (so its permission is checked)
  // when `user_permissions` is given.
  std::string Call(const std::string& operation, const std::string& body,
                   const std::vector<std::string>* user_permissions = nullptr) {
    Env();
    const std::string envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
        R"( xmlns:i="http://www.onvif.org/ver20/imaging/wsdl" xmlns:t="http://www.onvif.org/ver10/schema">)"
        "<s:Body><i:" +
        operation + ">" + body + "</i:" + operation + "></s:Body></s:Envelope>";
    if (user_permissions != nullptr)
      permissions_->allowed = *user_permissions;
    std::string http = vorlan::testing::HttpPost("/onvif/imaging_service", envelope);
    if (user_permissions != nullptr)
      http.insert(http.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.7\r\n");
    return vorlan::testing::ServeOne(http, nullptr, nullptr);
  }
  std::string Set(const std::string& settings, const char* token = "0") {
    return Call("SetImagingSettings", std::string("<i:VideoSourceToken>") + token +
                                          "</i:VideoSourceToken>" + "<i:ImagingSettings>" +
                                          settings + "</i:ImagingSettings>");
  }

  // The reply element of `out` ("<tt:...>...</tt:...>" between the
  // response's tags).
  static std::string Body(const std::string& out, const std::string& response) {
    const std::string open = "<Imaging:" + response + ">";
    const auto from = out.find(open);
    const auto to = out.find("</Imaging:" + response + ">");
    if (from == std::string::npos || to == std::string::npos)
      return "missing in: " + out;
    return out.substr(from + open.size(), to - from - open.size());
  }

  static inline ChildProcess* server_ = nullptr;
  static inline SimulatedProviders* providers_ = nullptr;
  static inline core::IniFile shipped_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
  Permissions* permissions_ = nullptr;
};

// A helper over one request context of its own.
class Request {
 public:
  Request() : soap_(soap_new()), context_(soap_) {}
  ~Request() {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  SoapContext* context() { return &context_; }

 private:
  struct soap* soap_;
  SoapContext context_;
};

TEST_F(ImagingTest, GetImagingSettingsAnswersTheShippedDefaults) {
  const std::string out = Call("GetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  // The camera has no backlight compensation group; the focus is the
  // simulated lens's range in automatic mode.
  EXPECT_EQ(Body(out, "GetImagingSettingsResponse"),
            "<Imaging:ImagingSettings><tt:Brightness>50</tt:Brightness>"
            "<tt:ColorSaturation>50</tt:ColorSaturation><tt:Contrast>50</tt:Contrast>"
            "<tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Priority>LowNoise</tt:Priority>"
            "<tt:Window></tt:Window><tt:MaxExposureTime>33300</tt:MaxExposureTime>"
            "<tt:MaxGain>28</tt:MaxGain><tt:ExposureTime>33300</tt:ExposureTime>"
            "<tt:Gain>28</tt:Gain></tt:Exposure><tt:Focus><tt:AutoFocusMode>AUTO</tt:AutoFocusMode>"
            "<tt:DefaultSpeed>1</tt:DefaultSpeed><tt:NearLimit>0</tt:NearLimit>"
            "<tt:FarLimit>100</tt:FarLimit></tt:Focus><tt:IrCutFilter>AUTO</tt:IrCutFilter>"
            "<tt:Sharpness>0</tt:Sharpness></Imaging:ImagingSettings>");
}

TEST_F(ImagingTest, ReadsFollowTheLaidGroups) {
  struct Case {
    const char* name;
    std::function<void(core::IniFile&)> edit;
    bool exposure, ir_cut, backlight;
    tt__IrCutFilterMode ir_mode;
    float max_gain;
  };
  const Case kCases[] = {
      {"shipped", [](core::IniFile&) {}, true, true, false, tt__IrCutFilterMode__AUTO, 28},
      {"manual without its group",
       [](core::IniFile& i) {
         i.SetValue("Imaging/DayNight", "Mode", "Manual");
         i.RemoveGroup("Imaging/DayNight/Manual");
       },
       true, false, false, tt__IrCutFilterMode__AUTO, 28},
      {"manual day", [](core::IniFile& i) { i.SetValue("Imaging/DayNight", "Mode", "Manual"); },
       true, true, false, tt__IrCutFilterMode__ON, 28},
      {"manual night",
       [](core::IniFile& i) {
         i.SetValue("Imaging/DayNight", "Mode", "Manual");
         i.SetValue("Imaging/DayNight/Manual", "FilterSetting", "night");
       },
       true, true, false, tt__IrCutFilterMode__OFF, 28},
      {"texts compare exactly",
       [](core::IniFile& i) {
         i.SetValue("Imaging/DayNight", "Mode", "Manual");
         i.SetValue("Imaging/DayNight/Manual", "FilterSetting", "Day");
       },
       true, true, false, tt__IrCutFilterMode__AUTO, 28},
      {"mode other than Manual",
       [](core::IniFile& i) { i.SetValue("Imaging/DayNight", "Mode", "manual"); }, true, true,
       false, tt__IrCutFilterMode__AUTO, 28},
      {"no max gain",
       [](core::IniFile& i) {
         i.RemoveGroup("Imaging/Exposure/Auto");
         i.SetValue("Imaging/Exposure/Auto", "ExposurePriority", "framerate");
       },
       true, true, false, tt__IrCutFilterMode__AUTO, 0},
      {"unreadable max gain",
       [](core::IniFile& i) { i.SetValue("Imaging/Exposure/Auto", "MaxGain", "high"); }, true, true,
       false, tt__IrCutFilterMode__AUTO, 0},
      {"no manual gain",
       [](core::IniFile& i) {
         i.RemoveGroup("Imaging/Exposure/Manual");
         i.SetValue("Imaging/Exposure/Manual", "Exposure.msec", "10");
       },
       false, true, false, tt__IrCutFilterMode__AUTO, 0},
      {"backlight",
       [](core::IniFile& i) {
         i.SetValue("Imaging/BackLightCompensation", "Mode", "On");
         i.SetValue("Imaging/BackLightCompensation/On", "BlcGain", "12.5");
       },
       true, true, true, tt__IrCutFilterMode__AUTO, 28},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LayEdited(c.edit);
    Env();
    Request request;
    ImagingHelper helper(request.context());
    tt__ImagingSettings20* s = nullptr;
    ASSERT_TRUE(helper.GetImagingSettings("0", &s));
    ASSERT_NE(s->Brightness, nullptr);
    ASSERT_NE(s->Sharpness, nullptr);
    EXPECT_EQ(s->Exposure != nullptr, c.exposure);
    EXPECT_EQ(s->IrCutFilter != nullptr, c.ir_cut);
    EXPECT_EQ(s->BacklightCompensation != nullptr, c.backlight);
    if (s->IrCutFilter != nullptr) {
      EXPECT_EQ(*s->IrCutFilter, c.ir_mode);
    }
    if (s->Exposure != nullptr) {
      EXPECT_EQ(*s->Exposure->MaxGain, c.max_gain);
      EXPECT_EQ(s->Exposure->MinGain, nullptr);
      EXPECT_EQ(s->Exposure->Iris, nullptr);
    }
    if (s->BacklightCompensation != nullptr) {
      EXPECT_EQ(s->BacklightCompensation->Mode, tt__BacklightCompensationMode__ON);
      EXPECT_EQ(*s->BacklightCompensation->Level, 12.5f);
    }
    // The first-version record: the same values, the unmapped ones 0.
    tt__ImagingSettings* first = nullptr;
    ASSERT_TRUE(helper.GetImagingSettings("whatever", &first));
    EXPECT_EQ(first->Exposure != nullptr, c.exposure);
    if (first->Exposure != nullptr) {
      EXPECT_EQ(first->Exposure->MaxGain, c.max_gain);
      EXPECT_EQ(first->Exposure->MinIris, 0.0f);
    }
    ASSERT_NE(first->Focus, nullptr);
    EXPECT_EQ(first->Focus->FarLimit, 100.0f);
  }
}

TEST_F(ImagingTest, SetsConvertCheckAndStore) {
  const struct {
    const char* name;
    std::string settings;
    std::string fault;
    std::vector<std::pair<const char*, const char*>> stored;
  } kCases[] = {
      {"sharpness 128",
       "<t:Sharpness>128</t:Sharpness>",
       "",
       {{"[Imaging/General/Auto]SharpnessOffset", "128"}}},
      {"sharpness 128.5",
       "<t:Sharpness>128.5</t:Sharpness>",
       kSettingsInvalid,
       {{"[Imaging/General/Auto]SharpnessOffset", "0"}}},
      {"sharpness 200 with a good gain",
       "<t:Exposure><t:Mode>MANUAL</t:Mode><t:Gain>3</t:Gain></t:Exposure>"
       "<t:Sharpness>200</t:Sharpness>",
       kSettingsInvalid,
       {{"[Imaging/General/Auto]SharpnessOffset", "0"},
        {"[Imaging/Exposure/Manual]Gain", "28.0"},
        {"[Imaging/Exposure]Mode", "Auto"}}},
      {"NaN",
       "<t:Sharpness>NaN</t:Sharpness>",
       kSettingsInvalid,
       {{"[Imaging/General/Auto]SharpnessOffset", "0"}}},
      {"exposure time in single precision",
       "<t:Exposure><t:Mode>MANUAL</t:Mode><t:Priority>FrameRate</t:Priority>"
       "<t:MinExposureTime>5</t:MinExposureTime><t:ExposureTime>33333</t:ExposureTime>"
       "<t:MaxExposureTime>250000</t:MaxExposureTime><t:Iris>4</t:Iris></t:Exposure>",
       "",
       {{"[Imaging/Exposure]Mode", "Manual"},
        {"[Imaging/Exposure/Auto]ExposurePriority", "framerate"},
        {"[Imaging/Exposure/Manual]Exposure.msec", "33.33300018310547"},
        {"[Imaging/Exposure/Auto/Mode#Normal]MaxExposure.msec", "250"}}},
      {"exposure time beyond 250 ms",
       "<t:Exposure><t:Mode>MANUAL</t:Mode><t:ExposureTime>250001</t:ExposureTime></t:Exposure>",
       kSettingsInvalid,
       {{"[Imaging/Exposure]Mode", "Auto"}}},
      {"backlight missing here is skipped",
       "<t:BacklightCompensation><t:Mode>ON</t:Mode><t:Level>3</t:Level>"
       "</t:BacklightCompensation><t:Sharpness>-5</t:Sharpness>",
       "",
       {{"[Imaging/BackLightCompensation]Mode", ""},
        {"[Imaging/General/Auto]SharpnessOffset", "-5"}}},
      {"backlight level above 32",
       "<t:BacklightCompensation><t:Mode>ON</t:Mode><t:Level>33</t:Level>"
       "</t:BacklightCompensation>",
       kSettingsInvalid,
       {}},
      {"ir cut on",
       "<t:IrCutFilter>ON</t:IrCutFilter>",
       "",
       {{"[Imaging/DayNight]Mode", "Manual"}, {"[Imaging/DayNight/Manual]FilterSetting", "day"}}},
      {"ir cut off",
       "<t:IrCutFilter>OFF</t:IrCutFilter>",
       "",
       {{"[Imaging/DayNight]Mode", "Manual"}, {"[Imaging/DayNight/Manual]FilterSetting", "night"}}},
      {"ir cut auto keeps the filter",
       "<t:IrCutFilter>AUTO</t:IrCutFilter>",
       "",
       {{"[Imaging/DayNight]Mode", "Auto"}, {"[Imaging/DayNight/Manual]FilterSetting", "day"}}},
      {"focus limits must be sent back exactly",
       "<t:Focus><t:AutoFocusMode>MANUAL</t:AutoFocusMode><t:FarLimit>99.5</t:FarLimit>"
       "</t:Focus><t:Sharpness>3</t:Sharpness>",
       kSettingsInvalid,
       {{"[Imaging/General/Auto]SharpnessOffset", "0"}, {"[Imaging/Focus]Mode", "Auto"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Lay(shipped_);
    EXPECT_EQ(FaultOf(Set(c.settings)), c.fault);
    for (const auto& [locator, value] : c.stored)
      EXPECT_EQ(Stored(locator), value) << locator;
  }
}

TEST_F(ImagingTest, RequestsWithoutSourceOrSettings) {
  EXPECT_EQ(FaultOf(Set("<t:Sharpness>1</t:Sharpness>", "1")), kNoSource);
  EXPECT_EQ(FaultOf(Call("SetImagingSettings", "<i:ImagingSettings/>")), kNoSource);
  EXPECT_EQ(FaultOf(Call("SetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>")), "");
  for (const char* op :
       {"GetImagingSettings", "GetOptions", "Move", "GetMoveOptions", "Stop", "GetStatus"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(FaultOf(Call(op, "<i:VideoSourceToken>1</i:VideoSourceToken>")), kNoSource);
    EXPECT_EQ(FaultOf(Call(op, "")), kNoSource);
  }
  EXPECT_EQ(FocusCalls(), std::vector<std::string>{});
}

TEST_F(ImagingTest, ChangingOperationsAskForThePermission) {
  const std::vector<std::string> none{"{unrelated}"};
  const std::vector<std::string> granted{kPermission};
  const std::string kNotAuthorized = "Sender|ter:NotAuthorized|Sender not authorized";
  EXPECT_EQ(FaultOf(Call("SetImagingSettings", "", &none)), kNotAuthorized);
  EXPECT_EQ(FaultOf(Call("Move", "", &none)), kNotAuthorized);
  EXPECT_EQ(FaultOf(Call("Stop", "", &none)), kNotAuthorized);
  EXPECT_EQ(
      FaultOf(Call("GetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>", &none)), "");
  EXPECT_EQ(FaultOf(Call("SetImagingSettings",
                         "<i:VideoSourceToken>0</i:VideoSourceToken><i:ImagingSettings>"
                         "<t:Sharpness>7</t:Sharpness></i:ImagingSettings>",
                         &granted)),
            "");
  EXPECT_EQ(Stored("[Imaging/General/Auto]SharpnessOffset"), "7");
}

TEST_F(ImagingTest, ExposureTimeReadsBackAsSet) {
  EXPECT_EQ(FaultOf(Set("<t:Exposure><t:Mode>MANUAL</t:Mode><t:ExposureTime>33333"
                        "</t:ExposureTime></t:Exposure>")),
            "");
  const std::string out = Call("GetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_NE(out.find("<tt:Mode>MANUAL</tt:Mode>"), std::string::npos) << out;
  EXPECT_NE(out.find("<tt:ExposureTime>33333</tt:ExposureTime>"), std::string::npos) << out;
}

TEST_F(ImagingTest, PictureAdjustmentsGoToTheHandlerAtOnce) {
  const struct {
    const char* settings;
    Props::propType type;
    int mode, value;
  } kCases[] = {
      {"<t:Brightness>49.5</t:Brightness>", Props::kBrightness, 0, 50},
      {"<t:Brightness>50</t:Brightness>", Props::kBrightness, 1, 50},
      {"<t:Brightness>99.5</t:Brightness>", Props::kBrightness, 0, 100},
      {"<t:Contrast>0</t:Contrast>", Props::kContrast, 0, 0},
      {"<t:ColorSaturation>12.4</t:ColorSaturation>", Props::kSaturation, 0, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    Lay(shipped_);
    auto* handler = new RecordingProperties;
    Env()->AddImp(TypeInfo::Of<VideoPropertiesHandlerImp>(), handler);
    EXPECT_EQ(FaultOf(Set(c.settings)), "");
    ASSERT_EQ(handler->received.size(), 1u);
    int mode = -1, value = -1;
    ASSERT_TRUE(handler->received[0].getProperty(c.type, &mode, &value));
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(value, c.value);
  }
  // Reported values are read through the handler; one it does not report
  // reads 50.
  Lay(shipped_);
  auto* handler = new RecordingProperties;
  handler->reported.setProperty(Props::kContrast, 0, 81);
  Env()->AddImp(TypeInfo::Of<VideoPropertiesHandlerImp>(), handler);
  const std::string out = Call("GetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_NE(out.find("<tt:Brightness>50</tt:Brightness>"), std::string::npos) << out;
  EXPECT_NE(out.find("<tt:Contrast>81</tt:Contrast>"), std::string::npos) << out;
}

TEST_F(ImagingTest, ConversionsSkipMissingSettingsAndStopOutOfRange) {
  Env();
  const struct {
    const char* name;
    std::function<bool(ImagingHelper&)> convert;
    bool result;
  } kCases[] = {
      {"sharpness in range", [](ImagingHelper& h) { return h.FromSharpness(-128); }, true},
      {"sharpness out of range", [](ImagingHelper& h) { return h.FromSharpness(-129); }, false},
      {"gain NaN",
       [](ImagingHelper& h) {
         const float nan = std::nanf("");
         return h.FromExposureGain(&nan);
       },
       false},
      {"absent gain", [](ImagingHelper& h) { return h.FromExposureGain(nullptr); }, true},
      {"backlight the camera lacks",
       [](ImagingHelper& h) {
         return h.FromBacklightCompensationMode(tt__BacklightCompensationMode__ON);
       },
       true},
      {"unknown exposure mode",
       [](ImagingHelper& h) { return h.FromExposureMode(static_cast<tt__ExposureMode>(7)); },
       false},
      {"unknown ir cut mode",
       [](ImagingHelper& h) { return h.FromIrCutFilterMode(static_cast<tt__IrCutFilterMode>(3)); },
       false},
      {"ignored iris",
       [](ImagingHelper& h) {
         const float iris = -1000;
         return h.FromExposureIris(&iris);
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Request request;
    ImagingHelper helper(request.context());
    EXPECT_EQ(c.convert(helper), c.result);
  }
}

TEST_F(ImagingTest, SaveKeepsWhatOthersStoredMeanwhile) {
  Env();
  Subscriber subscriber;
  settings::TavikSettingsClient watcher(settings::TavikSettingsClient::kMultiThreaded);
  watcher.Subscribe(&subscriber, "Imaging*");
  Request request;
  ImagingHelper helper(request.context());
  // The imaging settings service answers a white-balance square after the
  // helper loaded its groups.
  core::IniFile other;
  other.SetValue("Imaging/WhiteBalance/MacbethSquare", "DarkSkinSquare", "1_2_3_4_sent");
  watcher.MergeSettings(other);
  ASSERT_TRUE(WaitUntil([&] { return subscriber.Seen().size() == 1; }));
  ASSERT_TRUE(helper.FromSharpness(9));
  ASSERT_TRUE(helper.FromIrCutFilterMode(tt__IrCutFilterMode__AUTO));
  ASSERT_TRUE(helper.Save());
  EXPECT_EQ(Stored("[Imaging/WhiteBalance/MacbethSquare]DarkSkinSquare"), "1_2_3_4_sent");
  EXPECT_EQ(Stored("[Imaging/General/Auto]SharpnessOffset"), "9");
  // The merge named only the two groups whose keys the conversions wrote.
  ASSERT_TRUE(WaitUntil([&] { return subscriber.Seen().size() >= 2; }));
  const auto seen = subscriber.Seen();
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()),
            (std::vector<std::string>{"Imaging/DayNight", "Imaging/General/Auto"}));
  watcher.UnSubscribe(&subscriber);
}

TEST_F(ImagingTest, OptionsAndCapabilities) {
  const std::string out = Call("GetOptions", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_EQ(Body(out, "GetOptionsResponse"),
            "<Imaging:ImagingOptions><tt:BacklightCompensation><tt:Mode>ON</tt:Mode>"
            "<tt:Mode>OFF</tt:Mode><tt:Level><tt:Min>0</tt:Min><tt:Max>32</tt:Max></tt:Level>"
            "</tt:BacklightCompensation><tt:Brightness><tt:Min>0</tt:Min><tt:Max>100</tt:Max>"
            "</tt:Brightness><tt:ColorSaturation><tt:Min>0</tt:Min><tt:Max>100</tt:Max>"
            "</tt:ColorSaturation><tt:Contrast><tt:Min>0</tt:Min><tt:Max>100</tt:Max>"
            "</tt:Contrast><tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Mode>MANUAL</tt:Mode>"
            "<tt:Priority>LowNoise</tt:Priority><tt:Priority>FrameRate</tt:Priority>"
            "<tt:MaxExposureTime><tt:Min>0</tt:Min><tt:Max>250000</tt:Max></tt:MaxExposureTime>"
            "<tt:MaxGain><tt:Min>0</tt:Min><tt:Max>100</tt:Max></tt:MaxGain><tt:ExposureTime>"
            "<tt:Min>0</tt:Min><tt:Max>250000</tt:Max></tt:ExposureTime><tt:Gain><tt:Min>0"
            "</tt:Min><tt:Max>100</tt:Max></tt:Gain></tt:Exposure><tt:Focus><tt:AutoFocusModes>"
            "AUTO</tt:AutoFocusModes><tt:AutoFocusModes>MANUAL</tt:AutoFocusModes>"
            "<tt:DefaultSpeed><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:DefaultSpeed>"
            "<tt:NearLimit><tt:Min>0</tt:Min><tt:Max>0</tt:Max></tt:NearLimit><tt:FarLimit>"
            "<tt:Min>100</tt:Min><tt:Max>100</tt:Max></tt:FarLimit></tt:Focus>"
            "<tt:IrCutFilterModes>ON</tt:IrCutFilterModes><tt:IrCutFilterModes>OFF"
            "</tt:IrCutFilterModes><tt:IrCutFilterModes>AUTO</tt:IrCutFilterModes><tt:Sharpness>"
            "<tt:Min>-128</tt:Min><tt:Max>127</tt:Max></tt:Sharpness></Imaging:ImagingOptions>");
  const std::string caps = Call("GetServiceCapabilities", "");
  EXPECT_EQ(Body(caps, "GetServiceCapabilitiesResponse"),
            "<Imaging:Capabilities ImageStabilization=\"false\"></Imaging:Capabilities>");
  EXPECT_EQ(Body(Call("GetMoveOptions", "<i:VideoSourceToken>0</i:VideoSourceToken>"),
                 "GetMoveOptionsResponse"),
            "<Imaging:MoveOptions><tt:Absolute><tt:Position><tt:Min>0</tt:Min><tt:Max>100</tt:Max>"
            "</tt:Position><tt:Speed><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:Speed>"
            "</tt:Absolute><tt:Relative><tt:Distance><tt:Min>-10</tt:Min><tt:Max>10</tt:Max>"
            "</tt:Distance><tt:Speed><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:Speed>"
            "</tt:Relative></Imaging:MoveOptions>");
}

TEST_F(ImagingTest, WithoutFocusManager) {
  Env()->AddImp(TypeInfo::Of<IFocusManager>(), new NotAFocusManager);
  const std::string settings =
      Call("GetImagingSettings", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_EQ(settings.find("<tt:Focus>"), std::string::npos) << settings;
  EXPECT_NE(settings.find("<tt:Sharpness>0</tt:Sharpness>"), std::string::npos) << settings;
  const std::string options = Call("GetOptions", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_EQ(options.find("<tt:Focus>"), std::string::npos) << options;
  EXPECT_EQ(
      Body(Call("GetStatus", "<i:VideoSourceToken>0</i:VideoSourceToken>"), "GetStatusResponse"),
      "<Imaging:Status></Imaging:Status>");
  for (const char* op : {"Move", "GetMoveOptions", "Stop"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(FaultOf(Call(op, "<i:VideoSourceToken>0</i:VideoSourceToken>")), kNoImaging);
  }
  // The focus of a set is then not looked at.
  EXPECT_EQ(FaultOf(Set("<t:Focus><t:AutoFocusMode>MANUAL</t:AutoFocusMode><t:FarLimit>3"
                        "</t:FarLimit></t:Focus><t:Sharpness>4</t:Sharpness>")),
            "");
  EXPECT_EQ(Stored("[Imaging/General/Auto]SharpnessOffset"), "4");
  EXPECT_EQ(FocusCalls(), std::vector<std::string>{});
}

TEST_F(ImagingTest, FocusRangeIsAskedOnceAndKept) {
  FocusV2Manager manager(Env());
  Request request;
  tt__FocusOptions20* options = manager.GetOptions(request.context());
  EXPECT_EQ(options->FarLimit->Max, 100.0f);
  EXPECT_EQ(FocusCalls(), (std::vector<std::string>{"GetMinPosition []", "GetMaxPosition []"}));
  SimulatedProviders::SetFocusV2(Bus(), R"({"min": 5, "max": 50})");
  options = manager.GetOptions(request.context());
  EXPECT_EQ(options->NearLimit->Min, 0.0f);
  EXPECT_EQ(options->FarLimit->Max, 100.0f);
  manager.GetMoveOptions(request.context());
  EXPECT_EQ(FocusCalls(),
            (std::vector<std::string>{"GetMinTranslation []", "GetMaxTranslation []"}));
  // A query that failed is asked again.
  FocusV2Manager fresh(Env());
  SimulatedProviders::FailMethod(Bus(), "GetMaxPosition", "com.vantrel.Error.Failed");
  EXPECT_THROW(fresh.GetOptions(request.context()), osa::Exception);
  SimulatedProviders::FailMethod(Bus(), "GetMaxPosition", "");
  EXPECT_EQ(fresh.GetOptions(request.context())->FarLimit->Max, 50.0f);
  EXPECT_EQ(FocusCalls(), (std::vector<std::string>{"GetMinPosition []", "GetMaxPosition []",
                                                    "GetMaxPosition []"}));
}

TEST_F(ImagingTest, FocusModeIsWrittenOnChangeAndAutoFocusOnEveryAuto) {
  LayEdited([](core::IniFile& i) { i.RemoveGroup("Imaging/Focus"); });
  FocusV2Manager manager(Env());
  Request request;
  // A missing mode reads automatic.
  EXPECT_EQ(manager.GetSettingsV2(request.context())->AutoFocusMode, tt__AutoFocusMode__AUTO);
  Subscriber subscriber;
  client_->Subscribe(&subscriber, "Imaging/Focus");
  tt__FocusConfiguration20 config{};
  float near = 0, far = 100, speed = 1;
  config.NearLimit = &near;
  config.FarLimit = &far;
  config.DefaultSpeed = &speed;
  config.AutoFocusMode = tt__AutoFocusMode__MANUAL;
  manager.SetSettings(&config);
  EXPECT_EQ(Stored("[Imaging/Focus]Mode"), "Manual");
  manager.SetSettings(&config);
  config.AutoFocusMode = tt__AutoFocusMode__AUTO;
  manager.SetSettings(&config);
  manager.SetSettings(&config);
  EXPECT_EQ(Stored("[Imaging/Focus]Mode"), "Auto");
  ASSERT_TRUE(WaitUntil([&] { return subscriber.Seen().size() >= 2; }));
  EXPECT_EQ(subscriber.Seen().size(), 2u);
  const auto calls = FocusCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AutoFocus [true]"), 2);
  // A refused configuration changes nothing.
  speed = 2;
  config.AutoFocusMode = tt__AutoFocusMode__MANUAL;
  EXPECT_EQ(FaultOf([&] { manager.SetSettings(&config); }), kSettingsInvalid);
  speed = 1;
  far = 100.0001f;
  EXPECT_EQ(FaultOf([&] { manager.SetSettings(&config); }), kSettingsInvalid);
  EXPECT_EQ(Stored("[Imaging/Focus]Mode"), "Auto");
  client_->UnSubscribe(&subscriber);
}

TEST_F(ImagingTest, FocusMovesInOrderWithTheirReasons) {
  const std::string kInvalid = "Sender|ter:InvalidArgVal|";
  const struct {
    const char* name;
    std::string body;
    std::string fault;
    std::vector<std::string> moves;
  } kCases[] = {
      {"position beyond the range",
       "<t:Absolute><t:Position>150</t:Position></t:Absolute>",
       kInvalid + "Focus position '150' is out of range [0, 100].",
       {}},
      {"position at the end",
       "<t:Absolute><t:Position>100</t:Position></t:Absolute>",
       "",
       {"SetPosition [100.0]"}},
      {"speed",
       "<t:Relative><t:Distance>10</t:Distance><t:Speed>0.5</t:Speed></t:Relative>",
       kInvalid + "Focus speed '0.5' is out of range [1, 1].",
       {}},
      {"both, absolute first",
       "<t:Absolute><t:Position>20.5</t:Position><t:Speed>1</t:Speed></t:Absolute>"
       "<t:Relative><t:Distance>-2</t:Distance></t:Relative>",
       "",
       {"SetPosition [20.5]", "RelativeFocus [-2.0]"}},
      {"a bad relative after a good absolute",
       "<t:Absolute><t:Position>1</t:Position></t:Absolute>"
       "<t:Relative><t:Distance>10.25</t:Distance></t:Relative>",
       kInvalid + "Focus translation '10.25' is out of range [-10, 10].",
       {"SetPosition [1.0]"}},
      {"continuous first",
       "<t:Absolute><t:Position>1</t:Position></t:Absolute>"
       "<t:Continuous><t:Speed>1</t:Speed></t:Continuous>",
       "Sender|ter:OperationProhibited|Continuous focus is not supported.",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Lay(shipped_);
    const std::string out =
        Call("Move", "<i:VideoSourceToken>0</i:VideoSourceToken><i:Focus>" + c.body + "</i:Focus>");
    EXPECT_EQ(FaultOf(out), c.fault);
    std::vector<std::string> moves;
    for (const auto& call : FocusCalls())
      if (call.rfind("Get", 0) != 0)
        moves.push_back(call);
    EXPECT_EQ(moves, c.moves);
  }
  EXPECT_EQ(FaultOf(Call("Move", "<i:VideoSourceToken>0</i:VideoSourceToken>")),
            kInvalid + "No focus move operations provided.");
  // NaN is within no range (the runtime reads it with either sign).
  const std::string nan = FaultOf(Call("Move",
                                       "<i:VideoSourceToken>0</i:VideoSourceToken><i:Focus>"
                                       "<t:Absolute><t:Position>NaN</t:Position></t:Absolute>"
                                       "</i:Focus>"));
  EXPECT_TRUE(std::regex_match(
      nan, std::regex("Sender\\|ter:InvalidArgVal\\|Focus position '-?nan' is out of range "
                      "\\[0, 100\\]\\.")))
      << nan;
  EXPECT_EQ(FaultOf(Call("Stop", "<i:VideoSourceToken>0</i:VideoSourceToken>")),
            "Sender|ter:OperationProhibited|Focus stop is not supported.");
}

TEST_F(ImagingTest, StatusRoundsThroughTwoDecimals) {
  // The runtime writes the float 12.35 with nine digits.
  const std::string out = Call("GetStatus", "<i:VideoSourceToken>0</i:VideoSourceToken>");
  EXPECT_EQ(Body(out, "GetStatusResponse"),
            "<Imaging:Status><tt:FocusStatus20><tt:Position>12.3500004</tt:Position>"
            "<tt:MoveStatus>UNKNOWN</tt:MoveStatus></tt:FocusStatus20></Imaging:Status>");
  FocusV2Manager manager(Env());
  Request request;
  EXPECT_EQ(manager.GetStatus(request.context())->Position, 12.35f);
  // The moves reach the lens, whose position the status reads.
  EXPECT_EQ(FaultOf(Call("Move",
                         "<i:VideoSourceToken>0</i:VideoSourceToken><i:Focus>"
                         "<t:Absolute><t:Position>75</t:Position></t:Absolute>"
                         "<t:Relative><t:Distance>0.254</t:Distance></t:Relative>"
                         "</i:Focus>")),
            "");
  EXPECT_EQ(manager.GetStatus(request.context())->Position, 75.25f);
  EXPECT_EQ(manager.GetStatus(request.context())->MoveStatus, tt__MoveStatus__UNKNOWN);
}

TEST(FindMpeg4StreamTest, TakesTheFirstExactMatch) {
  auto streams = [](std::vector<std::string> encodings) {
    std::vector<StreamDescription> out;
    for (const auto& e : encodings) {
      out.emplace_back(tMedia::kVideo, tStream::kFirst);
      out.back().setEncoding(e);
    }
    return out;
  };
  const auto three = streams({"H264", "MPEG4", "MPEG4"});
  EXPECT_EQ(FindMpeg4Stream(three.begin(), three.end()) - three.begin(), 1);
  for (const auto& none : {streams({}), streams({"H264", "mpeg4", "MPEG-4"})}) {
    EXPECT_EQ(FaultOf([&] { FindMpeg4Stream(none.begin(), none.end()); }),
              "Sender||Unable to find suitable MPEG4 stream");
  }
}

}  // namespace
}  // namespace tavik::vorlan::onvif
