// The PTZ manager with space tables the device does not offer (the registry
// refilled by each test: its process is its own), over recording axes and a
// recording zoom: the checks before any move, time-outs, status, options and
// the home positions in the settings group.
#include "tavik/vorlan/onvif/PtzManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "PtzFakes.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/PanTiltSpaces.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"
#include "tavik/vorlan/onvif/PtzSpaceRegistry.h"
#include "tavik/vorlan/onvif/ZoomSpaces.h"

namespace tavik::vorlan::onvif {
namespace {

using test::FakeHead;
using test::FaultOf;
using Strings = std::vector<std::string>;

const char* const kSpaceNotSupported =
    "ter:InvalidArgVal/ter:SpaceNotSupported: A space is referenced in an argument which is not "
    "supported by the PTZ Node.";
const char* const kNoHome =
    "ter:Action/ter:NoHomePosition: No home position has been defined for this Profile.";

template <class T>
IPtzSpace* Make(VorlanEnv* env) {
  return new T(env);
}

core::IniFile Profiles(const std::map<std::string, std::string>& ptz_group = {}) {
  core::IniFile ini;
  ini.SetValue("ONVIF/Media/Profile#0", "Name", "Primary");
  for (const auto& [key, value] : ptz_group)
    ini.SetValue(PtzConfiguration::kPtzConfigurationGroupName, key, value);
  return ini;
}

// A camera whose node holds the given spaces, with a pan/tilt head (pan at
// `pan`, tilt at `tilt` thousandths, tilt -90..0) and a lens at 1.5x of 20x.
class Camera {
 public:
  Camera(std::vector<PtzSpaceFactory> factories, int pan = 0, int tilt = 0,
         const std::map<std::string, std::string>& ptz_group = {})
      : head(-90000, 0, pan, tilt, Profiles(ptz_group)) {
    PtzSpaceRegistry::AtExit();
    for (PtzSpaceFactory f : factories)
      PtzSpaceRegistry::GetInst()->Register(f);
    zoom = head.AddLens(20000, 1500);
    manager = new PtzManager(head.env.get());
    head.env->AddImp(TypeInfo::Of<PtzManager>(), manager);
    soap_ = soap_new();
    ctx = std::make_unique<SoapContext>(soap_);
  }
  ~Camera() {
    ctx.reset();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  std::string Stored(const std::string& key) {
    const auto keys = manager->GetSettings();
    const auto it = keys.find(key);
    return it == keys.end() ? "(absent)" : it->second;
  }

  FakeHead head;
  test::FakeZoom* zoom = nullptr;
  PtzManager* manager = nullptr;
  std::unique_ptr<SoapContext> ctx;

 private:
  struct soap* soap_ = nullptr;
};

const std::vector<PtzSpaceFactory> kPanTilt = {
    &Make<AbsoluteGenericPanTiltSpace>, &Make<RelativeGenericPanTiltSpace>,
    &Make<VelocityGenericPanTiltSpace>, &Make<SpeedGenericPanTiltSpace>};

tt__PTZVector Vector(tt__Vector2D* pan_tilt, tt__Vector1D* zoom) {
  tt__PTZVector v;
  v.PanTilt = pan_tilt;
  v.Zoom = zoom;
  return v;
}

TEST(PtzManagerTest, EveryCheckComesBeforeTheFirstMove) {
  Camera camera(kPanTilt);  // no zoom space at all
  PtzManager& m = *camera.manager;
  const float half = 0.5f, two = 2.0f;
  test::Vector2 pan_tilt(&half, nullptr), too_far(&two, nullptr), speed_bad(&two, &two);
  tt__Vector1D zoom = test::Vector1(0.5f);
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);

  // A zoom the camera cannot move: alone it is refused and logged, beside a
  // pan/tilt part it is left out.
  tt__PTZVector zoom_only = Vector(nullptr, &zoom);
  EXPECT_EQ(FaultOf([&] { m.AbsoluteMove("0", &zoom_only, nullptr); }), kSpaceNotSupported);
  core::Logger::RemoveAppender(&log);
  ASSERT_GE(log.GetMessageCount(), 1);
  EXPECT_EQ(log.GetMessage(log.GetMessageCount() - 1),
            "Only zoom was was provided and it is not supported.");
  tt__PTZVector both = Vector(&pan_tilt.v, &zoom);
  m.AbsoluteMove("0", &both, nullptr);
  EXPECT_EQ(camera.head.pan_axis->calls, Strings{"SetPosition 90000 300"});
  EXPECT_TRUE(camera.zoom->Calls().empty());
  camera.head.pan_axis->calls.clear();

  // Any failing check, and nothing moves.
  tt__PTZVector out_of_range = Vector(&too_far.v, nullptr), fine = Vector(&pan_tilt.v, nullptr),
                neither = Vector(nullptr, nullptr);
  tt__PTZSpeed bad_speed;
  bad_speed.PanTilt = &speed_bad.v;
  const struct {
    const char* what;
    std::function<void()> call;
    const char* fault;
  } refused[] = {
      {"out of range", [&] { m.AbsoluteMove("0", &out_of_range, nullptr); },
       "ter:InvalidArgVal/ter:InvalidPosition: The requested position is out of bounds."},
      {"no vector", [&] { m.RelativeMove("0", nullptr, nullptr); },
       "ter:InvalidArgVal/ter:InvalidPosition: The requested position is out of bounds."},
      {"bad speed", [&] { m.AbsoluteMove("0", &fine, &bad_speed); },
       "ter:InvalidArgVal/ter:InvalidSpeed: The requested speed is out of bounds."},
      {"no profile", [&] { m.AbsoluteMove(nullptr, &fine, nullptr); },
       "ter:InvalidArgVal/ter:NoProfile: The requested profile token (NULL) does not exist."},
      {"no velocity", [&] { m.ContinuousMove("0", "PT1S", nullptr); },
       "ter:InvalidArgVal/ter:InvalidVelocity: The requested velocity is out of bounds."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FaultOf(c.call), c.fault);
  }
  // Neither part: nothing to do, no fault.
  m.AbsoluteMove("0", &neither, nullptr);
  tt__PTZSpeed velocity{};
  m.ContinuousMove("0", "PT1S", &velocity);
  EXPECT_TRUE(camera.head.pan_axis->calls.empty());
  EXPECT_TRUE(camera.head.tilt_axis->calls.empty());

  // A speed with only a zoom part keeps the default speed.
  tt__PTZSpeed zoom_speed;
  zoom_speed.Zoom = &zoom;
  m.AbsoluteMove("0", &fine, &zoom_speed);
  EXPECT_EQ(camera.head.pan_axis->calls, Strings{"SetPosition 90000 300"});
}

TEST(PtzManagerTest, ContinuousTimeOutsOutsideTheRangeBecomeTheDefault) {
  const struct {
    const char* timeout;
    double seconds;  // when the head stops
  } cases[] = {{"PT0.05S", 16}, {"PT31S", 16}, {"soon", 16}, {nullptr, 16},
               {"PT0.1S", 1},   {"PT30S", 30}, {"PT5S", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout ? c.timeout : "none");
    Camera camera(kPanTilt);
    const float half = 0.5f;
    test::Vector2 pan(&half, nullptr);
    tt__PTZSpeed velocity;
    velocity.PanTilt = &pan.v;
    camera.manager->ContinuousMove("0", c.timeout, &velocity);
    auto& calls = camera.head.pan_axis->calls;
    ASSERT_EQ(calls, Strings{"SetRelativeVelocity 0.5 300"});
    // The main loop's passes, a second apart; the last call is the stop.
    auto pass = [&](double at) {
      camera.head.clock->Set(at);
      imp::PositioningImp::SummonFrom(camera.head.env.get())->ProcessTimeout();
      return calls.back();
    };
    if (c.seconds > 1) {
      EXPECT_NE(pass(c.seconds - 1), "SetRelativeVelocity 0 300");
    }
    EXPECT_EQ(pass(c.seconds), "SetRelativeVelocity 0 300");
  }
}

TEST(PtzManagerTest, StatusAndOptionsShowOnlyWhatTheSpacesOffer) {
  Camera camera({&Make<RelativeGenericZoomSpace>});
  tt__PTZStatus* status = camera.manager->GetStatus("0", camera.ctx.get());
  EXPECT_EQ(status->Position, nullptr);
  ASSERT_NE(status->MoveStatus, nullptr);
  ASSERT_NE(status->MoveStatus->PanTilt, nullptr);
  EXPECT_EQ(*status->MoveStatus->PanTilt, tt__MoveStatus__UNKNOWN);
  EXPECT_EQ(status->MoveStatus->Zoom, nullptr);  // no continuous zoom space
  EXPECT_EQ(std::string(status->UtcTime), "1970-01-12T13:46:40.000000Z");
  tt__PTZConfigurationOptions* options = camera.manager->GetConfigOptions("0", camera.ctx.get());
  EXPECT_EQ(options->PTZTimeout, nullptr);
  ASSERT_NE(options->Spaces, nullptr);
  EXPECT_EQ(options->Spaces->__sizeRelativeZoomTranslationSpace, 1);

  // Without either default absolute space there is no home position.
  EXPECT_EQ(FaultOf([&] { camera.manager->GoToHomePosition("0", nullptr); }), kNoHome);
  EXPECT_EQ(FaultOf([&] { camera.manager->SetHomePosition("0"); }),
            "ter:Action/ter:CannotOverwriteHome: The home position is fixed and cannot be "
            "overwritten.");
  // The configuration still answers, without the spaces it cannot resolve.
  tt__PTZConfiguration* c =
      camera.manager->GetConfigurtion("0")->GetConfiguration(camera.ctx.get());
  EXPECT_EQ(c->DefaultPTZTimeout, nullptr);
  EXPECT_EQ(c->ZoomLimits, nullptr);
  EXPECT_STREQ(c->DefaultRelativeZoomTranslationSpace, RelativeGenericZoomSpace::kUri);
  EXPECT_EQ(c->UseCount, 1);  // profile "0" took the configuration
}

TEST(PtzManagerTest, HomePositionsKeepInternalUnitsAndRefuseBadTexts) {
  std::vector<PtzSpaceFactory> both = kPanTilt;
  both.push_back(&Make<AbsoluteGenericZoomSpace>);
  {
    Camera camera(both, 999, -457, {{"other", "kept"}});
    camera.manager->SetHomePosition("0");
    EXPECT_EQ(camera.Stored("panHome"), "99");
    EXPECT_EQ(camera.Stored("tiltHome"), "-45");
    EXPECT_EQ(camera.Stored("zoomHome"), "1500");
    EXPECT_EQ(camera.Stored("other"), "kept");
    camera.manager->GoToHomePosition("0", nullptr);
    EXPECT_EQ(camera.head.pan_axis->calls, Strings{"SetPosition 990 300"});
    EXPECT_EQ(camera.head.tilt_axis->calls, Strings{"SetPosition -450 300"});
    EXPECT_EQ(camera.zoom->Calls(), Strings{"Set 1500 300"});
  }
  const struct {
    std::map<std::string, std::string> stored;
    const char* fault;  // nullptr: a conversion error
  } refused[] = {
      {{}, kNoHome},
      {{{"panHome", ""}, {"tiltHome", "5"}}, kNoHome},
      {{{"panHome", "18000"}}, nullptr},  // tilt absent
      {{{"panHome", "18000"}, {"tiltHome", ""}}, nullptr},
      {{{"panHome", "1x"}, {"tiltHome", "5"}}, nullptr},
      {{{"panHome", "99999999999"}, {"tiltHome", "5"}}, nullptr},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    Camera camera(both, 0, 0, c.stored);
    if (c.fault) {
      EXPECT_EQ(FaultOf([&] { camera.manager->GoToHomePosition("0", nullptr); }), c.fault);
    } else {
      EXPECT_THROW(camera.manager->GoToHomePosition("0", nullptr), std::bad_cast);
    }
    EXPECT_TRUE(camera.head.pan_axis->calls.empty());
    EXPECT_TRUE(camera.zoom->Calls().empty());
  }
  // The zoom alone: its key must be an unsigned number.
  for (const char* text : {"12x", "-5", ""}) {
    SCOPED_TRACE(text);
    Camera camera({&Make<AbsoluteGenericZoomSpace>}, 0, 0, {{"zoomHome", text}});
    if (*text) {
      EXPECT_THROW(camera.manager->GoToHomePosition("0", nullptr), std::bad_cast);
    } else {
      EXPECT_EQ(FaultOf([&] { camera.manager->GoToHomePosition("0", nullptr); }), kNoHome);
    }
    EXPECT_TRUE(camera.zoom->Calls().empty());
  }
}

TEST(PtzManagerTest, HomeSpeedNeedsAnOfferedSpeedSpace) {
  Camera camera(kPanTilt, 0, 0, {{"panHome", "100"}, {"tiltHome", "-200"}});
  const float half = 0.5f;
  test::Vector2 speed(&half, nullptr);
  camera.manager->GoToHomePosition("0", nullptr);
  tt__PTZSpeed with_speed;
  with_speed.PanTilt = &speed.v;
  camera.manager->GoToHomePosition("0", &with_speed);
  EXPECT_EQ(camera.head.pan_axis->calls,
            (Strings{"SetPosition 1000 300", "SetPositionAtSpeed 1000 0.5 300"}));
  char other[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
  speed.v.space = other;
  EXPECT_EQ(FaultOf([&] { camera.manager->GoToHomePosition("0", &with_speed); }),
            kSpaceNotSupported);
  EXPECT_EQ(camera.head.pan_axis->calls.size(), 2u);
}

TEST(PtzManagerTest, SettingsOfAMissingGroupAreEmpty) {
  Camera camera({});
  EXPECT_TRUE(camera.manager->GetSettings().empty());
  camera.manager->MergeSettings({{"panHome", "1"}});
  camera.manager->MergeSettings({{"tiltHome", "2"}});
  EXPECT_EQ(camera.manager->GetSettings(),
            (std::map<std::string, std::string>{{"panHome", "1"}, {"tiltHome", "2"}}));
}

}  // namespace
}  // namespace tavik::vorlan::onvif
