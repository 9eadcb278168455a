// recsearchd as a process searching the camera's real recording catalogue
// (served in this process on an in-process broker, over /media/sd). Runs
// inside scripts/isolate.

#include <signal.h>

#include "FakeRecorder.h"
#include "RecordingTestSupport.h"

namespace tavik::pemberk::test {
namespace {

using recsearch_test::Client;
using recsearch_test::Daemon;
using CatalogueSearch = RecordingFixture;

unsigned int Seconds(double at) {
  unsigned int s = 0;
  unsigned int us = 0;
  ToIpcTime(At(at), &s, &us);
  return s;
}

TEST_F(CatalogueSearch, EventAndMetadataSearchesWalkTheRecordedHistory) {
  RecordingManager& manager = Start();
  for (int s : {100, 150, 200})
    Append(*manager._videoTrack, At(s), true);
  Append(*manager._metadataTrack, At(100), true, "<a><b/></a>");
  Append(*manager._metadataTrack, At(150), true, "<a/>");
  Append(*manager._metadataTrack, At(200), true, "<a><b>x</b></a>");
  manager.queueTrackRecordingHistoryRecord(At(100), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(100), kAudio, true);
  manager.queueTrackRecordingHistoryRecord(At(200), kVideo, false);
  manager.queueTrackRecordingHistoryRecord(At(200), kAudio, false);
  manager.processHistorySaveQueue();

  Daemon recsearchd("recsearchd");
  ASSERT_EQ(recsearchd.Start(RECSEARCHD_PROGRAM), "READY=1");
  Client client;
  ASSERT_TRUE(WaitUntil([&] { return client.State(1000) == 0; }));

  const int events = client.CreateEvent(Seconds(50), Seconds(250));
  ASSERT_GT(events, 0);
  ASSERT_EQ(client.Begin(events), 0);
  ASSERT_TRUE(client.WaitCompleted(events));
  const std::string t100 = Ipc(At(100));
  const std::string t200 = Ipc(At(200));
  EXPECT_EQ(client.EventsOf(events),
            (std::vector<std::string>{"T0 " + t100 + " 1", "R " + t100 + " 1", "T1 " + t100 + " 1",
                                      "T0 " + t200 + " 0", "T1 " + t200 + " 0", "R " + t200 + " 0",
                                      "C"}));
  EXPECT_EQ(client.End(events), std::to_string(events) + " " + Ipc(At(250)));

  const int metadata = client.CreateMetadata(Seconds(250), Seconds(50), "/a/b");
  ASSERT_GT(metadata, 0);
  ASSERT_EQ(client.Begin(metadata), 0);
  ASSERT_TRUE(client.WaitCompleted(metadata));
  EXPECT_EQ(client.EventsOf(metadata),
            (std::vector<std::string>{"M " + t200, "M " + t100, "C"}));

  EXPECT_EQ(recsearchd.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace tavik::pemberk::test
