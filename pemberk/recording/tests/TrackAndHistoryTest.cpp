// Recording tracks (time to index, info ranges, the increasing-time guard)
// and the recording history (delayed writer, state records, reboot
// correction, data availability, a clock step back without deadlock).

#include <atomic>
#include <functional>

#include "RecordingTestSupport.h"

namespace tavik::pemberk::test {
namespace {

using Tracks = RecordingFixture;
using History = RecordingFixture;

std::string Expect(const std::function<std::uint32_t()>& lookup) {
  try {
    return std::to_string(lookup());
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST_F(Tracks, LookupsOnRunsOfEqualTimes) {
  RecordingManager& manager = Start();
  RecordingTrack& video = *manager._videoTrack;
  for (int s : {10, 20, 20, 20, 30}) {
    Append(video, At(s), true);
  }
  struct Case {
    double time;
    const char* clamped;
    const char* bounded;
  } cases[] = {
      {5, "0", "Timestamp is earlier than any recorded data"},
      {10, "0", "0"},
      {15, "0", "0"},
      {20, "1", "1"},
      {25, "1", "1"},
      {30, "4", "4"},
      {35, "4", "Timestamp is later than any recorded data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(Expect([&] { return video.getTrackIndexForcedIntoBounds(At(c.time)); }), c.clamped);
    EXPECT_EQ(Expect([&] { return video.getTrackIndex(At(c.time)); }), c.bounded);
  }

  RecordingTrack& audio = *manager._audioTrack;
  EXPECT_EQ(Expect([&] { return audio.getTrackIndex(At(10)); }), "No data");
  EXPECT_EQ(Expect([&] { return audio.getTrackIndexForcedIntoBounds(At(10)); }), "No data");
  for (int s : {10, 20, 30, 30}) {
    Append(audio, At(s), true);
  }
  EXPECT_EQ(audio.getTrackIndexForcedIntoBounds(At(40)), 3u);
  EXPECT_EQ(audio.getTrackIndexForcedIntoBounds(At(30)), 2u);
  try {
    video.getTimestampAtIndex(9);
    ADD_FAILURE() << "index 9 read";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Invalid index: 9");
  }
}

TEST_F(Tracks, InfoValidityRangesAndReadPosition) {
  RecordingManager& manager = Start();
  RecordingTrack& video = *manager._videoTrack;
  const char* infos[] = {"Width\n1\n", "Width\n2\n", "Width\n3\n"};
  int n = 0;
  for (int entry = 0; entry < 3; ++entry) {
    video.track()->setInfo(std::string(infos[entry]));
    for (int k = 0; k < (entry == 1 ? 15 : 10); ++k, ++n) {
      Append(video, At(n), true);
    }
  }
  video.track()->seekg(7u);
  std::map<std::string, std::string> info;
  pt::ptime from;
  pt::ptime until;
  video.getTrackInfoAt(At(12), info, from, until);
  EXPECT_EQ(info.at("Width"), "2");
  EXPECT_EQ(from, At(10));
  EXPECT_EQ(until, At(25));
  video.getTrackInfoAt(At(30), info, from, until);
  EXPECT_EQ(info.at("Width"), "3");
  EXPECT_EQ(from, At(25));
  EXPECT_EQ(until, At(n - 1));
  EXPECT_EQ(video.track()->tellg(), 7);
  EXPECT_THROW(video.getTrackInfoAt(At(100), info, from, until), std::out_of_range);
  EXPECT_EQ(video.track()->tellg(), 7);

  std::map<std::string, std::string> first;
  RecordingManager::getTrackInfo(*video.track(), first);
  EXPECT_EQ(first.at("Width"), "1");
}

TEST_F(Tracks, NewTrackFormatAndVersionCheck) {
  RecordingManager& manager = Start();
  Append(*manager._audioTrack, At(1), true);
  Append(*manager._historyTrack, At(1), true);
  manager._audioTrack->track()->seekg(0u);
  manager._historyTrack->track()->seekg(0u);
  const tv::DataFormatVersion format = manager._audioTrack->track()->getFormat();
  EXPECT_EQ(format.name, "1");
  EXPECT_EQ(format.version, 1u);
  EXPECT_EQ(manager._historyTrack->track()->getFormat().name, "-1");
  manager._audioTrack->clearTrack();
  // A track named "0" is passed over for audio; one named "1" of version 2
  // refuses the catalogue. The empty audio track goes at the restart.
  for (const char* name : {"0", "1"}) {
    const boost::shared_ptr<tv::Track> track = manager._recording->newTrack().lock();
    track->setFormat(tv::DataFormatVersion(name, 2));
    RecordingManager::RecordHeader header;
    tv::BlobRecord record;
    record.emplace_back(&header, 16u);
    record.emplace_back(&header, 16u);
    *track << record;
  }
  RecordingManager::deinit();
  try {
    RecordingManager::init();
    ADD_FAILURE() << "init succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid recording data version: (1, 2)");
  }
}

TEST_F(Tracks, IncreasingTimesGuard) {
  RecordingManager& manager = Start();
  RecordingTrack& video = *manager._videoTrack;
  const pt::ptime earliest = RecordingManager::kEarliestAllowedRecording;
  EXPECT_FALSE(video.ensureIncreasingTimestamps(earliest));
  EXPECT_TRUE(video.ensureIncreasingTimestamps(earliest + pt::microseconds(1)));
  for (int s : {10, 11, 12, 13}) {
    ASSERT_TRUE(video.ensureIncreasingTimestamps(At(s)));
    Append(video, At(s), true);
    Append(*manager._audioTrack, At(s), true);
  }
  // One second back: every track loses the data from there on.
  EXPECT_TRUE(video.ensureIncreasingTimestamps(At(12)));
  EXPECT_EQ(video.track()->size(), 2u);
  EXPECT_EQ(manager._audioTrack->track()->size(), 2u);
  Append(video, At(12), true);
  EXPECT_TRUE(video.ensureIncreasingTimestamps(At(12)));
  EXPECT_EQ(video.track()->size(), 3u);
}

// Writes every queued record that is due (the queue's delay is 1.5 s; the
// test's times lie long before now).
void Flush(RecordingManager& manager) { manager.processHistorySaveQueue(); }

std::vector<std::string> HistoryTexts(RecordingManager& manager) {
  std::vector<std::string> texts;
  std::lock_guard<const tv::Track> lock(*manager._historyTrack->track());
  for (std::uint32_t i = 0; i < manager._historyTrack->track()->size(); ++i) {
    std::map<std::string, std::string> record;
    pt::ptime time;
    manager.getHistoryRecord(i, record, time);
    std::string text = std::to_string((time - kBase).total_seconds()) + ":";
    for (const auto& [k, v] : record) {
      text += " " + k + "=" + v;
    }
    texts.push_back(text);
  }
  return texts;
}

TEST_F(History, TrackAndStateRecordsInTimeOrder) {
  RecordingManager& manager = Start();
  manager.queueTrackRecordingHistoryRecord(At(1), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(2), kAudio, true);
  manager.queueTrackRecordingHistoryRecord(At(4), kAudio, false);
  manager.queueTrackRecordingHistoryRecord(At(3), kVideo, false);
  manager.queueTrackRecordingHistoryRecord(At(4), kMetadata, true);
  manager.queueTrackRecordingHistoryRecord(At(5), kMetadata, false);
  Flush(manager);
  EXPECT_EQ(HistoryTexts(manager),
            (std::vector<std::string>{
                "1: EventType=1 TrackDataPresent=1 TrackType=0",
                "1: EventType=0 RecordingState=1",
                "2: EventType=1 TrackDataPresent=1 TrackType=1",
                "3: EventType=1 TrackDataPresent=0 TrackType=0",
                "4: EventType=1 TrackDataPresent=0 TrackType=1",
                "4: EventType=0 RecordingState=0",
                "4: EventType=1 TrackDataPresent=1 TrackType=2",
                "4: EventType=0 RecordingState=1",
                "5: EventType=1 TrackDataPresent=0 TrackType=2",
                "5: EventType=0 RecordingState=0",
            }));
  EXPECT_EQ(manager.dataPresentTrackCount(), 0);

  // 2013 is never written, but the count moves for it.
  manager.queueTrackRecordingHistoryRecord(pt::ptime(boost::gregorian::date(2013, 12, 31)),
                                           kVideo, true);
  Flush(manager);
  EXPECT_EQ(HistoryTexts(manager).size(), 10u);
  EXPECT_EQ(manager.dataPresentTrackCount(), 1);
}

TEST_F(History, RecordsWaitOneAndAHalfSeconds) {
  RecordingManager& manager = Start();
  const pt::ptime now = pt::microsec_clock::universal_time();
  manager.queueTrackRecordingHistoryRecord(now - pt::seconds(1), kVideo, true);
  manager.processHistorySaveQueue();
  EXPECT_EQ(manager._historyTrack->track()->size(), 0u);
  ASSERT_TRUE(WaitUntil([&] {
    manager.processHistorySaveQueue();
    return manager._historyTrack->track()->size() == 2u;
  }));
  EXPECT_GE(pt::microsec_clock::universal_time(), now + pt::microseconds(500000));
}

TEST_F(History, RebootCorrectionClosesAnOpenHistory) {
  RecordingManager& manager = Start();
  for (auto [track, s] : {std::pair{manager._videoTrack.get(), 50},
                          std::pair{manager._audioTrack.get(), 40},
                          std::pair{manager._metadataTrack.get(), 20}}) {
    Append(*track, At(10), true);
    Append(*track, At(s), true);
  }
  manager.queueTrackRecordingHistoryRecord(At(10), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(10), kAudio, true);
  manager.queueTrackRecordingHistoryRecord(At(30), kMetadata, true);
  Flush(manager);
  ASSERT_EQ(HistoryTexts(manager).size(), 4u);

  // Restart: the last history record says recording; each media track gets
  // "not present" at its last record, or at the last history time (30).
  RecordingManager& again = Restart();
  EXPECT_EQ(again.dataPresentTrackCount(), 3);
  Flush(again);
  const std::vector<std::string> texts = HistoryTexts(again);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[4], "30: EventType=1 TrackDataPresent=0 TrackType=2");
  EXPECT_EQ(texts[5], "40: EventType=1 TrackDataPresent=0 TrackType=1");
  EXPECT_EQ(texts[6], "50: EventType=1 TrackDataPresent=0 TrackType=0");
  EXPECT_EQ(texts[7], "50: EventType=0 RecordingState=0");

  // Closed now: the next restart queues nothing.
  RecordingManager& third = Restart();
  EXPECT_EQ(third.dataPresentTrackCount(), 0);
  Flush(third);
  EXPECT_EQ(HistoryTexts(third).size(), 8u);
}

TEST_F(History, DataAvailability) {
  RecordingManager& manager = Start();
  RecordingTrack& video = *manager._videoTrack;
  for (int s : {10, 20, 30, 40}) {
    Append(video, At(s), true);
  }
  // No history record covers the data time: available.
  EXPECT_TRUE(manager.isDataAvailable(At(25), kVideo));
  manager.queueTrackRecordingHistoryRecord(At(5), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(22), kVideo, false);
  manager.queueTrackRecordingHistoryRecord(At(35), kVideo, true);
  manager.queueTrackRecordingHistoryRecord(At(50), kAudio, true);
  Flush(manager);
  EXPECT_TRUE(manager.isDataAvailable(At(15), kVideo));
  EXPECT_FALSE(manager.isDataAvailable(At(25), kVideo));
  EXPECT_TRUE(manager.isDataAvailable(At(36), kVideo));
  EXPECT_FALSE(manager.isDataAvailable(At(45), kVideo));  // after the last video record
  EXPECT_FALSE(manager.isDataAvailable(At(15), 3));
  EXPECT_FALSE(manager.isDataAvailable(At(15), RecordingManager::kHistoryTrack));
  EXPECT_TRUE(manager.isDataAvailable(At(15)));
}

TEST_F(History, ClockStepBackWhileASinkHoldsItsTrackDoesNotDeadlock) {
  RecordingManager& manager = Start();
  const pt::ptime now = pt::microsec_clock::universal_time();
  for (int s = 100; s >= 50; s -= 10) {
    Append(*manager._videoTrack, now - pt::seconds(s), true);
  }
  manager.queueTrackRecordingHistoryRecord(now - pt::seconds(60), kVideo, true);
  manager.processHistorySaveQueue();
  ASSERT_EQ(manager._historyTrack->track()->size(), 2u);
  // Earlier than the last history record: writing it erases every track.
  manager.queueTrackRecordingHistoryRecord(now - pt::seconds(80), kVideo, false);

  std::atomic<bool> done{false};
  std::thread sink([&] {
    for (int i = 0; i < 200; ++i) {
      std::lock_guard<const tv::Track> lock(*manager._videoTrack->track());
      manager.notifyTrackRecordingDataPresentChange(now - pt::seconds(1), kVideo, i % 2 == 0);
    }
    done = true;
  });
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      manager.processHistorySaveQueue();
    }
  });
  sink.join();
  writer.join();
  EXPECT_TRUE(done);
  // Everything from 80 s ago on is gone from the video track.
  EXPECT_EQ(manager._videoTrack->track()->size(), 2u);
}

}  // namespace
}  // namespace tavik::pemberk::test
