// recsearchd as a process beside the real broker, walking a recorder served
// by this test. Runs inside scripts/isolate.

#include <gtest/gtest.h>

#include "FakeRecorder.h"

namespace {

using namespace recsearch_test;

TEST(RecsearchdProcessTest, ServesConcurrentJobsInOrderAndStopsOnSigterm) {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  if (isolated == nullptr || std::string(isolated) != "1")
    GTEST_SKIP() << "needs scripts/isolate (the broker's fixed ipc endpoints)";
  Daemon broker("broker");
  ASSERT_NE(broker.Start(VMARK_BROKER_PROGRAM).find("READY=1"), std::string::npos);
  RecorderTargets recorder;
  Script script;
  for (unsigned int t = 100; t < 200; t += 2)
    script.entries.push_back({{t, 0}, {{0, (t / 2) % 2}, {3, 1}}, ""});
  script.earliest = {100, 0};
  script.latest = {198, 0};
  recorder.recorder->Set(script);

  Daemon recsearchd("recsearchd");
  ASSERT_EQ(recsearchd.Start(RECSEARCHD_PROGRAM), "READY=1");

  Client client;
  ASSERT_TRUE(WaitUntil([&] { return client.State(1000) == 0; }));
  const int forward = client.CreateEvent(100, 198);
  const int backward = client.CreateEvent(198, 100);
  ASSERT_EQ(forward, 1);
  ASSERT_EQ(backward, 2);
  ASSERT_EQ(client.Begin(forward), 0);
  ASSERT_EQ(client.Begin(backward), 0);
  ASSERT_TRUE(client.WaitCompleted(forward));
  ASSERT_TRUE(client.WaitCompleted(backward));

  std::vector<std::string> expected_forward;
  std::vector<std::string> expected_backward;
  for (unsigned int t = 100; t < 200; t += 2) {
    char r[64];
    char m[64];
    std::snprintf(r, sizeof r, "R %u.000000 %u", t, (t / 2) % 2);
    std::snprintf(m, sizeof m, "T2 %u.000000 1", t);
    expected_forward.insert(expected_forward.end(), {r, m});
    expected_backward.insert(expected_backward.begin(), {r, m});
  }
  expected_forward.push_back("C");
  expected_backward.push_back("C");
  EXPECT_EQ(client.EventsOf(forward), expected_forward);
  EXPECT_EQ(client.EventsOf(backward), expected_backward);

  // A job left in the table is ended on the way out.
  EXPECT_EQ(client.CreateEvent(100, 198), 3);
  EXPECT_EQ(recsearchd.Stop(SIGTERM), 0);
  // Nothing answers any more: the target is gone.
  unsigned int id = 0;
  unsigned int state = 0;
  EXPECT_NE(vmark_api_recording_search_get_search_state_send_with_timeout(
                client.cookie(), "recording_search", 1000, 1, &id, &state),
            0);
}

}  // namespace
