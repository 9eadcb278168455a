#include "tavik/pemberk/PemberkEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "TestBus.h"
#include "TestSupport.h"
#include "tavik/core/AllocatorProps.h"
#include "tavik/core/StderrAppender.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Thread.h"
#include "tavik/pemberk/MonitorThread.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;
using testing::LogCapture;

TEST(PemberkEnvTest, ModuleVersionsUpToTheFrameworksOwnAreAccepted) {
  const struct {
    std::uint16_t major, minor, patch;
    const char* refusal;  // null: accepted
    bool newer_note;
  } kCases[] = {
      {1, 0, 0, nullptr, false},
      {1, 2, 9, nullptr, false},
      {1, 3, 0, nullptr, false},
      {1, 3, 1, nullptr, true},
      {1, 4, 0,
       "mod expects version 1.4.0 of pemberk, which is incompatible with the current version of "
       "1.3.0",
       false},
      {2, 0, 0,
       "mod expects version 2.0.0 of pemberk, which is incompatible with the current version of "
       "1.3.0",
       false},
      {0, 9, 0,
       "mod expects version 0.9.0 of pemberk, which is incompatible with the current version of "
       "1.3.0",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << "." << c.patch);
    LogCapture log;
    const std::string text = ExceptionText(
        [&] { PemberkEnv::AssertVersionCompatible("mod", c.major, c.minor, c.patch); });
    EXPECT_EQ(text, c.refusal != nullptr ? c.refusal : "(nothing thrown)");
    EXPECT_EQ(log.Contains("mod was built against version 1.3.1 of pemberk, which is newer than "
                           "the current version of 1.3.0"),
              c.newer_note);
  }
}

class CountingReporter : public IPipelineReporter {
 public:
  explicit CountingReporter(int* deleted) : deleted_(deleted) {}
  ~CountingReporter() override { ++*deleted_; }
  void ReportFailure(const std::string& name, const std::string& message) override {
    last = name + "|" + message;
  }
  std::string last;

 private:
  int* deleted_;
};

TEST(PemberkEnvTest, AllocatorsReporterAndSettings) {
  int deleted = 0;
  {
    CountingReporter reporter(&deleted);
    PemberkEnv env(&reporter, false);
    EXPECT_EQ(env.GetDefaultAllocator(core::AllocatorProps::kAddressable)->GetProps().GetMask(), 4);
    // A PC has no contiguous memory.
    EXPECT_EQ(ExceptionText([&] { env.GetDefaultAllocator(2); }),
              "No default allocator supports properties 0x00000002");
    EXPECT_EQ(ExceptionText([&] { env.GetDefaultAllocator(6); }),
              "No default allocator supports properties 0x00000006");
    env.GetPipelineReporter()->ReportFailure("a", "b");
    EXPECT_EQ(reporter.last, "a|b");
    EXPECT_EQ(env.GetTavikSettingsClient()->GetValue(
                  settings::SettingLocator("pipeline-tests", "greeting")),
              "from the local settings file");
  }
  EXPECT_EQ(deleted, 1);  // the stack object only: not owned
  { PemberkEnv env(new CountingReporter(&deleted), true); }
  EXPECT_EQ(deleted, 2);
  PemberkEnv quiet;
  quiet.GetPipelineReporter()->ReportFailure("x", "ignored");
}

class CountingComm : public PemberkEnv::PluginComm {
 public:
  explicit CountingComm(int* deleted) : deleted_(deleted) {}
  ~CountingComm() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST(PemberkEnvTest, FirstCommObjectUnderANameWins) {
  int deleted = 0;
  CountingComm first(&deleted);
  {
    PemberkEnv env;
    EXPECT_EQ(env.GetCommObject("rate"), nullptr);
    EXPECT_EQ(env.AddCommObject("rate", nullptr), nullptr);
    EXPECT_EQ(env.AddCommObject("rate", &first), &first);
    EXPECT_EQ(env.AddCommObject("rate", new CountingComm(&deleted)), &first);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(env.AddCommObject("rate", &first), &first);  // offered again: kept
    EXPECT_EQ(env.GetCommObject("rate"), &first);
    env.GetCommObject("rate")->Set(25);
    EXPECT_EQ(first.Get(), 25u);
  }
  EXPECT_EQ(deleted, 1);  // registered objects are not the environment's
}

TEST(PemberkEnvTest, MonitorHasAHundredEntries) {
  PemberkEnv env;
  std::vector<bool*> flags;
  for (int i = 0; i < MonitorThread::kEntries; ++i) {
    flags.push_back(env.AddMonitorEntry("worker"));
    ASSERT_NE(flags.back(), nullptr);
  }
  EXPECT_EQ(env.AddMonitorEntry("one too many"), nullptr);
  env.DeleteMonitorEntry(flags[42]);
  EXPECT_EQ(env.AddMonitorEntry("again"), flags[42]);
  bool stranger = true;
  env.DeleteMonitorEntry(&stranger);
  EXPECT_EQ(env.AddMonitorEntry("still full"), nullptr);
}

TEST(PemberkEnvTest, MonitorLetsThreadsThatReportLive) {
  // The checks are made here, one per period, so that no period depends on
  // how soon a loaded machine runs this thread; the monitor's own thread
  // would make its first one only after a minute.
  MonitorThread monitor(60000);
  osa::Thread thread("MonitorThread", &monitor, 0, 0);
  thread.Run();
  bool* flag = monitor.AddEntry("busy");
  ASSERT_NE(flag, nullptr);
  for (int period = 0; period < 5; ++period) {
    *flag = true;
    EXPECT_TRUE(monitor.Check()) << period;
    EXPECT_FALSE(*flag) << period;
  }
  // A period without a report is a stall; a freed entry is not watched.
  LogCapture log;
  EXPECT_FALSE(monitor.Check());
  EXPECT_TRUE(log.Contains("Thread busy failure"));
  monitor.DeleteEntry(flag);
  EXPECT_TRUE(monitor.Check());
  // Stop wakes the waiting monitor at once.
  monitor.Stop();
  thread.Join();
}

TEST(PemberkEnvTest, MonitorEndsTheProcessWhenAThreadStalls) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        core::StderrAppender appender;
        core::Logger::AddAppender(&appender, false);
        MonitorThread monitor(20);
        osa::Thread thread("MonitorThread", &monitor, 0, 0);
        thread.Run();
        monitor.AddEntry("stalled");
        thread.Join();
      },
      ::testing::ExitedWithCode(255), "Thread stalled failure");
}

TEST(PemberkEnvTest, BusConnectionIsNullWithoutADaemon) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavik-bus", 1);
        PemberkEnv env;
        const bool none = env.GetMsgBusPtr() == nullptr && env.GetMsgBusPtr() == nullptr;
        std::_Exit(none ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PemberkEnvTest, BusConnectionIsMadeOnceOnAPrivateDaemon) {
  tavik::testing::SharedBusDaemon();
  PemberkEnv env;
  msgbus::MsgBus* bus = env.GetMsgBusPtr();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(env.GetMsgBusPtr(), bus);
}

}  // namespace
}  // namespace tavik::pemberk
