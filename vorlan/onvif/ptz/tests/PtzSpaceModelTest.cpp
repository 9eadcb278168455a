// What every coordinate space shares: range checks, rounding, the relative
// tilt range, the checks' faults, the node and options descriptions (written
// by the generated serializer and read back by python3), and the registry of
// offered spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PtzFakes.h"
#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/IPtzSpace.h"
#include "tavik/vorlan/onvif/PanTiltSpaces.h"
#include "tavik/vorlan/onvif/PtzSpaceRegistry.h"
#include "tavik/vorlan/onvif/ZoomSpaces.h"

namespace tavik::vorlan::onvif {
namespace {

using test::FakeHead;
using test::FaultOf;
using test::Vector1;
using test::Vector2;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const char* const kPosition =
    "ter:InvalidArgVal/ter:InvalidPosition: "
    "The requested position is out of bounds.";
const char* const kVelocity =
    "ter:InvalidArgVal/ter:InvalidVelocity: "
    "The requested velocity is out of bounds.";
const char* const kSpeed =
    "ter:InvalidArgVal/ter:InvalidSpeed: "
    "The requested speed is out of bounds.";

std::string Text(const float* v) {
  return v ? std::to_string(*v) : "null";
}

TEST(IPtzSpaceTest, IsValidPositionChecksOnlyGivenCoordinatesInClosedRanges) {
  FakeHead head(-90000, 0);  // x -180..180, y -90..0
  const AbsoluteSphericalPanTiltSpace space(head.env.get());
  const float a180 = 180, m180 = -180, m90 = -90, zero = 0, m45 = -45, ten = 10, v200 = 200,
              small = -180.001f, nan = kNaN, inf = kInf;
  const struct {
    const float *x, *y;
    bool valid;
  } cases[] = {
      {nullptr, nullptr, true}, {nullptr, &m45, true},
      {nullptr, &ten, false},  // only y is checked, against the y range
      {&ten, nullptr, true},    {&v200, nullptr, false},
      {&a180, &m90, true},  // range ends are inside
      {&m180, &zero, true},     {&small, &zero, false},
      {&nan, nullptr, false},   {nullptr, &nan, false},
      {&inf, &zero, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.x) + ", " + Text(c.y));
    EXPECT_EQ(space.IsValidPosition(c.x, c.y), c.valid);
  }

  // The one-coordinate form uses the x range alone: the zoom's y range is 0..0.
  const AbsoluteGenericZoomSpace zoom(head.env.get());
  const struct {
    float x;
    bool valid;
  } single[] = {{0.0f, true},     {1.0f, true},     {0.5f, true},  {-0.0f, true},
                {1.0001f, false}, {-0.001f, false}, {kNaN, false}, {-kInf, false}};
  for (const auto& c : single) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(zoom.IsValidPosition(c.x), c.valid);
  }
}

TEST(IPtzSpaceTest, RoundDecimalRoundsTheFloatsExactValueAndGivesZeroForNonNumbers) {
  const struct {
    float value;
    int digits;
    float want;
  } cases[] = {
      {0.125f, 2, 0.12f},  // exact tie: the fixed formatting picks the even digit
      {0.335f, 2, 0.34f},  // the float lies above the half
      {2.675f, 2, 2.67f},  // ... and this one below it
      {0.3333f, 2, 0.33f},
      {-0.6666f, 2, -0.67f},
      {1.0f, 2, 1.0f},
      {-1.1111f, 2, -1.11f},
      {2.5f, 0, 2.0f},
      {3.5f, 0, 4.0f},
      {123456.789f, 1, 123456.8f},
      {3e38f, 2, 3e38f},
      {kNaN, 2, 0.0f},
      {kInf, 2, 0.0f},
      {-kInf, 2, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " to " << c.digits);
    EXPECT_FLOAT_EQ(IPtzSpace::RoundDecimal(c.value, c.digits), c.want);
  }
}

TEST(IPtzSpaceTest, RelativeTiltLimitsBecomeSymmetricUnlessCentredOnZero) {
  FakeHead head;
  const RelativeSphericalPanTiltSpace space(head.env.get());
  const struct {
    float min, max, want_min, want_max;
  } cases[] = {
      {-90, 90, -90, 90},
      {-10, 90, -100, 100},
      {0, 0, 0, 0},
      {-90, 0, -90, 90},
      {0, 45, -45, 45},
      {-0.5f, 0.500001f, -0.5f, 0.500001f},  // centre within 1e-6: unchanged
      {0.0f, 0.00001f, -0.00001f, 0.00001f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
    IPtzSpace::SpaceLimits limits{-180, 180, c.min, c.max};
    space.ConvertToRelativeTiltLimits(limits);
    EXPECT_FLOAT_EQ(limits.y_min, c.want_min);
    EXPECT_FLOAT_EQ(limits.y_max, c.want_max);
    EXPECT_EQ(limits.x_min, -180);
    EXPECT_EQ(limits.x_max, 180);
  }
}

// Every kind's check: a null vector and one out of range raise the kind's
// fault, a vector inside passes; the speed check accepts a null vector.
TEST(IPtzSpaceTest, ChecksRaiseTheFaultOfTheirKind) {
  FakeHead head(-90000, 0);
  VorlanEnv* env = head.env.get();
  const float in = 0.5f, out = 1.5f, m01 = -0.1f, big = 200;
  const Vector2 inside(&in, nullptr), outside(&out, &in), far(&big, nullptr), negative(&in, &m01),
      none(nullptr, nullptr);
  const tt__Vector1D zin = Vector1(0.5f), zout = Vector1(-1.5f), znan = Vector1(kNaN);

  const AbsoluteSphericalPanTiltSpace abs_s(env);
  const AbsoluteGenericPanTiltSpace abs_g(env);
  const RelativeSphericalPanTiltSpace rel_s(env);
  const RelativeGenericPanTiltSpace rel_g(env);
  const VelocityGenericPanTiltSpace vel(env);
  const SpeedGenericPanTiltSpace speed(env);
  const AbsoluteGenericZoomSpace zabs(env);
  const RelativeGenericZoomSpace zrel(env);
  const VelocityGenericZoomSpace zvel(env);

  const struct {
    const char* what;
    std::function<bool()> check;
    const char* fault;  // nullptr: passes
  } cases[] = {
      {"absolute spherical null", [&] { return abs_s.CheckPosition(nullptr); }, kPosition},
      {"absolute spherical 200", [&] { return abs_s.CheckPosition(&far.v); }, kPosition},
      {"absolute spherical 0.5", [&] { return abs_s.CheckPosition(&inside.v); }, nullptr},
      {"absolute generic 1.5", [&] { return abs_g.CheckPosition(&outside.v); }, kPosition},
      {"absolute generic (0.5, -0.1)", [&] { return abs_g.CheckPosition(&negative.v); }, nullptr},
      {"relative spherical null", [&] { return rel_s.CheckPosition(nullptr); }, kPosition},
      {"relative spherical none given", [&] { return rel_s.CheckPosition(&none.v); }, nullptr},
      {"relative generic 1.5", [&] { return rel_g.CheckPosition(&outside.v); }, kPosition},
      {"velocity null", [&] { return vel.CheckPosition(nullptr); }, kVelocity},
      {"velocity 1.5", [&] { return vel.CheckPosition(&outside.v); }, kVelocity},
      {"velocity 0.5", [&] { return vel.CheckPosition(&inside.v); }, nullptr},
      {"speed null", [&] { return speed.CheckSpeed(nullptr); }, nullptr},
      {"speed none given", [&] { return speed.CheckSpeed(&none.v); }, nullptr},
      {"speed x 1.5", [&] { return speed.CheckSpeed(&outside.v); }, kSpeed},
      {"speed (0.5, -0.1)", [&] { return speed.CheckSpeed(&negative.v); }, kSpeed},
      {"speed x 0.5", [&] { return speed.CheckSpeed(&inside.v); }, nullptr},
      {"zoom absolute null", [&] { return zabs.CheckPosition(nullptr); }, kPosition},
      {"zoom absolute -1.5", [&] { return zabs.CheckPosition(&zout); }, kPosition},
      {"zoom absolute 0.5", [&] { return zabs.CheckPosition(&zin); }, nullptr},
      {"zoom relative NaN", [&] { return zrel.CheckPosition(&znan); }, kPosition},
      {"zoom relative 0.5", [&] { return zrel.CheckPosition(&zin); }, nullptr},
      {"zoom velocity null", [&] { return zvel.CheckPosition(nullptr); }, kVelocity},
      {"zoom velocity -1.5", [&] { return zvel.CheckPosition(&zout); }, kVelocity},
      {"zoom velocity 0.5", [&] { return zvel.CheckPosition(&zin); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool result = false;
    EXPECT_EQ(FaultOf([&] { result = c.check(); }), c.fault ? c.fault : "none");
    if (!c.fault) {
      EXPECT_TRUE(result);
    }
  }
  // Nothing was commanded by any check.
  EXPECT_TRUE(head.pan_axis->calls.empty());
  EXPECT_TRUE(head.tilt_axis->calls.empty());
}

TEST(IPtzSpaceTest, SpeedTupleTakesTheGivenSpeedsClamped) {
  FakeHead head;
  const SpeedGenericPanTiltSpace speed(head.env.get());
  const auto none = speed.GetSpeedTuple(nullptr);
  EXPECT_FALSE(none.hasPanSpeed || none.hasTiltSpeed || none.panHeld || none.tiltHeld);

  const float half = 0.5f, two = 2.0f, minus = -1.0f;
  const Vector2 pan_only(&half, nullptr), both(&two, &minus);
  const auto p = speed.GetSpeedTuple(&pan_only.v);
  EXPECT_TRUE(p.hasPanSpeed);
  EXPECT_DOUBLE_EQ(p.panSpeed, 0.5);
  EXPECT_FALSE(p.hasTiltSpeed);
  const auto b = speed.GetSpeedTuple(&both.v);
  EXPECT_DOUBLE_EQ(b.panSpeed, 1.0);
  EXPECT_TRUE(b.hasTiltSpeed && b.tiltHeld);
}

// The descriptions of a written node or options record, one line each:
// list, URI suffix after the last '/', ranges; then HomeSupported.
constexpr char kSpacesScript[] = R"(
import sys, xml.etree.ElementTree as ET
tt = '{http://www.onvif.org/ver10/schema}'
root = ET.fromstring(sys.stdin.read())
def num(e):
    return '%g' % round(float(e.text), 4)
for spaces in root:
    if spaces.tag not in (tt + 'SupportedPTZSpaces', tt + 'Spaces'):
        continue
    for d in spaces:
        line = [d.tag[len(tt):], d.find(tt + 'URI').text.rsplit('/', 1)[1]]
        for r in ('XRange', 'YRange'):
            e = d.find(tt + r)
            if e is not None:
                line += [num(e.find(tt + 'Min')), num(e.find(tt + 'Max'))]
        print(' '.join(line))
home = root.find(tt + 'HomeSupported')
print('HomeSupported', home.text if home is not None else 'absent')
)";

// Writes what the spaces of `map` add to a node and to an options record.
void Describe(const PtzSpaceMap& map, std::string& node_text, std::string& options_text) {
  imp::SoapIO io(nullptr);
  {
    struct soap* generator = io.GetXmlGenerator();
    ASSERT_NE(generator, nullptr);
    SoapContext ctx(generator);
    auto* node = static_cast<tt__PTZNode*>(ctx.AllocInit(sizeof(tt__PTZNode)));
    node->token = ctx.new_string("0");
    for (const auto& [uri, space] : map)
      space->GetNode(&ctx, node);
    node_text = io.FreeXmlGenerator(generator, node, "tt:PTZNode", SOAP_TYPE_tt__PTZNode);
  }
  {
    struct soap* generator = io.GetXmlGenerator();
    ASSERT_NE(generator, nullptr);
    SoapContext ctx(generator);
    auto* options = static_cast<tt__PTZConfigurationOptions*>(
        ctx.AllocInit(sizeof(tt__PTZConfigurationOptions)));
    for (const auto& [uri, space] : map)
      space->GetConfigurationOptions(&ctx, options);
    options_text = io.FreeXmlGenerator(generator, options, "tt:PTZConfigurationOptions",
                                       SOAP_TYPE_tt__PTZConfigurationOptions);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

TEST(IPtzSpaceTest, TheOfferedSpacesDescribeThemselvesInNodeAndOptions) {
  FakeHead head;
  PtzSpaceMap map;
  PtzSpaceRegistry::GetInst()->AddAutoRegisteredSpaces(map, head.env.get());
  std::string node, options;
  Describe(map, node, options);
  const std::vector<std::string> zoom{
      "AbsoluteZoomPositionSpace PositionGenericSpace 0 1",
      "RelativeZoomTranslationSpace TranslationGenericSpace -1 1",
      "ContinuousZoomVelocitySpace VelocityGenericSpace -1 1",
  };
  auto with_home = [&](const char* home) {
    std::vector<std::string> out = zoom;
    out.push_back(std::string("HomeSupported ") + home);
    return out;
  };
  EXPECT_EQ(Lines(vorlan::test::RunPython(kSpacesScript, node)), with_home("true")) << node;
  EXPECT_EQ(Lines(vorlan::test::RunPython(kSpacesScript, options)), with_home("absent")) << options;
}

TEST(IPtzSpaceTest, SpacesOfOneKindShareTheirListInUriOrder) {
  FakeHead head(-10000, 90000);  // tilt -10..90 degrees
  VorlanEnv* env = head.env.get();
  PtzSpaceMap all;
  auto add = [](PtzSpaceMap& map, IPtzSpace* space) {
    map.emplace(space->GetUri(), boost::shared_ptr<IPtzSpace>(space));
  };
  add(all, new AbsoluteSphericalPanTiltSpace(env));
  add(all, new AbsoluteGenericPanTiltSpace(env));
  add(all, new RelativeSphericalPanTiltSpace(env));
  add(all, new RelativeGenericPanTiltSpace(env));
  add(all, new VelocityGenericPanTiltSpace(env));
  add(all, new SpeedGenericPanTiltSpace(env));
  add(all, new AbsoluteGenericZoomSpace(env));
  std::string node, options;
  Describe(all, node, options);
  // Lists in schema order, each in URI order; the speed space is
  // one-dimensional.
  const std::vector<std::string> want{
      "AbsolutePanTiltPositionSpace PositionGenericSpace -1 1 -0.11 1",
      "AbsolutePanTiltPositionSpace SphericalPositionSpaceDegrees -180 180 -10 90",
      "AbsoluteZoomPositionSpace PositionGenericSpace 0 1",
      "RelativePanTiltTranslationSpace SphericalTranslationSpaceDegrees -180 180 -100 100",
      "RelativePanTiltTranslationSpace TranslationGenericSpace -1 1 -1.11 1.11",
      "ContinuousPanTiltVelocitySpace VelocityGenericSpace -1 1 -1 1",
      "PanTiltSpeedSpace GenericSpeedSpace 0 1",
      "HomeSupported true",
  };
  EXPECT_EQ(Lines(vorlan::test::RunPython(kSpacesScript, node)), want) << node;

  // Without an absolute space the node offers no home position.
  PtzSpaceMap relative;
  add(relative, new RelativeGenericPanTiltSpace(env));
  add(relative, new RelativeSphericalPanTiltSpace(env));
  Describe(relative, node, options);
  EXPECT_EQ(
      Lines(vorlan::test::RunPython(kSpacesScript, node)),
      (std::vector<std::string>{
          "RelativePanTiltTranslationSpace SphericalTranslationSpaceDegrees -180 180 -100 100",
          "RelativePanTiltTranslationSpace TranslationGenericSpace -1 1 -1.11 1.11",
          "HomeSupported false"}))
      << node;
}

// A space whose destruction is counted, under the absolute zoom's URI.
class CountedZoomSpace : public AbsoluteGenericZoomSpace {
 public:
  explicit CountedZoomSpace(VorlanEnv* env) : AbsoluteGenericZoomSpace(env) {}
  ~CountedZoomSpace() override { ++destroyed; }
  static inline int destroyed = 0;
};

TEST(PtzSpaceRegistryTest, OffersTheThreeZoomSpacesAndKeepsTheFirstOfAUri) {
  FakeHead head;
  PtzSpaceMap map;
  PtzSpaceRegistry::GetInst()->AddAutoRegisteredSpaces(map, head.env.get());
  std::vector<std::string> uris;
  for (const auto& [uri, space] : map) {
    EXPECT_EQ(space->GetUri(), uri);
    uris.push_back(uri);
  }
  EXPECT_EQ(uris, (std::vector<std::string>{AbsoluteGenericZoomSpace::kUri,
                                            RelativeGenericZoomSpace::kUri,
                                            VelocityGenericZoomSpace::kUri}));
  EXPECT_EQ(map.count(AbsoluteGenericPanTiltSpace::kUri), 0u);
  EXPECT_NE(dynamic_cast<VelocityGenericZoomSpace*>(map[VelocityGenericZoomSpace::kUri].get()),
            nullptr);

  // A later factory of a URI already present: its space is made and dropped.
  PtzSpaceRegistry registry;
  registry.Register(&NewAbsoluteGenericZoomSpace);
  registry.Register([](VorlanEnv* env) -> IPtzSpace* { return new CountedZoomSpace(env); });
  PtzSpaceMap second;
  registry.AddAutoRegisteredSpaces(second, head.env.get());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(dynamic_cast<CountedZoomSpace*>(second.begin()->second.get()), nullptr);
  EXPECT_EQ(CountedZoomSpace::destroyed, 1);

  // A failing factory: its error passes on, the spaces made before it stay.
  registry.Register([](VorlanEnv*) -> IPtzSpace* { throw osa::Exception("no space"); });
  registry.Register(&NewRelativeGenericZoomSpace);
  PtzSpaceMap third;
  EXPECT_THROW(registry.AddAutoRegisteredSpaces(third, head.env.get()), osa::Exception);
  EXPECT_EQ(third.size(), 1u);
  EXPECT_EQ(third.count(AbsoluteGenericZoomSpace::kUri), 1u);
}

TEST(PtzSpaceRegistryTest, AtExitTwiceIsHarmlessAndANewInstanceStartsEmpty) {
  FakeHead head;
  PtzSpaceRegistry::AtExit();
  PtzSpaceRegistry::AtExit();
  PtzSpaceMap map;
  PtzSpaceRegistry::GetInst()->AddAutoRegisteredSpaces(map, head.env.get());
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace tavik::vorlan::onvif
