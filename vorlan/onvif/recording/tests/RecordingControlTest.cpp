// The recording control object inside scripts/isolate: the settings server
// with media profiles and the current streams, the IPC broker program,
// generated recording targets of "recording_control" and
// "recording_information" whose states, errors and events the test scripts
// (and of the encoder chain behind the media helper), and the events read
// back from a pull point of the subscription manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerPeerTest.h"
#include "FakeRecorder.h"
#include "PeerProcesses.h"
#include "PulledEvents.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "vmark/interfaces/ApiHelpers.h"

namespace tavik::vorlan {
namespace {

using onvif::eventing::Message;
using onvif::eventing::SubscriptionManagerImp;
using recording::RecordingState_t;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;
using Calls = std::vector<std::string>;
using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

struct BrokerQuery : vmark::test::BrokerPeerTest {
  using BrokerPeerTest::Registered;
};

using test::Code;
using test::Collect;
using test::Pulled;

class Networking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"127.0.0.1","[RTSP]Port":554})";
  }
  std::string Set(const std::string&) override { return R"({"success":true})"; }
};

class RecordingControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/recording-control";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/defaults/test.ini")
        << "[Audio/Streams/Preset#1/Stream#0]\nAudioAvailable = true\n"
           "[Video/Streams/Current]\nConfigurationName = HD 720p\n"
           "[Video/Streams/Current/Stream#0]\nEncoding = H264\nImageWidth = 1280\n"
           "ImageHeight = 720\nFramerate.fpks = 15000\nBitrate.bps = 2000000\nGop = 15\n"
           "[Video/Streams/Current/Stream#1]\nEncoding = H264\nImageWidth = 640\n"
           "ImageHeight = 360\nFramerate.fpks = 15000\nBitrate.bps = 500000\nGop = 15\n"
           // H.264 on the primary stream with G.711 mu-law audio; H.264 on the
           // secondary stream alone; no encoder at all.
           "[ONVIF/Media/Profile#rec]\nName = rec\nFixed = true\nVideoSourceConfiguration = 0\n"
           "VideoEncoderConfiguration = 0\nAudioSourceConfiguration = 0\n"
           "AudioEncoderConfiguration = 0\n"
           "[ONVIF/Media/Profile#second]\nName = second\nFixed = true\n"
           "VideoSourceConfiguration = 0\nVideoEncoderConfiguration = 1\n"
           "[ONVIF/Media/Profile#bare]\nName = bare\nFixed = true\n";
    std::filesystem::copy_file(
        std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/video-capabilities.ini",
        dir + "/defaults/video-capabilities.ini");
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    settings_server_ =
        new ChildProcess({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));

    journal_ = new vmark::test::Journal();
    pipeline_ = new test::FakePipeline(*journal_);
    recorder_ = &pipeline_->recorder;
    catalogue_ = &*pipeline_->catalogue;
    ASSERT_TRUE(pipeline_->Registered());
    ASSERT_TRUE(BrokerQuery::Registered("recording_control", "recording_control"));
    ASSERT_TRUE(BrokerQuery::Registered("recording_information", "recording_information"));
    ASSERT_TRUE(BrokerQuery::Registered("img_param", "img_param"));
    ASSERT_TRUE(BrokerQuery::Registered("onvif_metadata_streamer", "onvif_metadata_streamer"));

    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    networking_ = new Networking();
    osa::NetworkUtils::SetProvider(networking_);
    env_->AddImp(TypeInfo::Of<NetworkingImp>(), new NetworkingImp(new Networking()));
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_;
    delete client_;
    delete pipeline_;
    delete journal_;
    delete broker_;
    delete settings_server_;
  }

  void SetUp() override {
    Baseline();
    journal_->ClearFailures();
    client_->EraseGroups(settings::GroupNameCollection{RecordingControlImp::kGroup});
    journal_->Take();
    log_.Clear();
  }
  void TearDown() override { control_.reset(); }

  static void Baseline() { test::Baseline(*journal_); }

  // The stored job as the settings hold it.
  static void Store(const std::vector<std::pair<std::string, std::string>>& values) {
    core::IniFile ini;
    for (const auto& [key, value] : values)
      ini.SetValue(RecordingControlImp::kGroup, key, value);
    client_->MergeSettings(ini);
  }
  static std::string Stored(const std::string& key) {
    core::IniFile ini;
    client_->GetSettings(RecordingControlImp::kGroup, ini);
    std::string value = "(missing)";
    ini.TryGetValue(value, RecordingControlImp::kGroup, key);
    return value;
  }

  RecordingControlImp& Control() {
    if (!control_)
      control_ = std::make_unique<RecordingControlImp>(env_);
    return *control_;
  }

  static SubscriptionManagerImp& Manager() { return SubscriptionManagerImp::SummonFrom(env_); }

  // A pull point whose property events (queued as a job) are pulled and
  // returned when asked for, else dropped.
  std::string PullPoint(std::vector<std::string>* property_events = nullptr) {
    Duration duration = Duration::FromSeconds(60);
    const std::string id = Manager().CreatePullPointSubscription(
        std::make_unique<onvif::eventing::Filter>(), duration);
    imp::JobQueueManager::SummonFrom(env_).ExecutePendingJobs(imp::JobQueueManager::PostRequest);
    const std::vector<std::string> first = Pull(id);
    if (property_events != nullptr)
      *property_events = first;
    return id;
  }
  std::vector<std::string> Pull(const std::string& id, std::vector<std::string>* xml = nullptr) {
    auto pulled = std::make_shared<Pulled>();
    Manager().PullMessagesAsync(id, 100, Duration::Zero(), new Collect(pulled), nullptr);
    Manager().Expire();
    std::lock_guard<std::mutex> lock(pulled->mutex);
    if (xml != nullptr)
      *xml = pulled->xml;
    return pulled->summaries;
  }
  // Pulls until `count` messages came (the recorder's events arrive on the
  // IPC threads) or the deadline passed.
  std::vector<std::string> PullAtLeast(const std::string& id, std::size_t count) {
    std::vector<std::string> all;
    WaitUntil([&] {
      for (std::string& s : Pull(id))
        all.push_back(std::move(s));
      return all.size() >= count;
    });
    return all;
  }

  static void StateChanged(unsigned video, unsigned video_error, bool audio, unsigned audio_error,
                           bool metadata, unsigned metadata_error) {
    ASSERT_TRUE(
        recorder_->StateChanged(video, video_error, audio, audio_error, metadata, metadata_error));
  }

  static Calls Streams() { return journal_->Take("recording_control set_recording_streams"); }

  static int Logged(const std::string& text) {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i).find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // A request context of no connection for the operations that want one.
  struct Request {
    Request() : soap(soap_new()) {
      soap_set_namespaces(soap, namespaces);
      SoapData(soap).Init(env_, nullptr);
      ctx = std::make_unique<SoapContext>(soap);
    }
    ~Request() {
      ctx.reset();
      imp::SoapIO::Destroy(soap, true);
    }
    struct soap* soap;
    std::unique_ptr<SoapContext> ctx;
  };

  static inline ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline test::FakePipeline* pipeline_ = nullptr;
  static inline test::Recorder* recorder_ = nullptr;
  static inline test::Catalogue* catalogue_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline Networking* networking_ = nullptr;
  static inline core::MemoryAppender log_;
  std::unique_ptr<RecordingControlImp> control_;
};

TEST_F(RecordingControlTest, RecorderStatesFromTheSixValues) {
  const struct {
    unsigned video, video_error;
    bool audio;
    unsigned audio_error;
    bool metadata;
    unsigned metadata_error;
    int video_state, audio_state, metadata_state;
    const char* video_text;
    const char* audio_text;
  } kCases[] = {
      {0, 0, false, 0, false, 0, 0, 0, 0, "", ""},
      {2, 0, true, 0, true, 0, 1, 1, 1, "", ""},
      {1, 4, true, 0, false, 0, 2, 1, 0, "No SD card was detected.", ""},
      {0, 3, false, 5, false, 7, 2, 2, 2, "The device date and time has not been set.",
       "The SD card has existing files or directories"},
      {1, 0, false, 99, false, 0, 1, 2, 0, "", "Unknown Error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.video) + "/" + std::to_string(c.video_error));
    const RecordingState_t s = recording::MakeRecordingState(
        c.video, c.video_error, c.audio, c.audio_error, c.metadata, c.metadata_error);
    EXPECT_EQ(s.videoStream, c.video);
    EXPECT_EQ(static_cast<int>(s.videoState), c.video_state);
    EXPECT_EQ(static_cast<int>(s.audioState), c.audio_state);
    EXPECT_EQ(static_cast<int>(s.metadataState), c.metadata_state);
    EXPECT_EQ(s.videoError, c.video_text);
    EXPECT_EQ(s.audioError, c.audio_text);
  }
  EXPECT_STREQ(recording::RecordingTriStateText(7), "Error");
}

TEST_F(RecordingControlTest, TracksAreFoundByTheirTokensBeginning) {
  Store({{"VideoTrackDescription", "front door"}, {"MetadataTrackDescription", "scene"}});
  RecordingControlImp& control = Control();
  const struct {
    const char* token;
    const char* found;  // null: the fault NoTrack
    const char* description;
  } kCases[] = {{"VIDEO001", "VIDEO001", "front door"},
                {"VIDEO001x", "VIDEO001", "front door"},
                {"AUDIO0012", "AUDIO001", ""},
                {"META001", "META001", "scene"},
                {"META0019", "META001", "scene"},
                {"VIDEO00", nullptr, ""},
                {"video001", nullptr, ""},
                {"", nullptr, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.token);
    if (c.found == nullptr) {
      try {
        control.findTrack(c.token);
        ADD_FAILURE() << "found";
      } catch (const IFaultException& e) {
        EXPECT_STREQ(e.what(),
                     "The TrackToken does not reference an existing track of the recording");
      }
      continue;
    }
    const recording::Track t = control.findTrack(c.token);
    EXPECT_EQ(t.token, c.found);
    EXPECT_EQ(t.description, c.description);
  }
  EXPECT_THROW(control.findTrack(static_cast<tt__TrackType>(3)), IFaultException);
  // Only the video and audio tracks are listed.
  const auto tracks = control.getTracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].token, "VIDEO001");
  EXPECT_EQ(tracks[1].token, "AUDIO001");
}

TEST_F(RecordingControlTest, JobsStreamsAndStatesFollowTheProfileAndTheTracks) {
  RecordingControlImp& control = Control();
  const recording::Track video{"VIDEO001", "", tt__TrackType__Video};
  const recording::Track audio{"AUDIO001", "", tt__TrackType__Audio};
  const struct {
    const char* name;
    const char* profile;
    std::vector<recording::Track> tracks;
    const char* streams;  // set_recording_streams in Active mode
    std::vector<std::string> job_tracks;
    // Job states for: all idle; video 1 active, audio idle; video and audio
    // active; video error 4 with audio active.
    const char* states;
  } kCases[] = {
      {"profile chooses video and audio",
       "rec",
       {},
       "1 1 0",
       {"AUDIO001", "VIDEO001"},
       "Idle Idle Active Error"},
      {"only video on a profile with audio",
       "rec",
       {video},
       "1 0 0",
       {"VIDEO001"},
       "Idle Active Active Error"},
      {"audio alone", "rec", {audio}, "0 1 0", {"AUDIO001"}, "Idle Idle Active Active"},
      {"secondary stream", "second", {}, "2 0 0", {"VIDEO001"}, "Idle Active Active Error"},
      {"no encoders", "bare", {}, "0 0 0", {}, "Idle Idle Idle Idle"},
  };
  const RecordingState_t kStates[] = {recording::MakeRecordingState(0, 0, false, 0, false, 0),
                                      recording::MakeRecordingState(1, 0, false, 0, false, 0),
                                      recording::MakeRecordingState(1, 0, true, 0, false, 0),
                                      recording::MakeRecordingState(0, 4, true, 0, false, 0)};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Request request;
    control.setJob(request.ctx.get(), 1, c.profile, c.tracks);
    EXPECT_EQ(control.getJobToken(), "0");
    std::vector<std::string> tokens;
    for (const auto& t : control.getJobsRecordedTracks())
      tokens.push_back(t.token);
    EXPECT_EQ(tokens, c.job_tracks);
    std::string states;
    for (const RecordingState_t& s : kStates)
      states += std::string(states.empty() ? "" : " ") +
                recording::RecordingTriStateText(control.getRecordingJobState(s));
    EXPECT_EQ(states, c.states);
    journal_->Take();
    control.setRecordingJobModeActive(request.ctx.get(), true);
    EXPECT_EQ(Streams(),
              Calls{std::string("recording_control set_recording_streams ") + c.streams});
    control.setRecordingJobModeActive(request.ctx.get(), false);
    EXPECT_EQ(Streams(), Calls{"recording_control set_recording_streams 0 0 0"});
  }
}

TEST_F(RecordingControlTest, ActiveModeOnAnUnrecordableProfileRecordsNothing) {
  RecordingControlImp& control = Control();
  Request request;
  journal_->Answer("img_param get_encode 1 1", {Code("JPEG"), "500000", "15"});
  EXPECT_FALSE(control.canRecordProfile(request.ctx.get(), "second"));
  EXPECT_TRUE(control.canRecordProfile(request.ctx.get(), "rec"));
  EXPECT_TRUE(control.canRecordProfile(request.ctx.get(), "bare"));
  EXPECT_EQ(control.getCompatibleMediaProfiles(request.ctx.get()),
            (std::vector<std::string>{"bare", "rec"}));
  control.setJob(request.ctx.get(), 1, "second", {});
  journal_->Take();
  control.setRecordingJobModeActive(request.ctx.get(), true);
  EXPECT_EQ(Streams(), Calls{"recording_control set_recording_streams 0 0 0"});
  EXPECT_EQ(Logged("Can not record profile second"), 1);
  EXPECT_EQ(Stored("RecordingJobMode"), "Active");
  // A refused call is logged; the mode stays as set.
  journal_->Fail("recording_control set_recording_streams",
                 VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE);
  Baseline();
  control.setRecordingJobModeActive(request.ctx.get(), true);
  EXPECT_EQ(Logged("Could not change recording state to Active"), 1);
}

TEST_F(RecordingControlTest, PropertyEventsAreFourWithoutAJobAndFiveWithOne) {
  RecordingControlImp& control = Control();
  journal_->Answer("recording_control get_current_recording_state", {"1", "0", "1", "0", "0", "0"});
  std::vector<std::string> properties;
  PullPoint(&properties);
  EXPECT_EQ(properties,
            (std::vector<std::string>{
                "Recording/State Initialized RecordingToken=0 IsRecording=true",
                "Track/State Initialized RecordingToken=0 Track=VIDEO001 IsDataPresent=true",
                "Track/State Initialized RecordingToken=0 Track=AUDIO001 IsDataPresent=true",
                "Track/State Initialized RecordingToken=0 Track=META001 IsDataPresent=false"}));
  Request request;
  control.setJob(request.ctx.get(), 1, "rec", {});
  PullPoint(&properties);
  ASSERT_EQ(properties.size(), 5u);
  EXPECT_EQ(properties[0], "JobState Initialized RecordingJobToken=0 State=Active Information");
}

TEST_F(RecordingControlTest, EventSequencesOfAJobsLife) {
  RecordingControlImp& control = Control();
  const std::string id = PullPoint();
  Request request;

  // A new Idle job announces itself at once.
  control.setJob(request.ctx.get(), 1, "rec", {});
  control.setRecordingJobModeActive(request.ctx.get(), false);
  control.flushPendingEvents();
  std::vector<std::string> xml;
  EXPECT_EQ(Pull(id, &xml), (std::vector<std::string>{
                                "JobState Initialized RecordingJobToken=0 State=Idle Information",
                                "RecordingJobConfiguration RecordingJobToken=0 Configuration"}));
  ASSERT_EQ(xml.size(), 2u);
  EXPECT_NE(xml[0].find("<tt:RecordingJobStateInformation"), std::string::npos) << xml[0];
  EXPECT_NE(xml[1].find("<tt:Destination>AUDIO001</tt:Destination>"), std::string::npos) << xml[1];
  EXPECT_EQ(xml[1].find("xsi:type"), std::string::npos) << xml[1];

  // Switching on: the recorder's report brings JobState Changed and
  // Recording/State; a repeated report brings nothing.
  control.setRecordingJobModeActive(request.ctx.get(), true);
  control.flushPendingEvents();
  EXPECT_EQ(
      Pull(id),
      (std::vector<std::string>{"RecordingJobConfiguration RecordingJobToken=0 Configuration"}));
  StateChanged(1, 0, true, 0, false, 0);
  EXPECT_EQ(PullAtLeast(id, 2), (std::vector<std::string>{
                                    "JobState Changed RecordingJobToken=0 State=Active Information",
                                    "Recording/State Changed RecordingToken=0 IsRecording=true"}));
  StateChanged(1, 0, true, 0, false, 0);
  StateChanged(1, 4, true, 0, false, 0);
  EXPECT_EQ(
      PullAtLeast(id, 1),
      (std::vector<std::string>{"JobState Changed RecordingJobToken=0 State=Error Information"}));

  // Deleting: JobState Deleted first, no configuration event after it.
  control.deleteJob(request.ctx.get());
  control.flushPendingEvents();
  EXPECT_EQ(
      Pull(id),
      (std::vector<std::string>{"JobState Deleted RecordingJobToken=0 State=Idle Information"}));
  EXPECT_EQ(Stored("RecordingJobToken"), "");
  EXPECT_EQ(Stored("RecordingJobUseVideo"), "false");
  // Without a job a state change sends only Recording/State.
  StateChanged(0, 0, false, 0, false, 0);
  EXPECT_EQ(
      PullAtLeast(id, 1),
      (std::vector<std::string>{"Recording/State Changed RecordingToken=0 IsRecording=false"}));
  EXPECT_TRUE(WaitUntil([] {
    return Logged("Not sending recording job state change event because job no longer exists") == 1;
  }));
}

TEST_F(RecordingControlTest, ActiveJobAnnouncesItselfWithTheFirstReportedChange) {
  RecordingControlImp& control = Control();
  const std::string id = PullPoint();
  Request request;
  control.setJob(request.ctx.get(), 1, "rec", {});
  control.setRecordingJobModeActive(request.ctx.get(), true);
  EXPECT_EQ(Pull(id), std::vector<std::string>{});
  StateChanged(1, 0, true, 0, false, 0);
  EXPECT_EQ(
      PullAtLeast(id, 2),
      (std::vector<std::string>{"JobState Initialized RecordingJobToken=0 State=Active Information",
                                "Recording/State Changed RecordingToken=0 IsRecording=true"}));
  // The mark is gone: the next change is Changed.
  StateChanged(0, 0, false, 0, false, 0);
  EXPECT_EQ(PullAtLeast(id, 2), (std::vector<std::string>{
                                    "JobState Changed RecordingJobToken=0 State=Idle Information",
                                    "Recording/State Changed RecordingToken=0 IsRecording=false"}));
}

TEST_F(RecordingControlTest, ConfigurationEventsFlushInOrderAndOnlyWhenChanged) {
  RecordingControlImp& control = Control();
  const std::string id = PullPoint();
  Request request;
  control.setDescription("hall");
  control.setTrackDescription(tt__TrackType__Video, "v");
  control.setTrackDescription(tt__TrackType__Metadata, "m");
  control.setTrackDescription(tt__TrackType__Audio, "a");
  control.setJob(request.ctx.get(), 1, "rec", {});
  control.flushPendingEvents();
  EXPECT_EQ(Pull(id),
            (std::vector<std::string>{
                "RecordingConfiguration RecordingToken=0 Configuration",
                "RecordingJobConfiguration RecordingJobToken=0 Configuration",
                "TrackConfiguration RecordingToken=0 TrackToken=AUDIO001 Configuration",
                "TrackConfiguration RecordingToken=0 TrackToken=META001 Configuration",
                "TrackConfiguration RecordingToken=0 TrackToken=VIDEO001 Configuration"}));

  // Unchanged texts and retention time: silent, except the described track
  // and the track flags, which setJob writes again.
  journal_->Take();
  control.setDescription("hall");
  control.setSource(control.getSource());
  control.setMaxRetentionTime(Duration::FromSeconds(86400));
  control.setTrackDescription(tt__TrackType__Audio, "a");
  control.flushPendingEvents();
  EXPECT_EQ(Pull(id),
            (std::vector<std::string>{
                "TrackConfiguration RecordingToken=0 TrackToken=AUDIO001 Configuration"}));
  EXPECT_EQ(journal_->Take("recording_control set_max_retention_time"), Calls{});

  // A new retention time goes to the recorder and is announced.
  control.setMaxRetentionTime(Duration::FromSecondsAndMicroseconds(3600, 500000));
  EXPECT_EQ(journal_->Take("recording_control set_max_retention_time"),
            Calls{"recording_control set_max_retention_time 3600 500000"});
  std::vector<std::string> xml;
  control.flushPendingEvents();
  ASSERT_EQ(Pull(id, &xml).size(), 1u);
  EXPECT_NE(xml[0].find("<tt:Content>hall</tt:Content>"), std::string::npos) << xml[0];
  EXPECT_NE(xml[0].find("<tt:MaximumRetentionTime>PT1H0.5S</tt:MaximumRetentionTime>"),
            std::string::npos)
      << xml[0];

  // A missing priority counts as -1: priority 1 is a change, read back as 1.
  client_->EraseGroups(settings::GroupNameCollection{RecordingControlImp::kGroup});
  control.setJob(request.ctx.get(), 1, "none", {});
  EXPECT_EQ(Stored("RecordingJobPriority"), "1");
  EXPECT_EQ(control.getRecordingJobPriority(), 1);
  control.flushPendingEvents();
  EXPECT_EQ(
      Pull(id),
      (std::vector<std::string>{"RecordingJobConfiguration RecordingJobToken=0 Configuration"}));
  // ... and a missing priority given as -1 (or the profile "none") is stored
  // too, so that the job reads back what it was given.
  client_->EraseGroups(settings::GroupNameCollection{RecordingControlImp::kGroup});
  control.setJob(request.ctx.get(), -1, "none", {});
  EXPECT_EQ(control.getRecordingJobPriority(), -1);
  EXPECT_EQ(control.getMediaProfile(), "none");
}

TEST_F(RecordingControlTest, RecorderFailuresCarryTheCallAndTheStatus) {
  RecordingControlImp& control = Control();
  journal_->Fail("recording_control get_current_recording_state",
                 VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE);
  journal_->Fail("recording_control get_max_retention_time", VMARK_CORE_STATUS_DISABLED_TARGET);
  try {
    control.getRecordingState();
    ADD_FAILURE();
  } catch (const VmarkApiException& e) {
    EXPECT_STREQ(e.what(),
                 "Failed vmark api call: vmark_api_recording_control_get_current_recording_state_"
                 "send( _ctrlApiCookie, _apiTarget, &videoStream, &videoError, &audioStream, "
                 "&audioError, &metadataStream, &metadataError) (remote function failure)");
  }
  try {
    control.getMaxRetentionTime();
    ADD_FAILURE();
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed vmark api call: "
                                          "vmark_api_recording_control_get_max_retention_time_send("
                                          "_ctrlApiCookie, _apiTarget, &timeSecs, &timeUSecs) (",
                                          0),
              0u)
        << e.what();
  }
  // A recorder that cannot be asked at start-up leaves no object.
  EXPECT_THROW(RecordingControlImp(env_, "recording_control"), VmarkApiException);
}

TEST_F(RecordingControlTest, DeletedDataAndDataPresenceAreAnnounced) {
  Control();
  const std::string id = PullPoint();
  ASSERT_TRUE(catalogue_->Deleted(1, 1394187330, 250000, 1394187400, 0));
  ASSERT_TRUE(catalogue_->Deleted(7, 1394187330, 250000, 1394187400, 0));
  ASSERT_TRUE(catalogue_->Present(0, true));
  std::vector<std::string> all = PullAtLeast(id, 3);
  EXPECT_EQ(all, (std::vector<std::string>{
                     "DeleteTrackData RecordingToken=0 TrackToken=AUDIO001 "
                     "StartTime=2014-03-07T10:15:30.250000Z EndTime=2014-03-07T10:16:40.000000Z",
                     "DeleteTrackData RecordingToken=0 TrackToken=Unknown "
                     "StartTime=2014-03-07T10:15:30.250000Z EndTime=2014-03-07T10:16:40.000000Z",
                     "Track/State Changed RecordingToken=0 Track=VIDEO001 IsDataPresent=true"}));
}

TEST_F(RecordingControlTest, RestartInActiveModeWithAnIdleRecorderRecordsAgain) {
  Store({{"RecordingJobToken", "0"},
         {"RecordingJobMode", "Active"},
         {"RecordingMediaProfileToken", "rec"},
         {"RecordingJobUseVideo", "true"},
         {"RecordingJobUseAudio", "true"}});
  Control();
  EXPECT_EQ(Streams(), Calls{"recording_control set_recording_streams 1 1 0"});
  EXPECT_EQ(Logged("Starting recording on vorlan start"), 1);
  control_.reset();
  // A recorder already recording the job is left alone.
  journal_->Answer("recording_control get_current_recording_state", {"1", "0", "1", "0", "0", "0"});
  Control();
  EXPECT_EQ(Streams(), Calls{});
}

TEST_F(RecordingControlTest, MadeOnAThreadThatEndsItStillHearsTheRecorder) {
  std::thread maker([this] { Control(); });
  maker.join();
  const std::string id = PullPoint();
  StateChanged(2, 0, false, 0, false, 0);
  EXPECT_EQ(
      PullAtLeast(id, 1),
      (std::vector<std::string>{"Recording/State Changed RecordingToken=0 IsRecording=true"}));
  // Gone, it hears nothing: events after destruction reach no member.
  control_.reset();
  StateChanged(0, 0, false, 0, false, 0);
  StateChanged(1, 0, false, 0, false, 0);
  Control();
  StateChanged(1, 0, false, 0, false, 0);
  EXPECT_EQ(
      PullAtLeast(id, 1),
      (std::vector<std::string>{"Recording/State Changed RecordingToken=0 IsRecording=true"}));
}

}  // namespace
}  // namespace tavik::vorlan
