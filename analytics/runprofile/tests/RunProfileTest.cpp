#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "analytics/testing/SyntheticScene.h"

namespace {

using analytics::testing::ChildProcess;
using analytics::testing::ModuleLog;
using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;

// A profile file in a temporary folder.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text) {
    char pattern[] = "/tmp/scena-runprofile-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/profile.xml";
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::filesystem::remove_all(dir_); }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

std::string ProfileOf(const std::string& mediaSource) {
  return "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n" +
         (mediaSource.empty() ? std::string()
                              : "  <se:MediaSource Type=\"" + mediaSource + "\"/>\n") +
         "</tt:analytics-profile>\n";
}

std::vector<std::string> Env(const std::string& libraryDir) {
  return {"LD_LIBRARY_PATH=" + libraryDir, std::string("ANALYTICS_INI=") + TEST_INI,
          "TAVIK_SETTINGS_LOCALFILE="};
}

TEST(RunProfileTest, WithoutProfileArgumentPrintsUsage) {
  ChildProcess runner({RUNPROFILE}, Env(SESSIONS_DIR));
  EXPECT_EQ(runner.Wait(kDeadline), 1);
  EXPECT_EQ(runner.Stderr(), std::string("Usage: ") + RUNPROFILE +
                                 " <profile>\nInput: \n    profile: the path to the profile to run\n");
}

TEST(RunProfileTest, UnreadableOrEmptyProfileEndsWithTwo) {
  ProfileFile empty("");
  for (const std::string& path : {std::string("/nonexistent/profile.xml"), empty.Path()}) {
    SCOPED_TRACE(path);
    // No session manager is loadable here: the profile is read first.
    ChildProcess runner({RUNPROFILE, path}, Env("/nonexistent"));
    EXPECT_EQ(runner.Wait(kDeadline), 2);
    EXPECT_EQ(runner.Stderr(), "ERROR: Failed to load profile: " + path + "\n");
  }
}

TEST(RunProfileTest, SessionManagerFailuresHaveTheirCodes) {
  ProfileFile profile(ProfileOf("com.vantrel.mediasource.testsource"));
  const struct {
    std::string dir;
    int code;
    std::string message;
  } kCases[] = {
      {"/nonexistent", 3, "ERROR: libscena-sessions.so: cannot open shared object file"},
      {FAKES_DIR "/fake-noinit", 4, ""},
      {FAKES_DIR "/fake-nocreate", 5, ""},
      {FAKES_DIR "/fake-nullsession", 6, "ERROR: Failed to query Interface for ISession.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir);
    ChildProcess runner({RUNPROFILE, profile.Path()}, Env(c.dir));
    EXPECT_EQ(runner.Wait(kDeadline), c.code);
    if (c.message.empty()) {
      EXPECT_EQ(runner.Stderr(), "");
    } else {
      EXPECT_EQ(runner.Stderr().rfind(c.message, 0), 0u) << runner.Stderr();
    }
  }
}

TEST(RunProfileTest, SignalRaisedBeforeTheWaitStillEndsTheRun) {
  ProfileFile profile(ProfileOf("com.vantrel.mediasource.testsource"));
  for (int signal : {SIGINT, SIGUSR2}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> env = Env(FAKES_DIR "/fake-signalling");
    env.push_back("FAKE_SIGNAL=" + std::to_string(signal));
    ChildProcess runner({RUNPROFILE, profile.Path()}, env);
    EXPECT_EQ(runner.Wait(kDeadline), 0);
  }
}

TEST(RunProfileTest, RefusedProfileEndsWithSeven) {
  ModuleLog log;
  ProfileFile profile(ProfileOf(""));
  ChildProcess runner({RUNPROFILE, profile.Path()}, Env(SESSIONS_DIR));
  EXPECT_EQ(runner.Wait(kDeadline), 7);
  EXPECT_NE(runner.Stderr().find(
                "\nERROR: session->SetConfiguration() returned an error\n\n\n"),
            std::string::npos)
      << runner.Stderr();
  // The session was released and the library deinitialised.
  const std::string out = runner.Stdout();
  EXPECT_NE(out.find("Session::~Session() - ISession implementation by sessionmanager"),
            std::string::npos);
  EXPECT_NE(out.find("Factory::~Factory() - IFactory implementation by sessionmanager"),
            std::string::npos);
  EXPECT_NE(out.find("LibXml2::LibXml2()---------------------"), std::string::npos);
  EXPECT_NE(out.find("Cleanup parser----------"), std::string::npos);
}

TEST(RunProfileTest, InterruptOrFinishSignalStopsTheSession) {
  for (int signal : {SIGINT, SIGUSR2}) {
    SCOPED_TRACE(signal);
    ModuleLog log;
    ProfileFile profile(ProfileOf("com.vantrel.mediasource.testsource"));
    ChildProcess runner({RUNPROFILE, profile.Path()}, Env(SESSIONS_DIR));
    ASSERT_TRUE(analytics::testing::WaitFor(
        [&log] { return !log.Matching("testsource Start").empty(); }, kDeadline));
    EXPECT_FALSE(runner.Wait(50ms).has_value());  // it waits for a signal
    runner.Signal(signal);
    EXPECT_EQ(runner.Wait(kDeadline), 0) << runner.Stderr();
    EXPECT_EQ(log.Matching("testsource Stop").size(), 2u);  // Stop, then the teardown's
    EXPECT_EQ(log.Matching("testsource Destroyed").size(), 1u);
  }
}

// A clip played twice through the YUV file source, the counting engine, the
// event rule and the recording sink: the runner ends by itself.
TEST(RunProfileTest, PlaysAClipThroughTheWholeGraphAndEndsByItself) {
  ModuleLog log;
  ProfileFile profile("");
  const std::string clip = std::filesystem::path(profile.Path()).parent_path() / "clip.yuv";
  analytics::testing::SyntheticScene scene(64, 48, 3);
  {
    std::ofstream out(clip, std::ios::binary);
    for (int i = 0; i < 5; ++i) {
      const auto frame = scene.Next();
      out.write(reinterpret_cast<const char*>(frame.data.data()),
                static_cast<long>(frame.data.size()));
    }
  }
  std::ofstream(profile.Path())
      << "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
         "<se:MediaSource Type=\"com.vantrel.mediasource.yuvfile\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"Width\" Value=\"64\"/><tt:SimpleItem Name=\"Height\" Value=\"48\"/>"
         "<tt:SimpleItem Name=\"FrameRate\" Value=\"50\"/>"
         "<tt:SimpleItem Name=\"ImageType\" Value=\"S420\"/>"
         "<tt:SimpleItem Name=\"FileName\" Value=\""
      << clip
      << "\"/><tt:SimpleItem Name=\"Repeat\" Value=\"2\"/></tt:Parameters></se:MediaSource>\n"
         "<tt:engines><tt:engine Type=\"com.vantrel.engine.testcounting\"/></tt:engines>\n"
         "<tt:rules><tt:Rule Type=\"com.vantrel.rule.testevent\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"EventId\" Value=\"clip-event\"/></tt:Parameters></tt:Rule></tt:rules>\n"
         "<se:eventSink Type=\"com.vantrel.eventsink.testrecording\"/>\n"
         "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
         "<tt:SimpleItem Name=\"com.vantrel.rule.testevent\" Value=\"1\"/>"
         "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
         "</tt:analytics-profile>\n";
  ChildProcess runner({RUNPROFILE, profile.Path()}, Env(SESSIONS_DIR));
  EXPECT_EQ(runner.Wait(kDeadline), 0) << runner.Stderr();
  const auto frames = log.Matching("OnMediaFrame");
  ASSERT_EQ(frames.size(), 10u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].find("engine.testcounting OnMediaFrame " + std::to_string(i + 1) +
                             " 4608 S420 "),
              0u)
        << frames[i];
  }
  const auto events = log.Matching("OnEvent");
  ASSERT_EQ(events.size(), 10u);
  for (const std::string& event : events) {
    EXPECT_EQ(event.find("eventsink.testrecording OnEvent clip-event TestEvent "), 0u) << event;
  }
}

}  // namespace
