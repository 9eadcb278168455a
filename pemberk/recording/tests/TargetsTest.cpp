// The two IPC targets asked from another process through the generated
// initiators, and their events received by a subscribed initiator.

#include <atomic>
#include <mutex>

#include "RecordingTestSupport.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace tavik::pemberk::test {
namespace {

using Targets = RecordingFixture;

std::vector<std::string> Ask(const char* what, const pt::ptime& time) {
  std::vector<std::string> args{what};
  for (auto& a : IpcArgs(time)) {
    args.push_back(a);
  }
  return args;
}

std::string Times(const char* status, const pt::ptime& cur, const pt::ptime& prev,
                  const pt::ptime& next) {
  const pt::ptime none(pt::not_a_date_time);
  return std::string(status) + " cur=" + Ipc(cur) + " prev=" + Ipc(prev) + " next=" + Ipc(next);
}

TEST_F(Targets, MetadataDocuments) {
  RecordingManager& manager = Start();
  const pt::ptime none(pt::not_a_date_time);
  for (auto [s, sync] : {std::pair{10, true}, {11, false}, {12, false}, {20, true}, {21, false},
                         {30, true}}) {
    Append(*manager._metadataTrack, At(s), sync, "<" + std::to_string(s) + ">");
  }
  struct Case {
    double time;
    std::string answer;
  } cases[] = {
      {11.5, Times("0", At(10), none, At(20)) + " doc=<10><11><12>\n"},
      {25, Times("0", At(20), At(12), At(30)) + " doc=<20><21>\n"},
      {30, Times("0", At(30), At(21), none) + " doc=<30>\n"},
      {9, Times("1", none, none, none) + " doc=(none)\n"},
      {31, Times("1", none, none, none) + " doc=(none)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(Peer(Ask("metadata", At(c.time))), c.answer);
  }
  // Microseconds above a million carry into the seconds.
  EXPECT_EQ(Peer({"metadata", IpcArgs(At(10))[0], "1500000"}),
            Times("0", At(10), none, At(20)) + " doc=<10><11><12>\n");

  // Retention erased the record at 10: 11 and 12 have no sync point left.
  manager._metadataTrack->track()->eraseRange(0, 1);
  for (double t : {11.0, 12.0}) {
    EXPECT_EQ(Peer(Ask("metadata", At(t))), Times("1", none, none, none) + " doc=(none)\n");
  }
  EXPECT_EQ(Peer(Ask("metadata", At(20))), Times("0", At(20), At(12), At(30)) + " doc=<20><21>\n");
}

TEST_F(Targets, HistoryEvents) {
  RecordingManager& manager = Start();
  const pt::ptime none(pt::not_a_date_time);
  EXPECT_EQ(Peer({"first"}), "0 cur=0.000000\n");
  EXPECT_EQ(Peer(Ask("history", At(150))), Times("1", none, none, none) + " names= values=\n");
  manager.queueTrackRecordingHistoryRecord(At(100), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(100), kAudio, true);
  manager.queueTrackRecordingHistoryRecord(At(200), kVideo, false);
  manager.queueTrackRecordingHistoryRecord(At(200), kAudio, false);
  manager.processHistorySaveQueue();
  struct Case {
    double time;
    std::string answer;
  } cases[] = {
      {150, Times("0", At(100), none, At(200)) + " names=1,0,2 values=1,1,1\n"},
      {200, Times("0", At(200), At(100), none) + " names=1,2,0 values=0,0,0\n"},
      {99, Times("1", none, none, none) + " names= values=\n"},
      {201, Times("1", none, none, none) + " names= values=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(Peer(Ask("history", At(c.time))), c.answer);
  }
  EXPECT_EQ(Peer({"first"}), "0 cur=" + Ipc(At(100)) + "\n");

  // Damaged records: an unknown track type fails the request (7), a missing
  // key is out of range (1).
  manager.writeHistoryRecord(At(300), "EventType\n1\nTrackDataPresent\n0\nTrackType\n2\n");
  EXPECT_EQ(Peer(Ask("history", At(300))), Times("0", At(300), At(200), none) +
                                                " names=3 values=0\n");
  manager.writeHistoryRecord(At(400), "EventType\n1\nTrackDataPresent\n0\nTrackType\n3\n");
  EXPECT_EQ(Peer(Ask("history", At(400))), "7 cur=0.000000 prev=0.000000 next=0.000000 names= "
                                           "values=\n");
  manager.writeHistoryRecord(At(500), "EventType\n1\n");
  EXPECT_EQ(Peer(Ask("history", At(500))), Times("1", none, none, none) + " names= values=\n");
}

TEST_F(Targets, RecordingInformation) {
  RecordingManager& manager = Start();
  EXPECT_EQ(Peer({"summary"}), "0 0.000000 0.000000\n");
  EXPECT_EQ(Peer({"track", "0"}), "0 0.000000 0.000000\n");
  EXPECT_EQ(Peer({"track", "3"}), "1 0.000000 0.000000\n");
  EXPECT_EQ(Peer(Ask("state", At(0))), "1 9 9 9 9\n");

  RecordingTrack& video = *manager._videoTrack;
  video.track()->setInfo(std::string(
      "Bitrate\n2000000\nEncoding\n875967048\nFrameRateMilliHz\n30000\nHeight\n720\nWidth\n1280\n"));
  Append(video, At(0.25), true);
  Append(video, At(100), true);
  video.track()->setInfo(std::string(
      "Bitrate\n2000000\nEncoding\n1195724874\nFrameRateMilliHz\n30000\nHeight\n720\nWidth\n1280\n"));
  Append(video, At(200), true);
  Append(video, At(300), true);
  RecordingTrack& audio = *manager._audioTrack;
  audio.track()->setInfo(std::string("BitsPerSample\n16\nNumChannels\n1\nSampleFreq\n8000\n"));
  Append(audio, At(50), true);
  Append(audio, At(60), true);

  EXPECT_EQ(Peer({"track", "0"}), "0 " + Ipc(At(0.25)) + " " + Ipc(At(300)) + "\n");
  EXPECT_EQ(Ipc(At(0.25)).substr(Ipc(At(0.25)).size() - 7), ".250000");
  EXPECT_EQ(Peer({"summary"}), "0 " + Ipc(At(0.25)) + " " + Ipc(At(300)) + "\n");
  EXPECT_EQ(Peer(Ask("video", At(50))),
            "0 2000000 1280 720 1 30.000 " + Ipc(At(0.25)) + " " + Ipc(At(200)) + "\n");
  // Another encoding: bitrate, width and height already set, no span.
  EXPECT_EQ(Peer(Ask("video", At(250))), "0 2000000 1280 720 0 0.000 0.000000 0.000000\n");
  EXPECT_EQ(Peer(Ask("audio", At(55))),
            "0 128000 0 8000.0 " + Ipc(At(50)) + " " + Ipc(At(60)) + "\n");
  EXPECT_EQ(Peer(Ask("audio", At(250))), "0 64000 0 8000.0 0.000000 0.000000\n");

  // Video present, whatever the history says.
  EXPECT_EQ(Peer(Ask("state", At(150))), "0 1 1 0 0\n");
  EXPECT_EQ(Peer(Ask("state", At(301))), "1 9 9 9 9\n");
}

TEST_F(Targets, RecordingStateFromTheHistory) {
  RecordingManager& manager = Start();
  RecordingTrack& video = *manager._videoTrack;
  for (int s : {10, 20, 40}) {
    Append(video, At(s), true);
  }
  manager.queueTrackRecordingHistoryRecord(At(10), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(25), kVideo, false);
  manager.queueTrackRecordingHistoryRecord(At(40), kVideo, true);
  manager.processHistorySaveQueue();
  EXPECT_EQ(Peer(Ask("state", At(15))), "0 1 1 0 0\n");
  // Video stopped at 25: no data, and the state record at 25 says stopped.
  EXPECT_EQ(Peer(Ask("state", At(30))), "0 0 0 0 0\n");
}

struct Events {
  std::mutex mutex;
  std::vector<std::string> seen;
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(text);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

void OnDeleted(unsigned int track, unsigned int s, unsigned int us, unsigned int e,
               unsigned int eus, void* context) {
  char text[96];
  std::snprintf(text, sizeof text, "deleted %u %u.%06u %u.%06u", track, s, us, e, eus);
  static_cast<Events*>(context)->Add(text);
}

void OnPresent(unsigned int track, unsigned char present, void* context) {
  static_cast<Events*>(context)->Add("present " + std::to_string(track) + " " +
                                     std::to_string(present));
}

TEST_F(Targets, DataPresentAndDataDeletedReachASubscriber) {
  RecordingManager& manager = Start();
  Events events;
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_recording_information_initiator_init(nullptr, &initiator, 1, nullptr), 0);
  vmark_api_recording_information_data_deleted_register_event_handler(initiator, OnDeleted,
                                                                      &events);
  vmark_api_recording_information_data_present_register_event_handler(initiator, OnPresent,
                                                                      &events);
  // The subscription is in place once a first event arrives.
  ASSERT_TRUE(WaitUntil([&] {
    manager._audioTrack->notifyRecordingDataPresentChange(At(1), true);
    return !events.Get().empty();
  }));
  // A marker after which every earlier event has arrived.
  manager._metadataTrack->notifyRecordingDataPresentChange(At(1), false);
  ASSERT_TRUE(WaitUntil([&] { return events.Get().back() == "present 2 0"; }));
  {
    std::lock_guard<std::mutex> lock(events.mutex);
    events.seen.clear();
  }

  for (int s : {10, 20, 30, 40, 50, 60}) {
    Append(*manager._videoTrack, At(s), true);
  }
  manager._videoTrack->notifyRecordingDataPresentChange(At(60), false);
  manager._videoTrack->track()->eraseRange(0, 5);
  manager._videoTrack->track()->eraseRange(0, 1);
  Append(*manager._historyTrack, At(5), true);
  manager._historyTrack->clearTrack();
  const std::vector<std::string> expected{
      "present 0 0",
      "deleted 0 " + Ipc(At(10)) + " " + Ipc(At(50)),
      "deleted 0 " + Ipc(At(60)) + " " + Ipc(At(60)),
  };
  EXPECT_TRUE(WaitUntil([&] { return events.Get().size() >= expected.size(); }));
  EXPECT_EQ(events.Get(), expected);
  vmark_api_recording_information_initiator_deinit(initiator);
}

}  // namespace
}  // namespace tavik::pemberk::test
