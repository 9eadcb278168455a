// The recording service end to end inside scripts/isolate: the settings
// server with the camera's shipped settings, the IPC broker, the image sensor
// stand-in, the pipeline host on hosts/pemberk-host/camera.ini (audio on,
// mu-law) recording on /media/sd, and the simulated bus providers. Requests
// go to the operations in-process; events are read from a pull point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "PulledEvents.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/recording_control_initiator.h"
#include "vmark/interfaces/recording_information_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"
#include "vmark/test/device_information_recorder.h"

namespace tavik::vorlan {
namespace {

using onvif::eventing::SubscriptionManagerImp;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kDir = "/tmp/recording-live";
const std::string kProfile = "http://www.onvif.org/ver10/schema/Profile";

class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Program() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A local request (no front server): every permission holds.
class Request {
 public:
  Request() : soap_(soap_new()) {
    soap_set_namespaces(soap_, namespaces);
    SoapData(soap_).Init(VorlanEnv::Get(), nullptr);
  }
  ~Request() {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  struct soap* get() const {
    return soap_;
  }
  char* Text(const char* text) const { return soap_strdup(soap_, text); }

 private:
  struct soap* soap_;
};

class RecordingLiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& bus = tavik::testing::SharedBusDaemon();
    std::filesystem::remove_all(kDir);
    std::filesystem::create_directories(kDir + "/codec");
    std::ofstream(kDir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kDir << "/data\nStartupScriptsDir = " << kDir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << TAVIK_SOURCE_DIR
        << "/hosts/settings-server/defaults\n";
    settings_server_ =
        new Program({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kDir + "/server.ini"},
                    kDir + "/settings.log");
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    sensor_ = new Program({IMAGE_SENSOR_SIM_PROGRAM}, kDir + "/sensor.log");
    providers_ = new SimulatedProviders(
        R"({"address":"198.51.100.7","settings":{"[RTSP]Port":554,"[Webserver/HTTP]Port":80}})",
        bus.address(), true);
    std::ofstream("/etc/settings/pemberk")
        << "audio1.mcast.addr = S239.255.10.1\naudio1.mcast.port = I5002\n"
           "video1.mcast.addr = S239.255.10.1\nvideo1.mcast.port = I5000\n";
    // The recording catalogue names the recording after the device.
    journal_ = new vmark::test::Journal();
    journal_->Answer("device_information get_all",
                     {"Camera", "C-1", "1.0", "A", "0001", "hw", "family", "Hall", "Linux", "x86"});
    device_ = new vmark::test::DeviceInformationRecorder(*journal_, "device_information");
    ASSERT_TRUE(device_->registered());
    setenv("TAVIK_CODEC_DIR", (kDir + "/codec").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", IMAGELINK_ALSA_CONFIG, 1);
    const char* old = std::getenv("LD_LIBRARY_PATH");
    setenv(
        "LD_LIBRARY_PATH",
        (std::string(PEMBERK_MODULE_DIR) + (old != nullptr ? std::string(":") + old : "")).c_str(),
        1);
    pipelines_ = new Program(
        {PEMBERK_HOST_PROGRAM, std::string(TAVIK_SOURCE_DIR) + "/hosts/pemberk-host/camera.ini"},
        kDir + "/pipelines.log");
    void* rtsp = nullptr;
    ASSERT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, &rtsp, 0, nullptr), 0);
    void* img = nullptr;
    ASSERT_EQ(vmark_api_img_param_initiator_init(nullptr, &img, 0, nullptr), 0);
    const bool up = WaitUntil(
        [&] {
          unsigned a = 0, b = 0, c = 0;
          int rate = 0;
          return vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                     rtsp, "rtsp_server_config", 500, &a, &b, &c) == 0 &&
                 vmark_api_img_param_get_sensor_framerate_milli_hz_send_with_timeout(
                     img, "img_param", 500, 1, &rate) == 0;
        },
        std::chrono::milliseconds(60000));
    vmark_api_rtsp_server_config_initiator_deinit(rtsp);
    vmark_api_img_param_initiator_deinit(img);
    ASSERT_TRUE(up) << ReadFile(kDir + "/pipelines.log");
    ASSERT_EQ(vmark_api_recording_control_initiator_init(nullptr, &control_, 0, nullptr), 0);
    ASSERT_EQ(vmark_api_recording_information_initiator_init(nullptr, &information_, 0, nullptr),
              0);

    bus_ = new msgbus::MsgBus;
    bus_->StartServer();
    networking_proxy_ = interfaces::INetworkingV2Provider::CreateClient(bus_);
    osa::NetworkUtils::SetProvider(networking_proxy_);
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    delete client_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_proxy_;
    delete bus_;
    vmark_api_recording_information_initiator_deinit(information_);
    vmark_api_recording_control_initiator_deinit(control_);
    delete pipelines_;
    delete device_;
    delete journal_;
    delete providers_;
    delete sensor_;
    delete broker_;
    delete settings_server_;
  }

  // What the recorder records now: "<video stream> <audio>", or the failed
  // call's status.
  static std::string Recording() {
    unsigned v = 0, ve = 0, ae = 0, me = 0;
    unsigned char a = 0, m = 0;
    const vmark_core_status status = vmark_api_recording_control_get_current_recording_state_send(
        control_, "recording_control", &v, &ve, &a, &ae, &m, &me);
    if (status != 0)
      return "status " + std::to_string(status);
    return std::to_string(v) + " " + std::to_string(a) +
           (ve != 0 ? " error " + std::to_string(ve) : "");
  }
  static bool RecordingIs(const std::string& expected) {
    return WaitUntil([&] { return Recording() == expected; }, std::chrono::seconds(30));
  }
  // The latest recorded second, 0 when nothing is recorded.
  static unsigned Latest() {
    unsigned es = 0, eus = 0, ls = 0, lus = 0;
    if (vmark_api_recording_information_get_recording_summary_send(
            information_, "recording_information", &es, &eus, &ls, &lus) != 0)
      return 0;
    return ls;
  }

  std::string PullPoint() {
    Duration duration = Duration::FromSeconds(300);
    auto& manager = SubscriptionManagerImp::SummonFrom(env_);
    const std::string id =
        manager.CreatePullPointSubscription(std::make_unique<onvif::eventing::Filter>(), duration);
    imp::JobQueueManager::SummonFrom(env_).ExecutePendingJobs(imp::JobQueueManager::PostRequest);
    Pull(id);
    return id;
  }
  std::vector<std::string> Pull(const std::string& id) {
    auto pulled = std::make_shared<test::Pulled>();
    auto& manager = SubscriptionManagerImp::SummonFrom(env_);
    manager.PullMessagesAsync(id, 100, Duration::Zero(), new test::Collect(pulled), nullptr);
    manager.Expire();
    std::lock_guard<std::mutex> lock(pulled->mutex);
    return pulled->summaries;
  }
  // Waits for a message whose summary begins with `start`; all pulled on the
  // way go into `seen`.
  bool PullUntil(const std::string& id, const std::string& start, std::vector<std::string>& seen) {
    return WaitUntil(
        [&] {
          for (std::string& s : Pull(id))
            seen.push_back(std::move(s));
          for (const std::string& s : seen) {
            if (s.compare(0, start.size(), start) == 0)
              return true;
          }
          return false;
        },
        std::chrono::seconds(30));
  }

  static int SetMode(const char* mode) {
    Request request;
    _Recording__SetRecordingJobMode in{};
    _Recording__SetRecordingJobModeResponse out{};
    in.JobToken = request.Text("0");
    in.Mode = request.Text(mode);
    return __Recording__SetRecordingJobMode(request.get(), &in, &out);
  }

  static inline Program* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline Program* sensor_ = nullptr;
  static inline SimulatedProviders* providers_ = nullptr;
  static inline Program* pipelines_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline vmark::test::DeviceInformationRecorder* device_ = nullptr;
  static inline void* control_ = nullptr;
  static inline void* information_ = nullptr;
  static inline msgbus::MsgBus* bus_ = nullptr;
  static inline interfaces::INetworkingV2Provider* networking_proxy_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline core::MemoryAppender log_;
};

TEST_F(RecordingLiveTest, ActiveJobRecordsVideoAndAudioIdleStopsItAndARestartResumes) {
  // The primary profile with the line-in's mu-law audio.
  {
    onvif::MediaProfiles profiles;
    profiles.AddAudioSourceConfiguration("0", "0");
    profiles.AddAudioEncoderConfiguration("0", "0");
  }
  ASSERT_TRUE(RecordingIs("0 0")) << Recording();
  const std::string id = PullPoint();

  Request request;
  tt__SourceReference reference{};
  reference.Token = request.Text("0");
  reference.Type = request.Text(kProfile.c_str());
  tt__RecordingJobSource source{};
  source.SourceToken = &reference;
  Recording__JobConfigurationRequest config{};
  config.tt__RecordingToken = request.Text("0");
  config.tt__Mode = request.Text("Active");
  config.tt__Priority = 1;
  config.__sizeSourceTt = 1;
  config.tt__Source = &source;
  _Recording__CreateRecordingJob in{};
  in.JobConfiguration = &config;
  _Recording__CreateRecordingJobResponse out{};
  ASSERT_EQ(__Recording__CreateRecordingJob(request.get(), &in, &out), 0) << Recording();
  ASSERT_NE(out.JobConfiguration, nullptr);
  ASSERT_EQ(out.JobConfiguration->__sizeSource, 1);
  ASSERT_EQ(out.JobConfiguration->Source[0].__sizeTracks, 2);
  EXPECT_STREQ(out.JobConfiguration->Source[0].Tracks[0].Destination, "AUDIO001");
  EXPECT_STREQ(out.JobConfiguration->Source[0].Tracks[1].Destination, "VIDEO001");

  // The recorder records the primary stream and the audio, and the
  // recording grows.
  ASSERT_TRUE(RecordingIs("1 1")) << Recording() << ReadFile(kDir + "/pipelines.log");
  unsigned first = 0;
  ASSERT_TRUE(WaitUntil([&] { return (first = Latest()) != 0; }, std::chrono::seconds(30)))
      << Recording() << ReadFile(kDir + "/pipelines.log");
  EXPECT_TRUE(WaitUntil([&] { return Latest() > first; }, std::chrono::seconds(30)));
  std::vector<std::string> seen;
  EXPECT_TRUE(PullUntil(id, "JobState Initialized RecordingJobToken=0 State=Active", seen))
      << ::testing::PrintToString(seen);

  // Idle stops it; Active again is a change to Active.
  ASSERT_EQ(SetMode("Idle"), 0);
  EXPECT_TRUE(RecordingIs("0 0")) << Recording();
  seen.clear();
  EXPECT_TRUE(PullUntil(id, "JobState Changed RecordingJobToken=0 State=Idle", seen))
      << ::testing::PrintToString(seen);
  ASSERT_EQ(SetMode("Active"), 0);
  EXPECT_TRUE(RecordingIs("1 1")) << Recording();
  seen.clear();
  EXPECT_TRUE(PullUntil(id, "JobState Changed RecordingJobToken=0 State=Active", seen))
      << ::testing::PrintToString(seen);

  // A web service that starts while its job is Active and the recorder idle
  // records again.
  ASSERT_EQ(vmark_api_recording_control_set_recording_streams_send(control_, "recording_control", 0,
                                                                   0, 0),
            0);
  ASSERT_TRUE(RecordingIs("0 0")) << Recording();
  log_.Clear();
  RecordingControlImp restarted(env_);
  EXPECT_TRUE(RecordingIs("1 1")) << Recording();
}

}  // namespace
}  // namespace tavik::vorlan
