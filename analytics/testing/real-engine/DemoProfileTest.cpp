// The demo profile scripts/run-camera runs: the live source on the chip's
// scene with its scripted actors, the scene analyzer and the demo's rules,
// whose alarms come out as AnalyticsAlert signals on the system bus.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SnapshotSim.h"
#include "TestBus.h"
#include "analytics/testing/ChildProcess.h"

namespace tessvarsnapshot {
namespace {

using namespace std::chrono_literals;

TEST(DemoProfileTest, AlertsOfTheDemoProfileReachTheBus) {
  tavik::testing::PrivateBusDaemon bus;
  snapshotrecorder::testing::SnapshotSim sim(std::string("scene = ") + TAVIK_SOURCE_DIR +
                                             "/platform/base/sensor/camera-sensor.ini\n");
  ASSERT_TRUE(sim.Ready());
  analytics::testing::ChildProcess monitor({"/usr/bin/stdbuf", "-oL", "/usr/bin/dbus-monitor",
                                            "--system", "type='signal',member='AnalyticsAlert'"},
                                           {});
  analytics::testing::ChildProcess runner(
      {RUNPROFILE, std::string(TAVIK_SOURCE_DIR) + "/analytics/conf/DemoProfile.xml"},
      {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR, std::string("ANALYTICS_INI=") + CAMERA_INI,
       "TAVIK_SETTINGS_LOCALFILE="});
  // The first line crossing of the chip's scene comes within some 20 s.
  EXPECT_TRUE(analytics::testing::WaitFor(
      [&monitor] { return monitor.Stdout().find("string \"Crossing line\"") != std::string::npos; },
      60s))
      << monitor.Stdout() << monitor.Stderr() << runner.Stderr().substr(0, 2000);
  EXPECT_NE(monitor.Stdout().find("interface=com.vantrel.analytics; member=AnalyticsAlert"),
            std::string::npos);
  runner.Signal(SIGINT);
  EXPECT_EQ(runner.Wait(20s), 0) << runner.Stderr();
}

}  // namespace
}  // namespace tessvarsnapshot
