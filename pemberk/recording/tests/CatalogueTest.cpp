// The catalogue: storage check, finding this device's recording again,
// the record and track-info formats, retention and erasing.

#include <cstring>
#include <fstream>

#include "RecordingTestSupport.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace tavik::pemberk::test {
namespace {

using Catalogue = RecordingFixture;

std::vector<std::string> RecordingInfos(RecordingManager& manager) {
  std::vector<std::string> infos;
  for (const auto& weak : manager._recorder->getRecordings()) {
    std::string info;
    weak.lock()->getInfo(info);
    infos.push_back(info);
  }
  return infos;
}

TEST_F(Catalogue, NewRecordingIsFoundAgainAfterARestart) {
  RecordingManager& first = Start();
  EXPECT_EQ(RecordingInfos(first), std::vector<std::string>{"Vantage,S1"});
  const unsigned int id = first._recording->getId();
  Append(*first._videoTrack, At(10), true);
  Append(*first._videoTrack, At(11), false);

  RecordingManager& again = Restart();
  EXPECT_EQ(RecordingInfos(again), std::vector<std::string>{"Vantage,S1"});
  EXPECT_EQ(again._recording->getId(), id);
  EXPECT_EQ(again._videoTrack->track()->size(), 2u);
  EXPECT_EQ(again._videoTrack->getTimestampAtIndex(1), At(11));
  // Empty tracks were erased and made again: four tracks, one per type.
  EXPECT_EQ(again._recording->getTracks().size(), 4u);
}

TEST_F(Catalogue, AnotherDevicesRecordingIsLeftAlone) {
  RecordingManager& other = Start();
  Append(*other._videoTrack, At(10), true, "other device");
  RecordingManager::deinit();

  ServeDevice("Vantage", "S2");
  RecordingManager& mine = Start();
  EXPECT_EQ(RecordingInfos(mine), (std::vector<std::string>{"Vantage,S1", "Vantage,S2"}));
  EXPECT_EQ(mine._videoTrack->track()->size(), 0u);
  Append(*mine._videoTrack, At(20), true);

  ServeDevice("Vantage", "S1");
  RecordingManager& back = Restart();
  EXPECT_EQ(back._videoTrack->track()->size(), 1u);
  EXPECT_EQ(back._videoTrack->getTimestampAtIndex(0), At(10));
}

struct StorageCase {
  const char* name;
  std::vector<std::string> directories;
  std::vector<std::string> files;
  bool remove_root;
  int reason;  // 0: recording enabled
  const char* error;
};

TEST_F(Catalogue, StorageRootIsChecked) {
  const StorageCase cases[] = {
      {"empty root", {}, {}, false, 0, ""},
      {"data and database", {"data", "database"}, {}, false, 0, ""},
      {"lost+found", {"data", "database", "lost+found"}, {}, false, 5,
       "Unexpected data in local-recording storage location"},
      {"a file", {}, {"notes.txt"}, false, 5,
       "Unexpected data in local-recording storage location"},
      {"no root", {}, {}, true, 4, "No SD Card!"},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingManager::deinit();
    RecordingManager::_recordingDisabledReason = 0;
    ClearRoot();
    for (const auto& d : c.directories) {
      std::filesystem::create_directories("/media/sd/" + d);
    }
    for (const auto& f : c.files) {
      std::ofstream("/media/sd/" + f) << "x";
    }
    if (c.remove_root) {
      RecordingManager::setRecordingRootPath("/media/sd/missing/");
    }
    if (c.reason == 0) {
      EXPECT_NO_THROW(RecordingManager::init());
      EXPECT_NO_THROW(RecordingManager::instance());
    } else {
      try {
        RecordingManager::init();
        ADD_FAILURE() << "init succeeded";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_EQ(RecordingManager::_recordingDisabledReason, c.reason);
      try {
        RecordingManager::instance();
        ADD_FAILURE() << "instance succeeded";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Recording is currently disabled");
      }
      // Both targets answer, with status 7 while recording is disabled.
      EXPECT_EQ(Peer({"summary"}), "7 0.000000 0.000000\n");
      EXPECT_EQ(Peer({"first"}), "7 cur=0.000000\n");
    }
    RecordingManager::setRecordingRootPath("/media/sd/");
  }
}

TEST_F(Catalogue, NoDeviceInformationLeavesRecordingDisabled) {
  device_.reset();
  try {
    RecordingManager::init();
    ADD_FAILURE() << "init succeeded";
  } catch (const VmarkApiException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "Failed vmark api call: vmark_api_device_information_get_all_send(cookie, "
                  "\"device_information\", &modelName, &modelNumber, &firwareVersion, "
                  "&hardwareVersion, &serialNumber, &hardwareID, &hardwareFamily, "
                  "&friendlyName, &opSys, &architecture)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(RecordingManager::instance(), std::runtime_error);
}

TEST_F(Catalogue, RecordHeaderIsStoredByteForByte) {
  // Bytes 2 to 7 are zeros, never stale memory.
  RecordingManager::RecordHeader header;
  header.segmentStart = 1;
  header.syncPoint = 1;
  header.setTimestamp(pt::ptime(boost::gregorian::date(1970, 1, 1)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
  // 210866803200000000 = 0x02ED263D83A88000.
  const std::uint8_t expected[16] = {1, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0xA8, 0x83,
                                     0x3D, 0x26, 0xED, 0x02};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 16),
            std::vector<std::uint8_t>(expected, expected + 16));
  header.setTimestamp(pt::ptime(pt::not_a_date_time));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes + 8, bytes + 16),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_TRUE(header.getTimestamp().is_not_a_date_time());
  header.setTimestamp(At(0.25));
  EXPECT_EQ(header.getTimestamp(), At(0.25));
  // A damaged record's time past the calendar reads as not-a-date-time.
  for (const std::uint8_t top : {0x87, 0x7F, 0x10}) {
    std::uint8_t damaged[16] = {};
    std::memcpy(damaged, bytes, 8);
    std::memset(damaged + 8, 0x5A, 7);
    damaged[15] = top;
    RecordingManager::RecordHeader read;
    std::memcpy(&read, damaged, sizeof damaged);
    EXPECT_TRUE(read.getTimestamp().is_not_a_date_time()) << int(top);
  }
}

TEST(CatalogueFormats, TrackInfoText) {
  std::string text;
  RecordingManager::serializeTrackInfo({{"Width", "640"}, {"Height", "480"}}, text);
  EXPECT_EQ(text, "Height\n480\nWidth\n640\n");

  struct Case {
    const char* text;
    std::map<std::string, std::string> map;
    const char* error;
  } cases[] = {
      {"", {}, nullptr},
      {"a\nb\n", {{"a", "b"}}, nullptr},
      {"a\n\nb\n", {{"a", "b"}}, nullptr},
      {"a\nb", {}, "Format error in recorded data: 1 elements found"},
      {"a\n\nb\nc\n", {}, "Format error in recorded data: 3 elements found"},
      {"k\n1\nk\n2\n", {{"k", "2"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::map<std::string, std::string> map{{"old", "value"}};
    if (c.error == nullptr) {
      RecordingManager::deserializeTrackInfo(c.text, map);
      EXPECT_EQ(map, c.map);
    } else {
      try {
        RecordingManager::deserializeTrackInfo(c.text, map);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(CatalogueFormats, PlaybackInfoSplitsTwoPartRecords) {
  const std::uint8_t payload[3] = {7, 8, 9};
  RecordingManager::RecordHeader header;
  header.syncPoint = 1;
  tv::BlobRecord record;
  record.emplace_back(&header, 16u);
  const std::uint8_t* out = nullptr;
  std::uint32_t length = 0;
  RecordingManager::RecordHeader read;
  EXPECT_FALSE(RecordingManager::getPlaybackInfo(record, out, length, read));
  record.emplace_back(payload, 3u);
  EXPECT_TRUE(RecordingManager::getPlaybackInfo(record, out, length, read));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(read.syncPoint, 1);
  record[0] = tv::Blob(&header, 12u);
  EXPECT_THROW(
      {
        try {
          RecordingManager::getPlaybackInfo(record, out, length, read);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Parse error in recorded data");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(Catalogue, RetentionOfOneHourOverThreeHoursOfRecords) {
  RecordingManager& manager = Start();
  const pt::ptime now = pt::second_clock::universal_time();
  for (int s = 3 * 3600; s >= 0; s -= 10) {
    const pt::ptime t = now - pt::seconds(s);
    for (RecordingTrack* track : {manager._videoTrack.get(), manager._audioTrack.get()}) {
      Append(*track, t, true);
    }
  }
  pt::ptime first;
  pt::ptime last;
  ASSERT_TRUE(manager.getRecordingTimePeriod(first, last));
  EXPECT_EQ(first, now - pt::hours(3));

  RecordingManager::setMaxRetentionTime(pt::hours(1));
  int secs = 0;
  int usecs = 0;
  vmark_core_settings_get_int_value(RecordingManager::kMaxRetentionTimeSeconds, &secs);
  vmark_core_settings_get_int_value(RecordingManager::kMaxRetentionTimeMicroseconds, &usecs);
  EXPECT_EQ(secs, 3600);
  EXPECT_EQ(usecs, 0);
  for (RecordingTrack* track : {manager._videoTrack.get(), manager._audioTrack.get()}) {
    ASSERT_TRUE(track->getRecordingTimePeriod(first, last));
    // The records up to and including the one at (or last before) now - 1 h
    // are gone; the clock ran on a little since.
    EXPECT_GT(first, now - pt::hours(1));
    EXPECT_LE(first, now - pt::hours(1) + pt::seconds(40));
    EXPECT_EQ(last, now);
  }
  EXPECT_EQ(manager._metadataTrack->track()->size(), 0u);
}

TEST_F(Catalogue, RetentionSurvivesARestartAndZeroKeepsEverything) {
  RecordingManager& manager = Start();
  Append(*manager._videoTrack, At(0), true);
  manager.enforceMaxRetentionTime();
  EXPECT_EQ(manager._videoTrack->track()->size(), 1u);
  RecordingManager::setMaxRetentionTime(pt::seconds(90) + pt::microseconds(500000));
  EXPECT_EQ(manager._videoTrack->track()->size(), 0u);
  RecordingManager::deinit();
  RecordingManager::setMaxRetentionTime(pt::seconds(0) + pt::microseconds(0));
  vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeSeconds, 90);
  vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeMicroseconds, 500000);
  RecordingManager::init();
  EXPECT_EQ(RecordingManager::getMaxRetentionTime(), pt::seconds(90) + pt::microseconds(500000));
}

TEST_F(Catalogue, EraseDataFromAndEarliestDataAfter) {
  RecordingManager& manager = Start();
  for (int s : {10, 20, 20, 30}) {
    Append(*manager._videoTrack, At(s), true);
    Append(*manager._audioTrack, At(s + 1), true);
  }
  EXPECT_EQ(manager.getEarliestDataAfter(At(5), kVideo), pt::ptime(pt::not_a_date_time));
  EXPECT_EQ(manager.getEarliestDataAfter(At(10), kVideo), At(20));
  EXPECT_EQ(manager.getEarliestDataAfter(At(12)), At(20));
  EXPECT_THROW(manager.getEarliestDataAfter(At(12), 7), std::out_of_range);

  manager.eraseDataFrom(At(25));
  // The records at or before the time go too, from the first of their run.
  EXPECT_EQ(manager._videoTrack->track()->size(), 1u);
  EXPECT_EQ(manager._audioTrack->track()->size(), 1u);
  manager.clearAll();
  EXPECT_EQ(manager._videoTrack->track()->size(), 0u);
  pt::ptime a;
  pt::ptime b;
  EXPECT_FALSE(manager.getRecordingTimePeriod(a, b));
}

}  // namespace
}  // namespace tavik::pemberk::test
