// The pan/tilt spaces over a positioning object on two recording axes: their
// limits, every conversion between ONVIF and the head's units, translations,
// velocities, and what the moves command.
#include "tavik/vorlan/onvif/PanTiltSpaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "PtzFakes.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {
namespace {

using test::FakeHead;
using test::Vector2;
using Strings = std::vector<std::string>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string Text(const std::optional<int>& v) {
  return v ? std::to_string(*v) : "empty";
}

TEST(PanTiltSpacesTest, LimitsFollowTheTiltLimitsOfThePositioningObject) {
  const struct {
    int tilt_min, tilt_max;  // thousandths
    IPtzSpace::SpaceLimits absolute, generic, relative, relative_generic;
  } cases[] = {
      {-90000, 0, {-180, 180, -90, 0}, {-1, 1, -1, 0}, {-180, 180, -90, 90}, {-1, 1, -1, 1}},
      {-10000,
       90000,
       {-180, 180, -10, 90},
       {-1, 1, -0.11f, 1},
       {-180, 180, -100, 100},
       {-1, 1, -1.11f, 1.11f}},
      {-90000, 90000, {-180, 180, -90, 90}, {-1, 1, -1, 1}, {-180, 180, -90, 90}, {-1, 1, -1, 1}},
  };
  auto expect = [](const IPtzSpace& space, const IPtzSpace::SpaceLimits& want) {
    SCOPED_TRACE(space.GetUri());
    const IPtzSpace::SpaceLimits got = space.GetLimits();
    EXPECT_FLOAT_EQ(got.x_min, want.x_min);
    EXPECT_FLOAT_EQ(got.x_max, want.x_max);
    EXPECT_FLOAT_EQ(got.y_min, want.y_min);
    EXPECT_FLOAT_EQ(got.y_max, want.y_max);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tilt_min << ".." << c.tilt_max);
    FakeHead head(c.tilt_min, c.tilt_max);
    VorlanEnv* env = head.env.get();
    expect(AbsoluteSphericalPanTiltSpace(env), c.absolute);
    expect(AbsoluteGenericPanTiltSpace(env), c.generic);
    expect(RelativeSphericalPanTiltSpace(env), c.relative);
    expect(RelativeGenericPanTiltSpace(env), c.relative_generic);
    expect(VelocityGenericPanTiltSpace(env), {-1, 1, -1, 1});
    expect(SpeedGenericPanTiltSpace(env), {0, 1, 0, 1});
  }

  // Asked on every call: new tilt limits show at once.
  FakeHead head;
  const AbsoluteSphericalPanTiltSpace space(head.env.get());
  EXPECT_FLOAT_EQ(space.GetLimits().y_min, -90);
  const int tilt_min = -4000, tilt_max = -1000;
  imp::PositioningImp::SummonFrom(head.env.get())
      ->SetPositionLimitsCdg(nullptr, nullptr, &tilt_min, &tilt_max);
  EXPECT_FLOAT_EQ(space.GetLimits().y_min, -40);
  EXPECT_FLOAT_EQ(space.GetLimits().y_max, -10);
}

TEST(PanTiltSpacesTest, AbsoluteConversionsTruncateAndTurnPanAround) {
  FakeHead head;
  const AbsoluteSphericalPanTiltSpace spherical(head.env.get());
  const AbsoluteGenericPanTiltSpace generic(head.env.get());
  const struct {
    const IPtzSpace* space;
    float value;
    std::optional<int> pan, tilt;
  } to_internal[] = {
      {&spherical, 180, 36000, 18000},      {&spherical, -180, 0, -18000},
      {&spherical, 179.9f, 100, 17900},     {&spherical, -0.5f, 18000, 0},
      {&spherical, 90, 9000, 9000},         {&spherical, -90, 27000, -9000},
      {&spherical, -179.9f, 35900, -17900}, {&spherical, -45.7f, 22500, -4500},
      {&spherical, 200, -2000, 20000},  // unchecked values pass through
      {&spherical, kNaN, 18000, 0},         {&generic, 1.0f, 36000, 9000},
      {&generic, 0.5f, 9000, 4500},         {&generic, -1.0f, 0, -9000},
      {&generic, -0.5f, 27000, -4500},      {&generic, 0.999f, 100, 8900},
      {&generic, 0.01f, 17900, 0},
  };
  for (const auto& c : to_internal) {
    SCOPED_TRACE(::testing::Message() << c.space->GetUri() << " " << c.value);
    const auto& s = *static_cast<const AbsoluteSphericalPanTiltSpace*>(c.space);
    EXPECT_EQ(Text(s.ConvertToInternalPan(&c.value)), Text(c.pan));
    EXPECT_EQ(Text(s.ConvertToInternalTilt(&c.value)), Text(c.tilt));
  }
  EXPECT_FALSE(spherical.ConvertToInternalPan(nullptr));
  EXPECT_FALSE(generic.ConvertToInternalTilt(nullptr));

  const struct {
    const IPtzSpace* space;
    int hundredths;
    float pan, tilt;
  } to_external[] = {
      {&spherical, 0, -180, 0},         {&spherical, 36000, 180, 360},
      {&spherical, 9000, 90, 90},       {&spherical, 35950, -179, 359},
      {&spherical, 18000, 0, 180},      {&spherical, 27000, -90, 270},
      {&spherical, 18099, 0, 180},      {&spherical, -4550, 225, -45},
      {&generic, 27000, -0.5f, 3},      {&generic, 0, -1, 0},
      {&generic, 36000, 1, 4},          {&generic, 12000, 0.33f, 1.33f},
      {&generic, -3000, 1.17f, -0.33f},
  };
  for (const auto& c : to_external) {
    SCOPED_TRACE(::testing::Message() << c.space->GetUri() << " " << c.hundredths);
    const auto& s = *static_cast<const AbsoluteSphericalPanTiltSpace*>(c.space);
    EXPECT_FLOAT_EQ(s.ConvertToExternalPan(c.hundredths), c.pan);
    EXPECT_FLOAT_EQ(s.ConvertToExternalTilt(c.hundredths), c.tilt);
  }
}

TEST(PanTiltSpacesTest, AbsoluteMovesCommandTheGivenAxesAndPositionsReportInTheSpacesUnits) {
  FakeHead head(-90000, 0, 10000, -45500);  // pan 10 degrees, tilt -45.5
  VorlanEnv* env = head.env.get();
  const AbsoluteSphericalPanTiltSpace spherical(env);
  const AbsoluteGenericPanTiltSpace generic(env);
  const float ninety = 90, m30 = -30, half = 0.5f;
  const Vector2 both(&ninety, &m30), pan_only(&half, nullptr);

  spherical.Move(7, &both.v, imp::PositioningImp::SpeedTuple());
  generic.Move(8, &pan_only.v, imp::PositioningImp::SpeedTuple());
  const float slow = 0.25f;
  spherical.Move(9, &both.v, imp::PositioningImp::SpeedTuple(&slow));
  spherical.Move(9, nullptr, imp::PositioningImp::SpeedTuple());
  EXPECT_EQ(head.pan_axis->calls, (Strings{"SetPosition 90000 7", "SetPosition 90000 8",
                                           "SetPositionAtSpeed 90000 0.25 9"}));
  EXPECT_EQ(head.tilt_axis->calls,
            (Strings{"SetPosition -30000 7", "SetPositionAtSpeed -30000 0.25 9"}));

  // The head at pan 10 degrees is ONVIF 170; tilt -45.5 reads as -45.
  const struct {
    const AbsoluteSphericalPanTiltSpace* space;
    float x, y;
  } positions[] = {{&spherical, 170, -45}, {&generic, 0.94f, -0.5f}};
  for (const auto& p : positions) {
    SCOPED_TRACE(p.space->GetUri());
    struct soap* soap = soap_new();
    SoapContext ctx(soap);
    tt__Vector2D* out = nullptr;
    p.space->GetPosition(&ctx, &out);
    ASSERT_TRUE(out && out->x && out->y && out->space);
    EXPECT_FLOAT_EQ(*out->x, p.x);
    EXPECT_FLOAT_EQ(*out->y, p.y);
    EXPECT_EQ(std::string(out->space), p.space->GetUri());
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
}

TEST(PanTiltSpacesTest, TranslationsStartFromTheCurrentPositionAndClampTilt) {
  const struct {
    int pan, tilt;  // the head, thousandths
    bool generic;
    float d;
    std::optional<int> pan_target, tilt_target;
  } cases[] = {
      {10000, 0, false, 20, 35000, 0},  // tilt +20 stops at the maximum 0
      {10000, 0, false, -20, 3000, -2000},
      {10000, 0, false, 10, 0, 0},            // exactly zero gets no turn added
      {10000, 0, false, -350, 36000, -9000},  // no upper wrap; tilt at the minimum
      {10000, 0, false, 19.9f, 35100, 0},
      {10000, 0, false, 30, 34000, 0},
      {10000, 0, false, -90, 10000, -9000},
      {10000, -45500, false, 10.9f, 0, -3500},
      {10000, -45500, false, -45.2f, 5500, -9000},
      {10000, 0, true, 0.1f, 35200, 0},  // 18 degrees; tilt 9 clamps to 0
      {10000, 0, true, -1, 19000, -9000},
      {10000, -45500, true, -0.5f, 10000, -9000},
      {10000, -45500, true, -0.011f, 1100, -4500},  // tilt -0.99 degrees truncates to 0
      {10000, -45500, true, 0.25f, 32500, -2300},   // tilt 22.5 degrees
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.pan << "/" << c.tilt << (c.generic ? " generic " : " ") << c.d);
    FakeHead head(-90000, 0, c.pan, c.tilt);
    const RelativeSphericalPanTiltSpace spherical(head.env.get());
    const RelativeGenericPanTiltSpace generic(head.env.get());
    const RelativeSphericalPanTiltSpace& space = c.generic ? generic : spherical;
    EXPECT_EQ(Text(space.TranslatePan(&c.d)), Text(c.pan_target));
    EXPECT_EQ(Text(space.TranslateTilt(&c.d)), Text(c.tilt_target));
    EXPECT_FALSE(space.TranslatePan(nullptr));
  }

  // A move commands the translated targets of the given coordinates.
  FakeHead head(-90000, 0, 10000, 0);
  const RelativeSphericalPanTiltSpace space(head.env.get());
  const float twenty = 20, m30 = -30;
  const Vector2 pan_only(&twenty, nullptr), tilt_only(nullptr, &m30);
  space.Move(5, &pan_only.v, imp::PositioningImp::SpeedTuple());
  space.Move(6, &tilt_only.v, imp::PositioningImp::SpeedTuple());
  space.Move(6, nullptr, imp::PositioningImp::SpeedTuple());
  EXPECT_EQ(head.pan_axis->calls, (Strings{"SetPosition 350000 5"}));
  EXPECT_EQ(head.tilt_axis->calls, (Strings{"SetPosition -30000 6"}));
}

TEST(PanTiltSpacesTest, VelocitiesScaleByTheVariableLimitsAndStopBothAxes) {
  core::IniFile settings;
  settings.SetValue("Castrel/Compatibility/PositioningControlService", "MaxPanVelocity", "100");
  settings.SetValue("Castrel/Compatibility/PositioningControlService", "MaxTiltVelocity", "50");
  FakeHead head(-90000, 0, 0, 0, settings);
  const VelocityGenericPanTiltSpace space(head.env.get());
  const struct {
    float v;
    int pan, tilt;
  } cases[] = {{0.555f, 55, 27},    {-1, -100, -50}, {0.999f, 99, 49},
               {-0.333f, -33, -16}, {0, 0, 0},       {kNaN, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(Text(space.NormalizePan(&c.v)), Text(c.pan));
    EXPECT_EQ(Text(space.NormalizeTilt(&c.v)), Text(c.tilt));
  }
  EXPECT_FALSE(space.NormalizePan(nullptr));

  const float half = 0.5f, minus = -1.0f, fifth = 0.2f;
  const Vector2 tilt_only(nullptr, &half), both(&minus, &fifth);
  space.Move(Duration::FromSeconds(5), &tilt_only.v);
  EXPECT_TRUE(head.pan_axis->calls.empty());
  EXPECT_EQ(head.tilt_axis->calls, (Strings{"SetRelativeVelocity 0.5 300"}));
  space.Move(Duration::FromSeconds(5), &both.v);
  space.Move(Duration::FromSeconds(5), nullptr);
  space.Stop();
  EXPECT_EQ(head.pan_axis->calls,
            (Strings{"SetRelativeVelocity -1 300", "SetRelativeVelocity 0 300"}));
  EXPECT_EQ(head.tilt_axis->calls,
            (Strings{"SetRelativeVelocity 0.5 300", "SetRelativeVelocity 0.2 300",
                     "SetRelativeVelocity 0 300"}));
}

}  // namespace
}  // namespace tavik::vorlan::onvif
