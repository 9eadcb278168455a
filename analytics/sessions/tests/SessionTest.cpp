#include "Session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestProfiles.h"
#include "analytics/testing/ModuleLog.h"

namespace sessionmanager {
namespace {

using Lines = std::vector<std::string>;
using testing::Profile;

// A session made as the factories make it; the test holds its one reference.
class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (session_ != nullptr) {
      session_->Release();
    }
  }
  analytics::ISession* session_ = new Session();
  analytics::testing::ModuleLog log_;
};

const std::string kFull =
    Profile({"mediasource.testsource"}, {"engine.testcounting", "engine.testother"},
            {{"rule.testevent", true}, {"rule.testplain", true}, {"rule.testotherrule", false}},
            {"eventsink.testrecording", "eventsink.testrecording2"});

// After kFull: the graph and its calls in the order the session makes them.
const Lines kFullBuilt = {
    "mediasource.testsource Created",
    "eventsink.testrecording Created",
    "eventsink.testrecording2 Created",
    "rule.testevent Created",
    "rule.testplain Created",
    "engine.testcounting Created",  // testother: only an inactive rule needs it
    "eventsink.testrecording SetConfiguration",
    "eventsink.testrecording2 SetConfiguration",
    "rule.testevent SetConfiguration",
    "rule.testplain SetConfiguration",
    "engine.testcounting SetConfiguration",
    "mediasource.testsource SetConfiguration",
    // A sink without dependencies hears every rule, testrecording2 only testplain.
    "rule.testevent Connect com.vantrel.eventsink.testrecording",
    "rule.testplain Connect com.vantrel.eventsink.testrecording",
    "rule.testplain Connect com.vantrel.eventsink.testrecording2",
    "engine.testcounting Connect com.vantrel.rule.testevent",
    "engine.testcounting Connect com.vantrel.rule.testplain",
    "mediasource.testsource Connect com.vantrel.engine.testcounting",
};

const Lines kStartAll = {
    "eventsink.testrecording Start", "eventsink.testrecording2 Start", "rule.testevent Start",
    "rule.testplain Start",          "engine.testcounting Start",      "mediasource.testsource Start",
};

TEST_F(SessionTest, BuildsConfiguresConnectsAndRunsTheProfilesGraph) {
  ASSERT_EQ(session_->SetConfiguration(kFull), analytics::A_OK);
  EXPECT_EQ(log_.Take(), kFullBuilt);
  std::string text;
  EXPECT_EQ(session_->GetConfiguration(text), analytics::A_OK);
  EXPECT_EQ(text, kFull);

  EXPECT_EQ(session_->Control(7, nullptr, 0), analytics::F_INVALID_ARGS);
  EXPECT_EQ(session_->Stop(), analytics::A_OK);
  EXPECT_EQ(log_.Take(), Lines{});  // neither reaches a module while stopped

  EXPECT_EQ(session_->Start(), analytics::A_OK);
  EXPECT_EQ(session_->Start(), analytics::A_OK);
  EXPECT_EQ(log_.Take(), kStartAll);

  EXPECT_EQ(session_->Control(3, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(log_.Take(), (Lines{"engine.testcounting Control 3", "rule.testevent Control 3",
                                "rule.testplain Control 3"}));

  EXPECT_EQ(session_->Stop(), analytics::A_OK);
  EXPECT_EQ(log_.Take(),
            (Lines{"mediasource.testsource Stop", "engine.testcounting Stop", "rule.testevent Stop",
                   "rule.testplain Stop", "eventsink.testrecording Stop",
                   "eventsink.testrecording2 Stop"}));
}

TEST_F(SessionTest, ReconfiguringWhileStartedKeepsSurvivorsAndReplacesTheRest) {
  ASSERT_EQ(session_->SetConfiguration(kFull), analytics::A_OK);
  ASSERT_EQ(session_->Start(), analytics::A_OK);
  log_.Take();

  // Another source, testplain off, testotherrule on (which needs testother).
  const std::string next =
      Profile({"mediasource.testsource2"}, {"engine.testcounting", "engine.testother"},
              {{"rule.testevent", true}, {"rule.testplain", false}, {"rule.testotherrule", true}},
              {"eventsink.testrecording", "eventsink.testrecording2"});
  ASSERT_EQ(session_->SetConfiguration(next), analytics::A_OK);
  EXPECT_EQ(log_.Take(),
            (Lines{
                // The old source is stopped and disconnected before the new one exists.
                "mediasource.testsource Stop",
                "mediasource.testsource Disconnect com.vantrel.engine.testcounting",
                "mediasource.testsource Destroyed",
                "mediasource.testsource2 Created",
                // A rule that goes is disconnected before it is stopped.
                "engine.testcounting Disconnect com.vantrel.rule.testplain",
                "rule.testplain Stop",
                "rule.testplain Destroyed",
                "rule.testotherrule Created",
                "engine.testother Created",
                "eventsink.testrecording SetConfiguration",
                "eventsink.testrecording2 SetConfiguration",
                "rule.testevent SetConfiguration",
                "rule.testotherrule SetConfiguration",
                "engine.testcounting SetConfiguration",
                "engine.testother SetConfiguration",
                "mediasource.testsource2 SetConfiguration",
                // Every pair is connected again; testrecording2's rule is gone.
                "rule.testevent Connect com.vantrel.eventsink.testrecording",
                "rule.testotherrule Connect com.vantrel.eventsink.testrecording",
                "engine.testcounting Connect com.vantrel.rule.testevent",
                "engine.testother Connect com.vantrel.rule.testotherrule",
                "mediasource.testsource2 Connect com.vantrel.engine.testcounting",
                "mediasource.testsource2 Connect com.vantrel.engine.testother",
                // Started: every module is started again, kept ones too.
                "eventsink.testrecording Start",
                "eventsink.testrecording2 Start",
                "rule.testevent Start",
                "rule.testotherrule Start",
                "engine.testcounting Start",
                "engine.testother Start",
                "mediasource.testsource2 Start",
            }));

  // The same profile again creates and removes nothing.
  ASSERT_EQ(session_->SetConfiguration(next), analytics::A_OK);
  for (const std::string& line : log_.Take()) {
    EXPECT_EQ(line.find("Created"), std::string::npos) << line;
    EXPECT_EQ(line.find("Destroyed"), std::string::npos) << line;
  }
}

TEST_F(SessionTest, ProfileWithoutModulesIsRefusedAndLeavesNothing) {
  ASSERT_EQ(session_->SetConfiguration(kFull), analytics::A_OK);
  log_.Take();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(session_->SetConfiguration(Profile({}, {}, {{"rule.testevent", false}}, {})),
            analytics::F_INVALID_ARGS);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "SessionImpl::SetConfiguration() ERROR: everything is empty\n"),
            std::string::npos);
  EXPECT_EQ(log_.Matching("Destroyed").size(), 6u);
  EXPECT_EQ(session_->SetConfiguration(""), analytics::F_INVALID_ARGS);
}

TEST_F(SessionTest, RulesWithoutEnginesAreConnectedToNothingOnTheirInput) {
  ASSERT_EQ(session_->SetConfiguration(
                Profile({}, {"engine.testcounting"}, {{"rule.testplain", true}}, {})),
            analytics::A_OK);
  EXPECT_EQ(log_.Take(), (Lines{"rule.testplain Created", "rule.testplain SetConfiguration"}));
}

TEST_F(SessionTest, LastReleaseStopsDisconnectsAndReleasesEverything) {
  ASSERT_EQ(session_->SetConfiguration(kFull), analytics::A_OK);
  ASSERT_EQ(session_->Start(), analytics::A_OK);
  log_.Take();
  std::exchange(session_, nullptr)->Release();
  EXPECT_EQ(log_.Take(),
            (Lines{
                "mediasource.testsource Stop",
                "engine.testcounting Stop",
                "rule.testevent Stop",
                "rule.testplain Stop",
                "eventsink.testrecording Stop",
                "eventsink.testrecording2 Stop",
                // Rules to sinks, event pair: each sink is stopped again.
                "eventsink.testrecording Stop",
                "rule.testevent Disconnect com.vantrel.eventsink.testrecording",
                "rule.testplain Disconnect com.vantrel.eventsink.testrecording",
                "eventsink.testrecording2 Stop",
                "rule.testevent Disconnect com.vantrel.eventsink.testrecording2",
                "rule.testplain Disconnect com.vantrel.eventsink.testrecording2",
                // ONVIF metadata pair: the sinks offer none, but are stopped.
                "eventsink.testrecording Stop",
                "eventsink.testrecording2 Stop",
                "rule.testevent Stop",
                "engine.testcounting Disconnect com.vantrel.rule.testevent",
                "rule.testplain Stop",
                "engine.testcounting Disconnect com.vantrel.rule.testplain",
                "engine.testcounting Stop",
                "mediasource.testsource Disconnect com.vantrel.engine.testcounting",
                "mediasource.testsource Destroyed",
                "engine.testcounting Destroyed",
                "rule.testevent Destroyed",
                "rule.testplain Destroyed",
                "eventsink.testrecording Destroyed",
                "eventsink.testrecording2 Destroyed",
            }));
}

}  // namespace
}  // namespace sessionmanager
