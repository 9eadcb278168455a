// The zoom spaces: positions and translations over a recording lens, and the
// timed continuous zoom against the simulated zoom provider on a private
// dbus-daemon (its call record, waited on with deadlines).
#include "tavik/vorlan/onvif/ZoomSpaces.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PtzFakes.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::onvif {
namespace {

using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using test::FakeHead;
using test::Vector1;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

constexpr unsigned kMax = 20000;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ZoomSpacesTest, AbsolutePositionIsTheFractionOfTheMaximumAbove1x) {
  const struct {
    unsigned magnification;
    float position;
  } cases[] = {{1000, 0.0f},  {500, 0.0f},       {1001, 0.05005f}, {1500, 0.075f},
               {10000, 0.5f}, {19999, 0.99995f}, {20000, 1.0f},    {25000, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magnification);
    FakeHead head;
    head.AddLens(kMax, c.magnification);
    const AbsoluteGenericZoomSpace space(head.env.get());
    struct soap* soap = soap_new();
    SoapContext ctx(soap);
    tt__Vector1D* out = nullptr;
    space.GetPosition(&ctx, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(out->x, c.position);
    EXPECT_STREQ(out->space, AbsoluteGenericZoomSpace::kUri);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
}

TEST(ZoomSpacesTest, MovesSetTheMagnificationOfThePositionClamped) {
  const struct {
    bool relative;
    unsigned now;
    float x;
    const char* set;  // nullptr: nothing
  } cases[] = {
      {false, 1000, 0.5f, "Set 10000 42"},  {false, 1000, 1.0f, "Set 20000 42"},
      {false, 5000, 0.0f, "Set 0 42"},  // below 1x, passed on unchanged
      {false, 1000, 0.00001f, "Set 0 42"},  {false, 1000, 0.33333f, "Set 6666 42"},
      {true, 10000, 0.7f, "Set 20000 42"},  // clamped at 1
      {true, 10000, -0.8f, "Set 0 42"},     // clamped at 0
      {true, 10000, 0.25f, "Set 15000 42"}, {true, 10000, 0.0f, "Set 10000 42"},
      {true, 1000, -0.01f, "Set 800 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.relative ? "relative " : "absolute ") << c.now << " " << c.x);
    FakeHead head;
    test::FakeZoom* zoom = head.AddLens(kMax, c.now);
    const tt__Vector1D v = Vector1(c.x);
    if (c.relative)
      RelativeGenericZoomSpace(head.env.get()).Move(&v, 42);
    else
      AbsoluteGenericZoomSpace(head.env.get()).Move(&v, 42);
    EXPECT_EQ(zoom->Calls(), Strings{c.set});
  }
  FakeHead head;
  test::FakeZoom* zoom = head.AddLens(kMax, 1000);
  AbsoluteGenericZoomSpace(head.env.get()).Move(nullptr, 42);
  RelativeGenericZoomSpace(head.env.get()).Move(nullptr, 42);
  EXPECT_TRUE(zoom->Calls().empty());
}

// A failing lens call on the timer thread is logged, leaves no wait armed
// behind, and the next timed move works.
TEST(ZoomSpacesTest, ALensFailureOnTheTimerThreadIsLoggedAndTheNextMoveWorks) {
  const struct {
    int failing;  // the direction whose call fails
    const char* logged;
  } cases[] = {{1, "Starting a timed zoom failed: zoom drive unplugged"},
               {0, "Stopping a timed zoom failed: zoom drive unplugged"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    core::MemoryAppender log;
    core::Logger::AddAppender(&log, false);
    FakeHead head;
    test::FakeZoom* zoom = head.AddLens(kMax, 1000);
    zoom->Fail(c.failing, 1);
    {
      const VelocityGenericZoomSpace space(head.env.get());
      const tt__Vector1D in = Vector1(0.5f), out = Vector1(-0.5f);
      space.Move(Duration::FromMilliseconds(200), &in);
      // The failed call and, for a working start, its stop at the deadline.
      ASSERT_TRUE(zoom->WaitFor(c.failing == 1 ? 1 : 2, true));
      space.Move(Duration::FromMilliseconds(300), &out);
      ASSERT_TRUE(zoom->WaitFor(c.failing == 1 ? 2 : 3));
    }
    const Strings ok{"Zoom -1 300", "Zoom 0 300"};
    const Strings failed_stop{"Zoom 1 300", "Zoom -1 300", "Zoom 0 300"};
    EXPECT_EQ(zoom->Calls(), c.failing == 1 ? ok : failed_stop);
    core::Logger::RemoveAppender(&log);
    int found = 0;
    for (int i = 0; i < log.GetMessageCount(); ++i)
      found += log.GetMessage(i) == c.logged;
    EXPECT_EQ(found, 1);
  }
}

class TimedZoomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
  }
  void SetUp() override {
    providers_ = std::make_unique<SimulatedProviders>("{}", "", false, true);
    env_ = std::make_unique<VorlanEnv>(core::IniFile(), nullptr);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &imp::MsgBusImp::GetMsgBus(env_.get());
    space_ = std::make_unique<VelocityGenericZoomSpace>(env_.get());
    SimulatedProviders::ClearCalls(bus_);
  }
  void TearDown() override {
    space_.reset();
    env_.reset();
    providers_.reset();
  }

  // The lens's continuous zoom commands since the set-up, after every call
  // this process sent before.
  Strings ZoomCalls() {
    Strings out;
    for (const auto& c : SimulatedProviders::Calls(bus_))
      if (c.interface == "com.vantrel.lens.zoom" && c.text.rfind("ZoomRelative", 0) == 0)
        out.push_back(c.text);
    return out;
  }
  // Waits until `n` commands arrived; returns them.
  Strings WaitForCalls(std::size_t n) {
    Strings calls;
    EXPECT_TRUE(
        WaitUntil([&] { return (calls = ZoomCalls()).size() >= n; }, std::chrono::seconds(10)))
        << ::testing::PrintToString(calls);
    return calls;
  }
  void Move(const char* timeout, float x) {
    const tt__Vector1D v = Vector1(x);
    space_->Move(Duration(std::string(timeout)), &v);
  }

  static constexpr const char* kIn = "ZoomRelative [1,300]";
  static constexpr const char* kOut = "ZoomRelative [-1,300]";
  static constexpr const char* kStop = "ZoomRelative [0,300]";

  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
  std::unique_ptr<VelocityGenericZoomSpace> space_;
};

TEST_F(TimedZoomTest, ATimedMoveZoomsInTheVelocitysDirectionAndStopsAtItsDeadline) {
  const Clock::time_point start = Clock::now();
  Move("PT2S", 0.01f);  // only the sign counts
  EXPECT_EQ(WaitForCalls(1), Strings{kIn});
  EXPECT_EQ(WaitForCalls(2), (Strings{kIn, kStop}));
  EXPECT_GE(SecondsSince(start), 2.0);

  // Without a time-out the zoom runs until stopped; both go out at once.
  Move("PT0S", -1.0f);
  EXPECT_EQ(ZoomCalls(), (Strings{kIn, kStop, kOut}));
  space_->Stop();
  EXPECT_EQ(ZoomCalls(), (Strings{kIn, kStop, kOut, kStop}));
}

TEST_F(TimedZoomTest, ASecondTimedMoveLeavesOnlyItsOwnStop) {
  Move("PT2S", 1.0f);
  WaitForCalls(1);
  const Clock::time_point second = Clock::now();
  Move("PT2S", -1.0f);
  // The first deadline passes before the second: a stop of the first would
  // come before this one.
  EXPECT_EQ(WaitForCalls(3), (Strings{kIn, kOut, kStop}));
  EXPECT_GE(SecondsSince(second), 2.0);
  space_.reset();
  EXPECT_EQ(ZoomCalls(), (Strings{kIn, kOut, kStop}));
}

TEST_F(TimedZoomTest, VelocityZeroStopsAtOnceAndCancelsTheWait) {
  Move("PT2S", 1.0f);
  WaitForCalls(1);
  Move("PT2S", 0.0f);
  EXPECT_EQ(ZoomCalls(), (Strings{kIn, kStop}));
  // A wait left armed would stop the next move at the first deadline.
  const Clock::time_point next = Clock::now();
  Move("PT3S", 1.0f);
  EXPECT_EQ(WaitForCalls(4), (Strings{kIn, kStop, kIn, kStop}));
  EXPECT_GE(SecondsSince(next), 3.0);
}

TEST_F(TimedZoomTest, AStopRightAfterATimedMoveLeavesTheLensStopped) {
  Move("PT2S", 1.0f);
  space_->Stop();
  // Joining the timer thread runs whatever was posted to it.
  space_.reset();
  const Strings calls = ZoomCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), kStop) << ::testing::PrintToString(calls);
  EXPECT_TRUE(calls == Strings{kStop} || calls == (Strings{kIn, kStop}))
      << ::testing::PrintToString(calls);
}

TEST_F(TimedZoomTest, DestructionWithAWaitArmedReturnsPromptlyAndSendsNothing) {
  Move("PT30S", 1.0f);
  WaitForCalls(1);
  const Clock::time_point start = Clock::now();
  space_.reset();
  EXPECT_LT(SecondsSince(start), 10.0);  // far below the 30 s deadline
  EXPECT_EQ(ZoomCalls(), Strings{kIn});
}

}  // namespace
}  // namespace tavik::vorlan::onvif
