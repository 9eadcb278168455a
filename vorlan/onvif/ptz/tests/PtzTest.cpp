// The positioning, lens and rotation datagram objects on a private dbus-daemon
// against the simulated head, lens and security providers (their recorded
// calls), on an environment clock the tests set.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/cutil/spheremap.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/UDPForwarderService.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/WindowBlankingManager.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/testing/TestService.h"

namespace tavik::vorlan::imp {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using P = PositioningImp;

constexpr unsigned kStart = 1000000;

class TestClock : public osa::ITimeSource {
 public:
  void GetTime(osa::TimeStruct& out) const override { out = now_; }
  void Set(double seconds) {
    const unsigned whole = static_cast<unsigned>(seconds);
    now_ = osa::TimeStruct(kStart + whole, static_cast<unsigned>((seconds - whole) * 1e6 + 0.5));
  }

 private:
  osa::TimeStruct now_{kStart, 0};
};

class PtzTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
  }
  void SetUp() override { MakeEnv(core::IniFile()); }
  void TearDown() override { env_.reset(); }

  void MakeEnv(const core::IniFile& settings) {
    env_.reset();
    clock_ = new TestClock;
    env_ = std::make_unique<VorlanEnv>(settings, clock_);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &MsgBusImp::GetMsgBus(env_.get());
  }
  // The recorded calls of one interface since the last look.
  std::vector<std::string> Calls(const std::string& iface) {
    std::vector<std::string> out;
    for (const auto& c : SimulatedProviders::Calls(bus_))
      if (c.interface == iface)
        out.push_back(c.text);
    SimulatedProviders::ClearCalls(bus_);
    return out;
  }

  // A stored setting, empty when absent.
  std::string Setting(const std::string& group, const std::string& key) {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(group, ini);
    return ini.GetValueOrDefault(group, key);
  }

  std::unique_ptr<VorlanEnv> env_;
  TestClock* clock_ = nullptr;
  msgbus::IMsgBus* bus_ = nullptr;
};

const char* const kPan = "com.vantrel.motion.pan";
const char* const kTilt = "com.vantrel.motion.tilt";

TEST(PositioningConvert, TruncatesInThirtyTwoBits) {
  const struct {
    P::kUnits from, to;
    int value, want;
  } cases[] = {
      {P::kMillidegrees, P::kCentidegrees, -15, -1},
      {P::kQ10Degrees, P::kCentidegrees, 368640, 36000},
      {P::kCentidegrees, P::kQ10Degrees, 36000, 368640},
      {P::kCentidegrees, P::kQ10Degrees, 1, 10},
      {P::kMillidegrees, P::kQ10Degrees, 1000, 1024},
      {P::kQ10Degrees, P::kMillidegrees, 1024, 1000},
      {P::kCentidegrees, P::kMillidegrees, -7, -70},
      {P::kMillidegrees, P::kMillidegrees, 12345, 12345},
  };
  for (const auto& c : cases)
    EXPECT_EQ(P::Convert(c.from, c.to, c.value), c.want)
        << c.from << "->" << c.to << " " << c.value;
  EXPECT_THROW(P::Convert(static_cast<P::kUnits>(7), P::kMillidegrees, 1), osa::Exception);
}

TEST_F(PtzTest, AbsoluteMovesWrapPanClampOnlyOrderedLimitsAndHoldAxes) {
  const struct {
    const char* head;  // the description's "head"
    P::PtzTuple target;
    P::SpeedTuple speed;
    std::vector<std::string> pan, tilt;
  } cases[] = {
      // The pan axis without a range (max not above min) is not clamped.
      {R"({"pan": {"min": 0, "max": 0}})",
       {P::kMillidegrees, -10, true, -10, true},
       {},
       {"SetPosition [359990,300]"},
       {"SetPosition [-10,300]"}},
      {R"({"pan": {"min": 0, "max": 0}})",
       {P::kMillidegrees, -360000, true, 0, false},
       {},
       {"SetPosition [360000,300]"},
       {}},
      // Ordered limits clamp; tilt never wraps.
      {R"({})",
       {P::kCentidegrees, 37000, true, -10000, true},
       {},
       {"SetPosition [10000,300]"},
       {"SetPosition [-90000,300]"}},
      {R"({})",
       {P::kCentidegrees, 100, true, 100, true},
       [] {
         P::SpeedTuple s;
         s.SetPanValue(2.0);
         return s;
       }(),
       {"SetPositionAtSpeed [1000,1.0,300]"},
       {"SetPosition [1000,300]"}},
  };
  for (const auto& c : cases) {
    SimulatedProviders head(std::string(R"({"head": )") + c.head + "}");
    MakeEnv(core::IniFile());
    P positioning(env_.get());
    Calls(kPan);
    positioning.SetPosition(c.target, c.speed, 300);
    const auto all = SimulatedProviders::Calls(bus_);
    std::vector<std::string> pan, tilt;
    for (const auto& call : all) {
      if (call.text.rfind("SetPosition", 0) != 0)
        continue;
      (call.interface == kPan ? pan : tilt).push_back(call.text);
    }
    EXPECT_EQ(pan, c.pan) << c.head << " " << c.target.pan;
    EXPECT_EQ(tilt, c.tilt) << c.head << " " << c.target.tilt;
  }
}

TEST_F(PtzTest, OneZeroSpeedHoldsBothAxes) {
  SimulatedProviders head("{}");
  P positioning(env_.get());
  const double zero = 0.0;
  const P::SpeedTuple held(&zero);
  EXPECT_TRUE(held.panHeld && held.tiltHeld);
  Calls(kPan);
  positioning.SetPosition({P::kMillidegrees, 1000, true, 1000, true}, held, 300);
  EXPECT_TRUE(Calls(kPan).empty());
}

TEST_F(PtzTest, ContinuousMovesScaleByTheVariableLimitAndStopInTime) {
  SimulatedProviders head("{}");
  P positioning(env_.get());
  int lp = 0, lt = 0;
  positioning.GetVariableVelocityLimits(lp, lt);
  EXPECT_EQ(lp, 8000);
  EXPECT_EQ(lt, 4500);
  Calls(kPan);

  const int fast = 16000, half = -2250, four = 4000;
  positioning.SetVelocity(&fast, &half, Duration::FromSeconds(10), 300);
  EXPECT_EQ(Calls(kPan), std::vector<std::string>{"SetRelativeVelocity [1.0,300]"});
  positioning.SetVelocity(&four, nullptr, Duration::Zero(), 300);
  EXPECT_EQ(Calls(kPan), std::vector<std::string>{"SetRelativeVelocity [0.0,300]"});

  // Pan at 0.5 from second 0 with 10 s; the tilt move above (-0.5, started
  // at 0 too) runs along.
  positioning.SetVelocity(&four, nullptr, Duration::FromSeconds(10), 300);
  SimulatedProviders::ClearCalls(bus_);
  const struct {
    double at;
    std::vector<std::string> pan;
  } passes[] = {
      {0.5, {}},  // under a second since the object was made
      {1.0, {}},
      {3.0, {"SetRelativeVelocity [0.5,300]"}},
      {3.9, {}},  // under a second after the last pass
      {6.0, {"SetRelativeVelocity [0.5,300]"}},
      {9.0, {"SetRelativeVelocity [0.5,300]"}},
      {9.5, {}},
      {10.0, {"SetRelativeVelocity [0.0,300]"}},
      {13.0, {}},
  };
  for (const auto& p : passes) {
    clock_->Set(p.at);
    positioning.ProcessTimeout();
    const auto all = SimulatedProviders::Calls(bus_);
    SimulatedProviders::ClearCalls(bus_);
    std::vector<std::string> pan;
    int tilt = 0;
    for (const auto& c : all)
      c.interface == kPan ? pan.push_back(c.text) : void(++tilt);
    EXPECT_EQ(pan, p.pan) << "at " << p.at;
    EXPECT_EQ(tilt, static_cast<int>(p.pan.size())) << "at " << p.at;
  }
  // An absolute move ends the continuous one: nothing at the next refresh.
  positioning.SetVelocity(&four, nullptr, Duration::FromSeconds(10), 300);
  positioning.SetPositionCdg(&four, nullptr, 300);
  SimulatedProviders::ClearCalls(bus_);
  clock_->Set(16.5);
  positioning.ProcessTimeout();
  EXPECT_TRUE(Calls(kPan).empty());
}

TEST_F(PtzTest, AzimuthZeroProfilesAndLimits) {
  core::IniFile settings;
  settings.SetValue("Motion/SpeedProfiles", "SelectedProfile", "7");
  settings.SetValue("Motion/SpeedProfiles/Profile#1", "ProfileName", "slow");
  settings.SetValue("Motion/SpeedProfiles/Profile#1", "PanMaxVelocity", "40960");
  MakeEnv(settings);
  SimulatedProviders head("{}");
  P positioning(env_.get());

  EXPECT_THROW(positioning.SetAzimuthZero(36001), ClientFaultException);
  EXPECT_THROW(positioning.SetAzimuthZero(-1), ClientFaultException);
  positioning.SetAzimuthZero(36000);
  EXPECT_EQ(Setting("Motion/AzimuthZero", "Offset"), "368640");
  EXPECT_EQ(positioning.GetAzimuthZero(), 36000);
  EXPECT_EQ(positioning.AzimuthInternalToExternalPos(0, P::kCentidegrees, P::kCentidegrees), 36000);

  // Re-enabling the selected id checks nothing; an unknown one fails.
  EXPECT_NO_THROW(positioning.EnableSpeedProfile("7"));
  EXPECT_THROW(positioning.EnableSpeedProfile("9"), ClientFaultException);
  positioning.EnableSpeedProfile("1");
  int lp = 0, lt = 0;
  positioning.GetVariableVelocityLimits(lp, lt);
  EXPECT_EQ(lp, 4000);
  EXPECT_EQ(lt, 4500);
  EXPECT_EQ(Setting("Motion/MaxVelocity", "Pan"), "40960");

  const int too_fast = 9000, ok = 3000;
  EXPECT_THROW(positioning.SetVelocityLimits(&ok, &too_fast), ClientFaultException);
  positioning.GetVariableVelocityLimits(lp, lt);
  EXPECT_EQ(lt, 4500);
  positioning.SetVelocityLimits(&ok, nullptr);
  positioning.GetVariableVelocityLimits(lp, lt);
  EXPECT_EQ(lp, 3000);

  const int tilt_min = -4000, tilt_max = 20000;
  positioning.SetPositionLimitsCdg(nullptr, nullptr, &tilt_min, &tilt_max);
  int a, b, c, d;
  positioning.GetPositionLimitsCdg(a, b, c, d);
  EXPECT_EQ(c, -4000);
  EXPECT_EQ(d, 9000);  // clamped into the hardware range
  EXPECT_EQ(Setting("Castrel/Compatibility/PositioningControlService", "MaxTiltPos.millidegrees"),
            "90000");
}

// "pan/tilt velocity/acceleration" of one profile, hundredths of a degree.
std::string Maxima(const PositioningControl__SpeedProfile& p) {
  auto pair = [](const PositioningControl__Xyzlimits* l) {
    const bool only_maxima =
        l && !l->xMin && !l->yMin && !l->zMin && !l->zMax && l->xMax && l->yMax;
    return only_maxima ? std::to_string(*l->xMax) + "/" + std::to_string(*l->yMax) : "?";
  };
  const bool no_translation = !p.VelocityLimits->translation && !p.AccelerationLimits->translation;
  return std::string(p.id) + " " + p.Name + " " + pair(p.VelocityLimits->rotation) + " " +
         pair(p.AccelerationLimits->rotation) + (no_translation ? "" : " translation");
}

TEST_F(PtzTest, SpeedProfilesAreReadInHundredthsInIdTextOrder) {
  core::IniFile settings;
  settings.SetValue("Motion/SpeedProfiles", "SelectedProfile", "2");
  const char* const p2 = "Motion/SpeedProfiles/Profile#2";
  settings.SetValue(p2, "ProfileName", "slow");
  settings.SetValue(p2, "PanMaxVelocity", "40960");
  settings.SetValue(p2, "TiltMaxVelocity", "-1024");
  settings.SetValue(p2, "PanMaxAcceleration", "1023");
  settings.SetValue("Motion/SpeedProfiles/Profile#10", "ProfileName", "fast");
  settings.SetValue("Motion/SpeedProfiles/Profile#10/Extra", "Note", "x");
  MakeEnv(settings);
  SimulatedProviders head("{}");
  P positioning(env_.get());
  struct soap* soap = soap_new();
  {
    SoapContext context(soap);
    PositioningControl__SpeedProfile profile{};
    positioning.GetEnabledSpeedProfile(&context, profile);
    EXPECT_EQ(Maxima(profile), "2 slow 4000/-100 99/0");

    // Ids in byte order, a deeper group counted with its profile; absent
    // values are 0.
    std::vector<PositioningControl__SpeedProfile*> all;
    positioning.GetAllSpeedProfiles(&context, all);
    std::vector<std::string> got;
    for (auto* p : all) {
      got.push_back(Maxima(*p));
      delete p;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"10 fast 0/0 0/0", "2 slow 4000/-100 99/0"}));

    EXPECT_THROW(positioning.GetSpeedProfile(&context, profile, "3"), ClientFaultException);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);

  // With nothing selected the enabled profile is unknown, and no stored
  // profile gives an empty list.
  MakeEnv(core::IniFile());
  P bare(env_.get());
  soap = soap_new();
  {
    SoapContext context(soap);
    PositioningControl__SpeedProfile profile{};
    EXPECT_THROW(bare.GetEnabledSpeedProfile(&context, profile), ClientFaultException);
    std::vector<PositioningControl__SpeedProfile*> all;
    bare.GetAllSpeedProfiles(&context, all);
    EXPECT_TRUE(all.empty());
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

// One request of a Castrel service through the runtime and the dispatcher:
// the reply's body element (the response element named "R"), or
// "fault: <faultstring>".
std::string Castrel(const std::string& service, const std::string& operation,
                    const std::string& body, const char* xhost = nullptr) {
  const std::string envelope =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:c=\"urn:schemas-vantrel-com:service:" +
      service + ":1\"><s:Body><c:" + operation + ">" + body + "</c:" + operation +
      "></s:Body></s:Envelope>";
  const std::string reply =
      testing::ServeOne(testing::HttpPost("/control/" + service + "-1", envelope), xhost, nullptr);
  std::smatch m;
  if (std::regex_search(reply, m, std::regex("<faultstring>([^<]*)</faultstring>")))
    return "fault: " + m[1].str();
  if (std::regex_search(reply, m, std::regex("<SOAP-ENV:Body>(.*)</SOAP-ENV:Body>")))
    return std::regex_replace(m[1].str(), std::regex(service + ":" + operation + "Response"), "R");
  return reply;
}

std::string Control(const std::string& operation, const std::string& body = "",
                    const char* xhost = nullptr) {
  return Castrel("PositioningControl", operation, body, xhost);
}

TEST_F(PtzTest, PositioningControlInTheVmsUnits) {
  core::IniFile settings;
  settings.SetValue("Motion/SpeedProfiles/Profile#2", "ProfileName", "Gentle");
  settings.SetValue("Motion/SpeedProfiles/Profile#2", "PanMaxVelocity", "10240");
  settings.SetValue("Motion/SpeedProfiles/Profile#2", "TiltMaxAcceleration", "2048");
  settings.SetValue("Motion/SpeedProfiles/Profile#10", "ProfileName", "Quick");
  MakeEnv(settings);
  SimulatedProviders head(
      R"({"head": {"pan": {"min": 0, "max": 359999, "rate": 80000, "position": 45000},)"
      R"( "tilt": {"min": -90000, "max": 90000, "rate": 45000, "position": -4509}}})");
  const char* const kNull = "fault: Request is NULL";
  const char* const kRange = "fault: Out of range value";
  const struct {
    const char* operation;
    const char* body;
    std::string answer;
  } cases[] = {
      {"SetAzimuthZero", "<AzimuthZero>36001</AzimuthZero>", kRange},
      {"SetAzimuthZero", "<AzimuthZero>-1</AzimuthZero>", kRange},
      {"SetAzimuthZero", "", kNull},
      {"SetAzimuthZero", "<AzimuthZero>36000</AzimuthZero>", "<R></R>"},
      {"SetAzimuthZero", "<AzimuthZero>0</AzimuthZero>", "<R></R>"},
      {"GetAzimuthZero", "", "<R><AzimuthZero>0</AzimuthZero></R>"},
      {"SetAzimuthZero", "<AzimuthZero>9000</AzimuthZero>", "<R></R>"},
      // Pan 45 degrees less an azimuth zero of 90, wrapped; tilt toward zero.
      {"GetPosition", "",
       "<R><position><translation></translation><rotation><x>31500</x><y>-450</y></rotation>"
       "</position></R>"},
      // The pan limits 0..359.99 degrees wrapped below the azimuth zero: the
      // minimum comes back above the maximum.
      {"GetPositionLimits", "",
       "<R><positionLimits><translation></translation><rotation><xMin>27000</xMin>"
       "<xMax>26999</xMax><yMin>-9000</yMin><yMax>9000</yMax></rotation></positionLimits></R>"},
      {"GetVelocityLimits", "",
       "<R><velocityLimits><translation><zMin>0</zMin><zMax>0</zMax></translation><rotation>"
       "<xMin>0</xMin><xMax>8000</xMax><yMin>0</yMin><yMax>4500</yMax><zMin>0</zMin>"
       "<zMax>0</zMax></rotation></velocityLimits></R>"},
      {"SetVelocityLimits", "<velocityLimits><rotation><xMin>5</xMin></rotation></velocityLimits>",
       kNull},
      {"SetVelocity", "", "<R></R>"},
      {"GetVelocity", "",
       "<R><velocity><translation><z>0</z></translation><rotation><x>0</x><y>0</y></rotation>"
       "</velocity></R>"},
      {"ViewObject", "<radius>40</radius>", "<R></R>"},
      {"ViewObject", "<position><translation><z>1</z></translation></position><radius>40</radius>",
       kNull},
      {"EnableSpeedProfile", "", kNull},
      {"EnableSpeedProfile", "<ProfileId>3</ProfileId>", "fault: unknown id"},
      {"GetSpeedProfile", "", "<R></R>"},
      {"GetSpeedProfile", "<ProfileId>2</ProfileId>",
       "<R><SpeedProfile id=\"2\"><Name>Gentle</Name><VelocityLimits><rotation><xMax>1000</xMax>"
       "<yMax>0</yMax></rotation></VelocityLimits><AccelerationLimits><rotation><xMax>0</xMax>"
       "<yMax>200</yMax></rotation></AccelerationLimits></SpeedProfile></R>"},
      {"GetEnabledSpeedProfile", "", "fault: unknown id"},
      {"EnableSpeedProfile", "<ProfileId>10</ProfileId>", "<R></R>"},
      {"GetEnabledSpeedProfile", "",
       "<R><EnabledSpeedProfile id=\"10\"><Name>Quick</Name><VelocityLimits><rotation><xMax>0"
       "</xMax><yMax>0</yMax></rotation></VelocityLimits><AccelerationLimits><rotation><xMax>0"
       "</xMax><yMax>0</yMax></rotation></AccelerationLimits></EnabledSpeedProfile></R>"},
      {"InitializePosition", "", "fault: PositioningControl:InitializePosition Not Implemented"},
      {"GetPositionEventInterval", "",
       "fault: PositioningControl:GetPositionEventInterval Not Implemented"},
      {"SetPositionEventInterval", "<positionEventInterval>PT1S</positionEventInterval>",
       "fault: PositioningControl:SetPositionEventInterval Not Implemented"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Control(c.operation, c.body), c.answer) << c.operation << " " << c.body;

  // Every stored profile, "10" before "2".
  const std::string all = Control("GetAllSpeedProfiles");
  EXPECT_NE(all.find("<SpeedProfile id=\"10\">"), std::string::npos) << all;
  EXPECT_LT(all.find("id=\"10\""), all.find("id=\"2\"")) << all;

  // Only tilt moves for a position without x; pan is external on the way in.
  Calls(kPan);
  EXPECT_EQ(Control("SetPosition", "<position><rotation><y>1000</y></rotation></position>"),
            "<R></R>");
  std::vector<std::string> pan, tilt;
  for (const auto& call : SimulatedProviders::Calls(bus_))
    (call.interface == kPan ? pan : tilt).push_back(call.text);
  EXPECT_TRUE(pan.empty());
  EXPECT_EQ(tilt, (std::vector<std::string>{"SetPosition [10000,300]"}));
  Calls(kPan);
  EXPECT_EQ(Control("SetPosition", "<position><rotation><x>500</x></rotation></position>"),
            "<R></R>");
  EXPECT_EQ(Calls(kPan), (std::vector<std::string>{"SetPosition [95000,300]"}));

  // The UDP channel on the host the client addressed, whatever its port.
  EXPECT_EQ(Control("GetVelocityURL", "", "192.0.2.5:8080"),
            "<R><velocityURL>httpu://192.0.2.5:30001</velocityURL></R>");
}

TEST_F(PtzTest, PositioningControlWithoutProfiles) {
  SimulatedProviders head("{}");
  EXPECT_EQ(Control("GetAllSpeedProfiles"), "<R></R>");
  Calls(kPan);
  EXPECT_EQ(Control("SetVelocity", "<velocity><translation><z>1</z></translation></velocity>"),
            "<R></R>");
  EXPECT_TRUE(Calls(kPan).empty());
}

const char* const kBlanking = "com.vantrel.imaging.windowBlanking";

// `text` as a JSON string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\')
      out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::string Blanking(const std::string& operation, const std::string& body = "") {
  return Castrel("WindowBlankingConfiguration", operation, body);
}

std::string Region(const std::string& colour) {
  return "<region><name>A</name>" + colour +
         "<rectangle><topLeft><x>-0.5</x><y>0.5</y></topLeft><bottomRight><x>0.25</x>"
         "<y>-0.75</y></bottomRight></rectangle></region>";
}

TEST_F(PtzTest, WindowBlankingRegionsAreCheckedAndPassedOn) {
  const std::string add = R"(AddOrUpdateRegion ["A",[-0.5,0.5,0.25,-0.75],)";
  const std::string max = "GetMaxScreenPercentage []";
  const std::string percent = R"(GetScreenPercent ["A",[-0.5,0.5,0.25,-0.75]])";
  const struct {
    const char* chosen;  // the provider's maximum and coverage
    std::string region;
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      // The whole screen may be blanked: no coverage asked.
      {R"({"maximum": 100})",
       Region("<color><r>10</r><g>20</g><b>30</b></color>"),
       "<R></R>",
       {max, add + "[10,20,30,255]]"}},
      {R"({"maximum": 100})",
       Region("<color><r>10</r><g>20</g><b>30</b><a>300</a></color>"),
       "<R></R>",
       {max, add + "[10,20,30,44]]"}},
      {R"({"maximum": 100})", Region(""), "<R></R>", {max, add + "[128,128,128,255]]"}},
      // At the maximum it fits; above it nothing is added.
      {R"({"maximum": 25, "percent": 25})",
       Region(""),
       "<R></R>",
       {max, percent, max, add + "[128,128,128,255]]"}},
      {R"({"maximum": 25, "percent": 25.5})",
       Region(""),
       "fault: Area of new region exceeds HW capabilities.",
       {max, percent, max}},
      {R"({"maximum": 100})",
       "<region><name>A</name><rectangle><topLeft><x>0</x><y>0</y>"
       "</topLeft></rectangle></region>",
       "fault: Missing upperLeft or lowerRight coordinate",
       {}},
      {R"({"maximum": 100})", "", "<R></R>", {}},
  };
  for (const auto& c : cases) {
    SimulatedProviders providers(std::string(R"({"windowBlanking": )") + c.chosen + "}");
    MakeEnv(core::IniFile());
    EXPECT_EQ(Blanking("UpdateOrAddScreenRectangleRegion", c.region), c.answer) << c.region;
    EXPECT_EQ(Calls(kBlanking), c.calls) << c.chosen << " " << c.region;
  }
}

TEST_F(PtzTest, WindowBlankingListIsReadWholeOrNotAtAll) {
  const std::string a =
      R"({"Name":"A","Color":{"r":256,"g":1,"b":2,"a":255},"TopLeft":{"x":-0.5,"y":0.5},)"
      R"("BottomRight":{"x":0.5,"y":-0.5}})";
  const std::string b = R"({"Name":"B","Color":{"r":3,"g":4,"b":5,"a":6},"TopLeft":{"x":0,"y":0},)"
                        R"("BottomRight":{"x":0.25,"y":-0.25}})";
  const std::string no_corner = R"({"Name":"C","Color":{"r":3,"g":4,"b":5,"a":6},)"
                                R"("TopLeft":{"x":0,"y":0}})";
  const std::string list_a =
      "<region><name>A</name><color><r>0</r><g>1</g><b>2</b><a>255</a></color><rectangle>"
      "<topLeft><x>-0.5</x><y>0.5</y></topLeft><bottomRight><x>0.5</x><y>-0.5</y></bottomRight>"
      "</rectangle></region>";
  const std::string list_b =
      "<region><name>B</name><color><r>3</r><g>4</g><b>5</b><a>6</a></color><rectangle>"
      "<topLeft><x>0</x><y>0</y></topLeft><bottomRight><x>0.25</x><y>-0.25</y></bottomRight>"
      "</rectangle></region>";
  const std::string empty = "<R><regionList></regionList></R>";
  const struct {
    std::string text;
    std::string answer;
  } cases[] = {
      {R"({"Regions":[)" + a + "," + b + "]}",
       "<R><regionList>" + list_a + list_b + "</regionList></R>"},
      {R"({"Regions":[)" + a + "," + no_corner + "]}", empty},
      {R"({"Other":[]})", empty},
      {R"({"Regions":{}})", empty},
      {"not json", empty},
      // A colour number outside the unsigned range is an error of the list.
      {R"({"Regions":[)" + b + "," + std::string(a).replace(a.find("256"), 3, "-1") + "]}", empty},
      {R"({"Regions":[)" + std::string(a).replace(a.find("256"), 3, "1e10") + "]}", empty},
  };
  for (const auto& c : cases) {
    core::IniFile none;
    const std::string chosen = "{\"windowBlanking\": {\"regions\": " + Quoted(c.text) + "}}";
    SimulatedProviders providers(chosen);
    MakeEnv(none);
    EXPECT_EQ(Blanking("GetScreenRectangleRegionList"), c.answer) << c.text;
  }
}

TEST_F(PtzTest, WindowBlankingTurnsTheHeadToAKnownCentre) {
  {
    SimulatedProviders providers(R"({"windowBlanking": {"center": [-5, 100], "maximum": 25}})");
    MakeEnv(core::IniFile());
    Calls(kPan);
    EXPECT_EQ(Blanking("GotoRegion", "<regionName>A</regionName>"), "<R></R>");
    EXPECT_EQ(Calls(kBlanking),
              (std::vector<std::string>{R"(GetRegionCenterInMilliDegrees ["A"])"}));
    // Every other operation goes straight to the service.
    EXPECT_EQ(Blanking("GotoRegion"), "fault: Missing: regionName");
    EXPECT_EQ(Blanking("DeleteRegion"), "fault: Missing: regionName");
    EXPECT_EQ(Blanking("DeleteRegion", "<regionName>A</regionName>"), "<R></R>");
    EXPECT_EQ(Blanking("SetEnabled", "<enabled>true</enabled>"), "<R></R>");
    EXPECT_EQ(Blanking("SetSpeedCeilingEnabled", "<enabled>false</enabled>"), "<R></R>");
    EXPECT_EQ(Blanking("IsEnabled"), "<R><enabled>true</enabled></R>");
    EXPECT_EQ(Blanking("CanEnable"), "<R><canEnable>true</canEnable></R>");
    EXPECT_EQ(Blanking("IsSpeedCeilingEnabled"), "<R><enabled>false</enabled></R>");
    EXPECT_EQ(Blanking("GetMaximumScreenCoverage"), "<R><percentage>25</percentage></R>");
    EXPECT_EQ(
        Calls(kBlanking),
        (std::vector<std::string>{R"(DeleteRegion ["A"])", "SetEnabled [true]",
                                  "SetSpeedCeilingEnabled [false]", "IsEnabled []", "CanEnable []",
                                  "IsSpeedCeilingEnabled []", "GetMaxScreenPercentage []"}));
  }
  SimulatedProviders providers(R"({"windowBlanking": {"center": [90000, -2000]}})");
  MakeEnv(core::IniFile());
  Calls(kPan);
  EXPECT_EQ(Blanking("GotoRegion", "<regionName>A</regionName>"), "<R></R>");
  std::vector<std::string> moves;
  for (const auto& call : SimulatedProviders::Calls(bus_))
    if (call.interface != kBlanking)
      moves.push_back(call.interface + " " + call.text);
  EXPECT_EQ(moves, (std::vector<std::string>{std::string(kPan) + " SetPosition [90000,300]",
                                             std::string(kTilt) + " SetPosition [-2000,300]"}));
}

TEST(WindowBlanking, ReadRegionsRefusesAnEntryThatIsNoObject) {
  EXPECT_TRUE(WindowBlankingManager::ReadRegions(R"({"Regions":[]})").empty());
  EXPECT_THROW(WindowBlankingManager::ReadRegions(R"({"Regions":[1]})"), std::exception);
}

TEST(PositioningLens, FieldOfViewFromTheCalibrationFile) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {nullptr, 5580},
      {"Xsize.pixels=640\nLensType=14.25mm\n", 4400},
      {"Xsize.pixels=384\nLensType=14.25mm\n", 3900},
      {"Lens Type = 6.3mm\n", 5500},
      {"LensType=35mm 100mm\nXsize.pixels=640\n", 620},  // later matches win
      {"LensType=unknown\n", 5580},
      {"Xsize.pixels=640 and a very long line that goes on past one piece 50mm\n", 5580},
  };
  char path[] = "/tmp/cal-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const auto& c : cases) {
    if (c.text) {
      std::ofstream(path) << c.text;
      P::SetCalibrationFileForTesting(path);
    } else {
      P::SetCalibrationFileForTesting("/nonexistent/cal.ini");
    }
    core::IniFile none;
    VorlanEnv env(none, nullptr);
    P positioning(nullptr, nullptr, &env);
    EXPECT_EQ(positioning.GetHFOVMaxLens(), c.want) << (c.text ? c.text : "no file");
  }
  std::remove(path);
}

TEST_F(PtzTest, ViewObjectRefusesIncompleteRequestsAndIgnoresTheCentre) {
  SimulatedProviders head("{}");
  P positioning(env_.get());
  const int zero = 0, one = 1;
  EXPECT_THROW(positioning.ViewObject(&zero, nullptr, &one, 300), ClientFaultException);
  Calls(kPan);
  positioning.ViewObject(&zero, &zero, &one, 300);
  EXPECT_TRUE(Calls(kPan).empty());
}

TEST_F(PtzTest, PointingMovesTowardsTheSphereMappingsPoint) {
  SimulatedProviders head(R"({"head": {"pan": {"position": 10000}, "tilt": {"position": -5000}}})");
  P::SetCalibrationFileForTesting("/nonexistent/cal.ini");  // 55.80 degrees
  P positioning(env_.get());
  auto streams = [](int width, int height) {
    StreamCollection c;
    c.video.clear();
    StreamDescription d(tMedia::kVideo, tStream::kFirst);
    d.setImageWidth(width);
    d.setImageHeight(height);
    c.video.push_back(d);
    return c;
  };
  // Where the sphere mapping puts the right edge's middle for this head.
  const smap_screen_pt_t edge{1280, 360};
  const smap_view_t view{1280, 720, P::Convert(P::kMillidegrees, P::kQ10Degrees, 10000),
                         P::Convert(P::kMillidegrees, P::kQ10Degrees, -5000),
                         P::Convert(P::kCentidegrees, P::kQ10Degrees, 5580)};
  smap_sphere_pt_t want{};
  smap_screen_pt_to_sphere_pt(&edge, &view, &want);
  SimulatedProviders::ClearCalls(bus_);
  positioning.PointAt(100, 0, streams(1280, 720), 300);
  std::vector<std::string> moves;
  for (const auto& c : SimulatedProviders::Calls(bus_))
    if (c.text.rfind("SetPosition", 0) == 0)
      moves.push_back(c.interface + " " + c.text);
  EXPECT_EQ(moves,
            std::vector<std::string>{
                std::string(kPan) + " SetPosition [" +
                std::to_string(P::Convert(P::kQ10Degrees, P::kMillidegrees, want.pan)) + ",300]"});
  // No stream, or one without an image size: nothing is asked or moved.
  StreamCollection empty;
  empty.video.clear();
  for (const auto& set : {empty, streams(0, 720), streams(1280, 0)}) {
    SimulatedProviders::ClearCalls(bus_);
    EXPECT_THROW(positioning.PointAt(30, 30, set, 300), std::out_of_range);
    EXPECT_TRUE(Calls(kPan).empty());
  }
}

TEST_F(PtzTest, LensAsksTheMaximaOnceAndTheViewAngleWhileZero) {
  SimulatedProviders lens("{}", "", false, true);
  LensImp& l = env_->SummonImpAs<LensImp>();
  EXPECT_TRUE(l.IsZoomSupported());
  EXPECT_EQ(l.GetMaxOpticalMagnificationThousandthsX(), 5000u);
  EXPECT_EQ(l.GetMaxOpticalMagnificationThousandthsX(), 5000u);
  EXPECT_DOUBLE_EQ(l.GetHorizontalViewAngleAt1xDg(), 55.8);
  EXPECT_DOUBLE_EQ(l.GetHorizontalViewAngleAt1xDg(), 55.8);
  l.ZoomRelative(interfaces::IZoomProvider::kZoomStop, 300);
  EXPECT_EQ(Calls("com.vantrel.lens.zoom"),
            (std::vector<std::string>{"GetMaxOpticalMagnificationThousandthsX []",
                                      "GetHorizontalViewAngleAt1XThousandthsDegree []",
                                      "ZoomRelative [0,300]"}));
}

// A python3 peer sends one datagram to the receiver on the loopback.
void Send(const std::string& datagram) {
  ChildProcess sender({TAVIK_PYTHON, "-c",
                       "import socket,sys\n"
                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                       "s.sendto(sys.argv[1].encode(),('127.0.0.1',30001))\n"
                       "print('sent',flush=True)\n",
                       datagram});
  ASSERT_EQ(sender.ReadLine(), "sent");
}

TEST_F(PtzTest, RotationDatagramsMoveWhilePermitted) {
  SimulatedProviders providers("{}", "", false, true);
  const std::string permission = UDPForwarderReceiver::kPermission;
  SimulatedProviders::SetPermissions(bus_, "", {permission});
  // Made with the permission given: enabled from the first evaluation.
  UDPForwarderService& service = env_->SummonImpAs<UDPForwarderService>();
  (void)service;
  SimulatedProviders::ClearCalls(bus_);

  auto moves = [&] {
    std::vector<std::string> out;
    for (const auto& c : SimulatedProviders::Calls(bus_))
      if (c.text.rfind("ZoomRelative", 0) == 0 || c.text.rfind("SetRelativeVelocity", 0) == 0)
        out.push_back(c.interface.substr(c.interface.rfind('.') + 1) + " " + c.text);
    return out;
  };
  const std::vector<std::string> full{"zoom ZoomRelative [1,300]",
                                      "pan SetRelativeVelocity [0.0625,300]",
                                      "tilt SetRelativeVelocity [-0.044444444444444446,300]"};
  const char* const kFull = "<rotation><x>500</x><y>-200</y><z>1</z></rotation>";
  Send(kFull);
  ASSERT_TRUE(WaitUntil([&] { return moves().size() >= 3; })) << moves().size();
  EXPECT_EQ(moves(), full);

  // The rest straight through a second receiver, so that each datagram is
  // handled before the next step. Both receivers evaluate on every change.
  UDPForwarderReceiver receiver(env_.get());
  auto accept = [&](const std::string& datagram) {
    osa::UdpSocket::Info sender{};
    receiver.AcceptBuffer(reinterpret_cast<const unsigned char*>(datagram.data()),
                          static_cast<int>(datagram.size()), sender);
  };
  auto permit = [&](const std::vector<std::string>& permissions) {
    SimulatedProviders::ClearCalls(bus_);
    SimulatedProviders::SetPermissions(bus_, "", permissions);
    ASSERT_TRUE(WaitUntil([&] {
      int n = 0;
      for (const auto& c : SimulatedProviders::Calls(bus_))
        n += c.text == "GetAllowedPermissions [\"\"]";
      return n == 2;
    }));
    SimulatedProviders::ClearCalls(bus_);
  };
  // Withdrawn, or granted in another spelling: nothing; given back: on again.
  permit({});
  accept(kFull);
  EXPECT_TRUE(moves().empty());
  permit({"{D6F86CEE-5C0C-41CE-A91F-B8563A2B94D6}"});
  accept(kFull);
  EXPECT_TRUE(moves().empty());
  permit({"other", permission});
  accept(kFull);
  EXPECT_EQ(moves(), full);

  const struct {
    std::string datagram;
    std::vector<std::string> want;
  } cases[] = {
      {"junk <rotation><z>-1</z><x>8000</x></rotation> junk",
       {"zoom ZoomRelative [-1,300]", "pan SetRelativeVelocity [1.0,300]"}},
      {"<rotation><z>2</z><y>4500</y></rotation>",
       {"zoom ZoomRelative [0,300]", "tilt SetRelativeVelocity [1.0,300]"}},
      {"<rotation><z>abc</z><x> -8000xyz</x></rotation>", {"pan SetRelativeVelocity [-1.0,300]"}},
      {"<rotation><x>99999999999</x><y></y></rotation>", {}},
      {"</rotation><rotation><x>8000</x>", {}},
      {"<rotation></rotation>", {}},
      // A datagram is its bytes: no terminator, and a NUL is just a byte.
      {std::string("<rotation><x>800\0</x></rotation>", 32), {"pan SetRelativeVelocity [0.1,300]"}},
  };
  for (const auto& c : cases) {
    SimulatedProviders::ClearCalls(bus_);
    accept(c.datagram);
    EXPECT_EQ(moves(), c.want) << c.datagram;
  }
}

TEST_F(PtzTest, AFailingFirstEvaluationLeavesNoDelegateBehind) {
  // No security service on the bus yet: the first evaluation throws.
  EXPECT_ANY_THROW(UDPForwarderReceiver failed(env_.get()));
  SimulatedProviders providers("{}", "", false, true);
  UDPForwarderReceiver live(env_.get());
  SimulatedProviders::ClearCalls(bus_);
  // Delegates run in the order they were added: a delegate of the failed
  // receiver would have asked before the live one does.
  SimulatedProviders::SetPermissions(bus_, "", {});
  auto asked = [&] {
    int n = 0;
    for (const auto& c : SimulatedProviders::Calls(bus_))
      n += c.text == "GetAllowedPermissions [\"\"]";
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return asked() >= 1; }));
  EXPECT_EQ(asked(), 1);
}

}  // namespace
}  // namespace tavik::vorlan::imp
