// The recording information object against the fake pipeline's generated
// catalogue target ("recording_information"), whose answers the test
// scripts; the XML text is read back with xmllint.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SearchFixture.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace tavik::vorlan::onvif::search {
namespace {

using Calls = std::vector<std::string>;

// An XPath expression evaluated by xmllint over the text.
std::string XPath(const std::string& xml, const std::string& expression) {
  const std::string file = "/tmp/recording-search/info.xml";
  std::ofstream(file) << xml;
  FILE* pipe = ::popen(("xmllint --xpath \"" + expression + "\" " + file + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  if (pipe != nullptr)
    ::pclose(pipe);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

class RecordingInfoTest : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // The recording control object reads the recorder's state when made.
    RecordingControlImp::Get(env_);
    journal_->Take();
  }
  RecordingInfoImp& Info() { return RecordingInfoImp::Get(env_); }
  static void Track(unsigned track, const std::vector<std::string>& times) {
    journal_->Answer("recording_information get_track_summary " + std::to_string(track), times);
  }
};

TEST_F(RecordingInfoTest, RecordingInformationListsTracksWithDataAudioFirst) {
  const struct {
    const char* name;
    std::vector<std::string> audio;
    std::vector<std::string> video;
    std::vector<std::string> expected_tracks;
  } kCases[] = {
      {"audio at the epoch",
       {"0", "0", "0", "0"},
       {"1700000000", "5", "1700000600", "250000"},
       {"VIDEO001"}},
      {"none", {"0", "0", "0", "0"}, {"0", "0", "0", "0"}, {}},
      {"both with data",
       {"1700000100", "0", "1700000500", "0"},
       {"1700000000", "5", "1700000600", "250000"},
       {"AUDIO001", "VIDEO001"}},
  };
  journal_->Answer("recording_information get_recording_summary",
                   {"1700000000", "5", "1700000600", "250000"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Track(1, c.audio);
    Track(0, c.video);
    std::vector<std::string> tokens;
    for (const recording::Track& t : Info().getTracksWithData())
      tokens.push_back(t.token);
    EXPECT_EQ(tokens, c.expected_tracks);

    const std::string xml = Info().getRecordingInformationXml();
    EXPECT_EQ(XPath(xml, "count(/*[local-name()='RecordingInformation']/*[local-name()='Track'])"),
              std::to_string(c.expected_tracks.size()));
    EXPECT_NE(xml.find("xmlns:tt=\"http://www.onvif.org/ver10/schema\""), std::string::npos);
  }
  // Both tracks hold data now.
  const std::string xml = Info().getRecordingInformationXml();
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='EarliestRecording'])"),
            "2023-11-14T22:13:20.000005Z");
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='LatestRecording'])"),
            "2023-11-14T22:23:20.250000Z");
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='RecordingToken'])"), "0");
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='RecordingStatus'])"), "Initiated");
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='Track'][2]/*[local-name()='DataFrom'])"),
            "2023-11-14T22:13:20.000005Z");
  EXPECT_EQ(XPath(xml, "string(//*[local-name()='Track'][2]/*[local-name()='TrackType'])"),
            "Video");
  // Without a job the recorder is not asked for its state.
  EXPECT_EQ(journal_->Take("recording_control get_current_recording_state"), Calls{});
}

TEST_F(RecordingInfoTest, FailedSummaryLeavesTheRecordingTimesAbsent) {
  journal_->Fail("recording_information get_recording_summary", VMARK_CORE_STATUS_DISABLED_TARGET);
  journal_->Fail("recording_information get_track_summary", VMARK_CORE_STATUS_DISABLED_TARGET);
  try {
    Info().getRecordingTimes();
    ADD_FAILURE() << "no exception";
  } catch (const NoRecordedDataException& e) {
    EXPECT_STREQ(e.what(), "Recording has no recorded data");
  }
  EXPECT_EQ(Logged("Client requested recording summary with no recordings"), 1);
  try {
    Info().getTrackTimes(tt__TrackType__Video);
    ADD_FAILURE() << "no exception";
  } catch (const NoRecordedDataException& e) {
    EXPECT_STREQ(e.what(), "Track has no recorded data");
  }
  EXPECT_EQ(Logged("Track has no recorded data"), 0);

  const std::string xml = Info().getRecordingInformationXml();
  EXPECT_EQ(XPath(xml,
                  "count(//*[local-name()='EarliestRecording' or "
                  "local-name()='LatestRecording' or local-name()='Track'])"),
            "0");
  EXPECT_EQ(Logged("In populating recording information, no data has been recorded"), 1);
}

TEST_F(RecordingInfoTest, UnsupportedTrackTypeIsRefusedWithoutAsking) {
  journal_->Take();
  EXPECT_THROW(Info().getTrackTimes(tt__TrackType__Extended), TrackNotSupportedException);
  EXPECT_EQ(journal_->Take("recording_information"), Calls{});
}

TEST_F(RecordingInfoTest, WithAJobTheStatusFollowsTheRecorder) {
  Store("RecordingJobToken", "0");
  Request request;
  tt__RecordingInformation record{};
  Info().populateRecordingInformation(*request.ctx, &record);
  // The job records nothing (no media profile), so it is idle: Stopped.
  EXPECT_EQ(record.RecordingStatus, tt__RecordingStatus__Stopped);
  EXPECT_EQ(journal_->Take("recording_control get_current_recording_state").size(), 1u);

  Info().populateRecordingInformation(*request.ctx, nullptr);
  EXPECT_EQ(Logged("Null RecordingInformation pointer passed to populateRecordingInformation"), 1);
}

TEST_F(RecordingInfoTest, MediaAttributesMapTheEncodings) {
  const struct {
    const char* video;
    tt__VideoEncoding video_encoding;
    const char* audio;
    tt__AudioEncoding audio_encoding;
  } kCases[] = {
      {"0", tt__VideoEncoding__JPEG, "0", tt__AudioEncoding__G711},
      {"1", tt__VideoEncoding__H264, "1", tt__AudioEncoding__G726},
      {"5", tt__VideoEncoding__H264, "7", tt__AudioEncoding__AAC},
  };
  VorlanTime at(1700000300);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.video);
    journal_->Answer(
        "recording_information get_video_attributes",
        {"2000000", "1280", "720", c.video, "15", "1700000000", "1", "1700000600", "2"});
    journal_->Answer("recording_information get_audio_attributes",
                     {"64000", c.audio, "8000", "1700000000", "0", "1700000600", "0"});
    const VideoTrackAttributes video = Info().getVideoAttributes(at);
    EXPECT_EQ(video.encoding, c.video_encoding);
    EXPECT_EQ(video.width, 1280u);
    EXPECT_EQ(video.height, 720u);
    EXPECT_EQ(video.bitrate, 2000000u);
    EXPECT_DOUBLE_EQ(video.framerate, 15.0);
    EXPECT_EQ(video.valid.start.ToXsd(true), "2023-11-14T22:13:20.000001Z");
    EXPECT_EQ(video.valid.end.ToXsd(true), "2023-11-14T22:23:20.000002Z");
    const AudioTrackAttributes audio = Info().getAudioAttributes(at);
    EXPECT_EQ(audio.encoding, c.audio_encoding);
    EXPECT_DOUBLE_EQ(audio.samplerate, 8000.0);
  }
  EXPECT_EQ(journal_->Take("recording_information get_video_attributes").front(),
            "recording_information get_video_attributes 1700000300 0");

  journal_->Fail("recording_information get_video_attributes", VMARK_CORE_STATUS_DISABLED_TARGET);
  try {
    Info().getVideoAttributes(at);
    ADD_FAILURE() << "no exception";
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("Failed vmark api call: "
                                    "vmark_api_recording_information_get_video_attributes_send(",
                                    0),
        0u);
  }
}

}  // namespace
}  // namespace tavik::vorlan::onvif::search
