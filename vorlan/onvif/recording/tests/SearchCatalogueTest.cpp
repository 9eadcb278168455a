// The recording information and search objects over the camera's real
// recording catalogue and the real recsearchd, inside scripts/isolate: the
// catalogue serves a recording written through the recording manager from a
// clip made by ffmpeg (H.264 and G.711 mu-law, metadata, state records, a
// ten-minute hole, times in the past), recsearchd runs as a process, and
// result requests are answered over a socket that python3 reads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FixtureRecording.h"
#include "RecordingTestSupport.h"
#include "SearchFixture.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"
#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"
#include "tavik/vorlan/onvif/search/ResultRequest.h"
#include "tavik/vorlan/onvif/search/SearchJobInfo.h"
#include "vmark/core/Settings.h"

namespace tavik::vorlan::onvif::search {
namespace {

namespace pt = boost::posix_time;
using pemberk::RecordingManager;
using pemberk::test::At;

constexpr const char* kDir = "/tmp/recording-search";

// The clip, made once for the whole run.
const test::Clip& TheClip() {
  static const test::Clip clip = test::Clip::Make(kDir);
  return clip;
}

class SearchCatalogueTest : public test::SearchFixture {
 public:
  static void SetUpTestSuite() {
    SetUpSuite(false);
    std::filesystem::create_directories("/etc/settings");
    vmark_core_settings_init("vorlan-search-catalogue-test");
    device_ = new VmarkApiDeviceInformationTargetRun(
        "device_information", nullptr,
        std::make_shared<pemberk::test::DeviceInformation>("Vantage", "S1"));
    ASSERT_TRUE(Query::Registered("device_information", "device_information"));
  }
  static void TearDownTestSuite() {
    delete device_;
    vmark_core_settings_deinit();
    SearchFixture::TearDownTestSuite();
  }

 protected:
  // The recording: the clip at 0 s and again at 602 s (a ten-minute hole),
  // a metadata record in each part, and the history of both.
  void SetUp() override {
    SearchFixture::SetUp();
    std::filesystem::create_directories("/media/sd");
    for (const auto& entry : std::filesystem::directory_iterator("/media/sd"))
      std::filesystem::remove_all(entry.path());
    RecordingManager::setRecordingRootPath("/media/sd/");
    RecordingManager::_recordingDisabledReason = 0;
    RecordingManager::init();
    test::WriteFixtureRecording(*RecordingManager::instance(), TheClip());
    RecordingControlImp::Get(env_);
    journal_->Take();
  }
  void TearDown() override {
    RecordingManager::deinit();
    vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeSeconds, 0);
    vmark_core_settings_set_int_value(RecordingManager::kMaxRetentionTimeMicroseconds, 0);
  }

  static RecordingInfoImp& Info() { return RecordingInfoImp::Get(env_); }

  // kBase plus a number of seconds on the web service's clock.
  static VorlanTime When(double seconds) {
    unsigned int s = 0;
    unsigned int us = 0;
    pemberk::ToIpcTime(At(seconds), &s, &us);
    timeval tv{static_cast<time_t>(s), static_cast<suseconds_t>(us)};
    return VorlanTime(tv);
  }
  static std::string Xsd(double seconds) { return When(seconds).ToXsd(true); }

  static inline VmarkApiDeviceInformationTargetRun* device_ = nullptr;
};

// A client's connection over a socket pair: the request context holds one
// end; a thread reads the other to its end, which comes when the reply's
// context closes the connection.
class SocketConnection {
 public:
  SocketConnection() : soap(soap_new()) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peer_ = pair[1];
    soap_set_namespaces(soap, namespaces);
    SoapData(soap).Init(test::SearchFixture::Env(), nullptr);
    soap->socket = pair[0];
    reader_ = std::thread([this] {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(peer_, buffer, sizeof buffer)) > 0)
        received_.append(buffer, static_cast<std::size_t>(n));
    });
  }
  ~SocketConnection() {
    // The request's own end: closed here unless a reply closed it.
    if (soap_valid_socket(soap->socket))
      ::close(soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
    imp::SoapIO::Destroy(soap, true);
    if (reader_.joinable())
      reader_.join();
    ::close(peer_);
  }
  // Everything the peer read once the connection was closed.
  std::string Closed() {
    reader_.join();
    return received_;
  }
  struct soap* soap;

 private:
  int peer_ = -1;
  std::thread reader_;
  std::string received_;
};

// The reply's ResultList as python3 reads it from the HTTP reply: "state n"
// then per result: track token, time, start state, topic, property value.
std::string EventResults(const std::string& reply) {
  const std::string file = std::string(kDir) + "/events-reply.http";
  std::ofstream(file) << reply;
  const char* script =
      "import sys, xml.etree.ElementTree as E\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "head, body = raw.split(b'\\r\\n\\r\\n', 1)\n"
      "assert head.startswith(b'HTTP/1.1 200 OK'), head\n"
      "t = E.fromstring(body)\n"
      "l = [e for e in t.iter() if e.tag.endswith('}ResultList')][0]\n"
      "def f(e, n):\n"
      "  c = [x for x in e if x.tag.endswith('}' + n)]\n"
      "  return c[0].text or '' if c else '-'\n"
      "es = [x for x in l if not x.tag.endswith('}SearchState')]\n"
      "print(f(l, 'SearchState'), len(es))\n"
      "for e in es:\n"
      "  tp = [x.text.strip() for x in e.iter() if x.tag.endswith('}Topic')]\n"
      "  v = [x.get('Value') for x in e.iter() if x.tag.endswith('}SimpleItem')]\n"
      "  print(f(e, 'TrackToken'), f(e, 'Time'), f(e, 'StartStateEvent'), "
      "tp[0] if tp else '-', v[-1] if v else '-')\n";
  const std::string reader = std::string(kDir) + "/read-events.py";
  std::ofstream(reader) << script;
  return test::Shell("/usr/bin/python3 " + reader + " " + file + " 2>&1");
}

TEST_F(SearchCatalogueTest, RecordingInformationComesFromTheRecordedClip) {
  const VorlanTimeRange times = Info().getRecordingTimes();
  EXPECT_EQ(times.start.ToXsd(true), Xsd(0));
  EXPECT_EQ(times.end.ToXsd(true), Xsd(603.96));
  const struct {
    tt__TrackType type;
    double end;
  } kTracks[] = {{tt__TrackType__Video, 603.96}, {tt__TrackType__Audio, 603.96}};
  for (const auto& t : kTracks) {
    SCOPED_TRACE(static_cast<int>(t.type));
    const VorlanTimeRange track = Info().getTrackTimes(t.type);
    EXPECT_EQ(track.start.ToXsd(true), Xsd(0));
    EXPECT_EQ(track.end.ToXsd(true), Xsd(t.end));
  }
  std::vector<std::string> tokens;
  for (const recording::Track& t : Info().getTracksWithData())
    tokens.push_back(t.token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"AUDIO001", "VIDEO001"}));

  // The attributes are those ffprobe reports of the clip, in both parts.
  const test::Clip& clip = TheClip();
  EXPECT_EQ(clip.video_stream.at("codec_name"), "h264");
  EXPECT_EQ(clip.video_stream.at("r_frame_rate"), "25/1");
  EXPECT_EQ(clip.audio_stream.at("codec_name"), "pcm_mulaw");
  for (double at : {1.0, 603.0}) {
    SCOPED_TRACE(at);
    VorlanTime when = When(at);
    const VideoTrackAttributes video = Info().getVideoAttributes(when);
    EXPECT_EQ(video.encoding, tt__VideoEncoding__H264);
    EXPECT_EQ(std::to_string(video.width), clip.video_stream.at("width"));
    EXPECT_EQ(std::to_string(video.height), clip.video_stream.at("height"));
    EXPECT_EQ(std::to_string(video.bitrate), clip.video_stream.at("bit_rate"));
    EXPECT_DOUBLE_EQ(video.framerate, 25.0);
    EXPECT_EQ(video.valid.start.ToXsd(true), Xsd(0));
    const AudioTrackAttributes audio = Info().getAudioAttributes(when);
    EXPECT_EQ(audio.encoding, tt__AudioEncoding__G711);
    EXPECT_EQ(std::to_string(static_cast<int>(audio.samplerate)),
              clip.audio_stream.at("sample_rate"));
    EXPECT_EQ(std::to_string(audio.bitrate), clip.audio_stream.at("bit_rate"));
  }

  const std::string xml = Info().getRecordingInformationXml();
  std::ofstream(std::string(kDir) + "/catalogue-info.xml") << xml;
  auto xpath = [](const std::string& expression) {
    return test::Shell("xmllint --xpath \"" + expression + "\" " + kDir +
                       "/catalogue-info.xml 2>&1");
  };
  EXPECT_EQ(xpath("string(//*[local-name()='EarliestRecording'])"), Xsd(0));
  EXPECT_EQ(xpath("string(//*[local-name()='LatestRecording'])"), Xsd(603.96));
  EXPECT_EQ(xpath("count(//*[local-name()='Track'])"), "2");
  EXPECT_EQ(xpath("string(//*[local-name()='Track'][1]/*[local-name()='TrackType'])"), "Audio");
  EXPECT_EQ(xpath("string(//*[local-name()='Track'][2]/*[local-name()='DataTo'])"), Xsd(603.96));
}

TEST_F(SearchCatalogueTest, EventSearchOfRecsearchdAnswersTheRecordedHistoryOverASocket) {
  tavik::testing::ChildProcess recsearchd({RECSEARCHD_PROGRAM});
  ASSERT_TRUE(Query::Registered("recording_search", "recording_search"));
  RecordingSearchImp search(env_);
  // From inside the first part to past the end: start states at 1 s, then
  // the end of the first part and the second part.
  const int id =
      search.createEventSearchJob(When(1), When(700), nullptr, true, Duration(60, 0), -1);
  ASSERT_GT(id, 0);
  std::shared_ptr<SearchJobInfo> job = search.getSearchJobInfo(id, true);
  ASSERT_TRUE(job);
  ASSERT_TRUE(
      tavik::testing::WaitUntil([&] { return job->getState() == tt__SearchState__Completed; }));

  SocketConnection connection;
  auto request = std::make_unique<EventResultRequest>(env_, connection.soap);
  request->setBlockNumResults(0);
  Duration wait(5, 0);
  request->setBlockWaitTime(wait);
  job->setResultRequest(std::move(request));
  // recsearchd ends the range at the last recorded data (603.96 s): the
  // records at 604 s are left out. Within one time the order of the recording
  // and track states is the history's, so each time's lines are compared sorted.
  std::istringstream reply(EventResults(connection.Closed()));
  std::string head;
  std::getline(reply, head);
  EXPECT_EQ(head, "Completed 9");
  std::vector<std::string> lines;
  for (std::string line; std::getline(reply, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    const auto time = [](const std::string& l) { return l.substr(l.find(' ') + 1, 27); };
    return time(a) != time(b) ? time(a) < time(b) : a < b;
  });
  const std::string kRecording = "tns1:RecordingHistory/Recording/State";
  const std::string kTrack = "tns1:RecordingHistory/Track/State";
  std::vector<std::string> expected;
  for (const auto& [at, start, present] :
       {std::tuple{1.0, true, true}, {2.0, false, false}, {602.0, false, true}}) {
    const std::string rest = Xsd(at) + " " + (start ? "true " : "false ");
    const std::string value = present ? " true" : " false";
    expected.push_back(" " + rest + kRecording + value);
    expected.push_back("AUDIO001 " + rest + kTrack + value);
    expected.push_back("VIDEO001 " + rest + kTrack + value);
  }
  EXPECT_EQ(lines, expected);
  // Reported and complete: the next clean-up removes it.
  search.cleanUpOldJobs();
  EXPECT_FALSE(search.searchJobExists(static_cast<std::uint32_t>(id)));
}

}  // namespace
}  // namespace tavik::vorlan::onvif::search
