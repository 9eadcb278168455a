// The RTP configuration object against real peers inside scripts/isolate: the
// IPC broker program, five rtp_stream_config targets of this test, the
// settings server, a private dbus-daemon and a python3-dbus stand-in of the
// networking provider at 10.1.2.3.
#include "tavik/vorlan/imp/RtpImp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PeerProcesses.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/AudioStreamHelpers.h"
#include "tavik/vorlan/RtspProxyInterface.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/rtp_stream_config_initiator.h"
#include "vmark/interfaces/rtp_stream_config_target.h"

namespace tavik::vorlan {
namespace {

using imp::RtpImp;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

constexpr const char* kEui64 = "02:11:22:ff:fe:33:44:55";
const char* const kTargetIds[] = {"audio", "castrel_audio", "metadata", "record_video",
                                  "view_video"};

// ------------------------------------------------------------ the five targets

// One target's state and what it was asked to do.
struct TargetState {
  std::string id;
  std::string address = "239.1.2.3";
  unsigned port = 0, ttl = 10, source_port = 5000, dscp = 34, mtu = 1450;
  bool enabled = true, autostart = false;
  unsigned min_connections = 2;
  int resource_per_stream = 3;
  double tcp_first = 1.5, tcp_scalar = 0.25;
  int fail = 0;           // the status of every call when non-zero
  std::string fail_call;  // a call answered 9
};

class Targets {
 public:
  Targets() {
    for (const char* id : kTargetIds) {
      auto state = std::make_unique<TargetState>();
      state->id = id;
      states_[id] = std::move(state);
    }
    state("record_video").port = 6780;
    state("view_video").port = 6820;
    state("audio").port = 6880;
    state("audio").enabled = false;
    state("castrel_audio").port = 6920;
    state("castrel_audio").enabled = false;
    state("metadata").port = 7880;
    static const vmark_api_rtp_stream_config_target_methods kMethods = {
        &GetConfig, &SetConfig,     &TestConfig,     &GetModel,     &SetModel,
        &GetEnabled, &SetEnabled,   &GetAutostart,   &SetAutostart, &SyncPoint};
    for (auto& [id, s] : states_) {
      void* handle = nullptr;
      s->id = id;
      Context* context = new Context{this, s.get()};
      contexts_.emplace_back(context);
      if (vmark_api_rtp_stream_config_register_callback_target(id.c_str(), nullptr, &handle,
                                                               &kMethods, context,
                                                               nullptr) == 0)
        handles_.push_back(handle);
    }
  }
  ~Targets() {
    for (void* handle : handles_)
      vmark_api_rtp_stream_config_unregister_target(handle);
  }

  // Changes take the lock; read what the object sent with Calls().
  TargetState& state(const std::string& id) { return *states_.at(id); }
  std::mutex& mutex() { return mutex_; }
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool AllRegistered() const { return handles_.size() == 5; }

 private:
  struct Context {
    Targets* targets;
    TargetState* state;
  };
  static Context& Of(void* c) { return *static_cast<Context*>(c); }
  // Records the call and gives the target's status; the caller holds mutex_.
  static int Record(Context& c, const std::string& call) {
    c.targets->calls_.push_back(c.state->id + " " + call);
    if (!c.state->fail_call.empty() && call.rfind(c.state->fail_call, 0) == 0)
      return 9;
    return c.state->fail;
  }

  static vmark_core_status GetConfig(char** address, unsigned* port, unsigned* ttl,
                                     unsigned* source_port, unsigned* dscp, unsigned* mtu,
                                     void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail = Record(c, "get_config");
    const TargetState& s = *c.state;
    *address = strdup(s.address.c_str());
    *port = s.port;
    *ttl = s.ttl;
    *source_port = s.source_port;
    *dscp = s.dscp;
    *mtu = s.mtu;
    return static_cast<vmark_core_status>(fail);
  }
  static std::string Values(const char* address, unsigned port, unsigned ttl,
                            unsigned source_port, unsigned dscp, unsigned mtu) {
    return std::string(address) + " " + std::to_string(port) + " " + std::to_string(ttl) + " " +
           std::to_string(source_port) + " " + std::to_string(dscp) + " " + std::to_string(mtu);
  }
  static vmark_core_status SetConfig(const char* address, unsigned port, unsigned ttl,
                                     unsigned source_port, unsigned dscp, unsigned mtu,
                                     void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail =
        Record(c, "set_config " + Values(address, port, ttl, source_port, dscp, mtu));
    if (fail != 0)
      return static_cast<vmark_core_status>(fail);
    TargetState& s = *c.state;
    s.address = address;
    s.port = port;
    s.ttl = ttl;
    s.dscp = dscp;
    s.mtu = mtu;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  static vmark_core_status TestConfig(const char* address, unsigned port, unsigned ttl,
                                      unsigned source_port, unsigned dscp, unsigned mtu,
                                      void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail =
        Record(c, "test_config " + Values(address, port, ttl, source_port, dscp, mtu));
    if (fail != 0)
      return static_cast<vmark_core_status>(fail);
    // Refuses addresses that are no multicast group, as the streaming module does.
    return std::strncmp(address, "239.", 4) == 0 || address[0] == '\0'
               ? VMARK_CORE_STATUS_NO_ERROR
               : VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  static vmark_core_status GetModel(unsigned* min, int* rps, double* first, double* scalar,
                                    void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail = Record(c, "get_resource_model");
    *min = c.state->min_connections;
    *rps = c.state->resource_per_stream;
    *first = c.state->tcp_first;
    *scalar = c.state->tcp_scalar;
    return static_cast<vmark_core_status>(fail);
  }
  static vmark_core_status SetModel(unsigned min, int rps, double first, double scalar,
                                    void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail = Record(c, "set_resource_model " + std::to_string(min) + " " +
                                   std::to_string(rps) + " " + std::to_string(first) + " " +
                                   std::to_string(scalar));
    if (fail == 0) {
      c.state->min_connections = min;
      c.state->resource_per_stream = rps;
      c.state->tcp_first = first;
      c.state->tcp_scalar = scalar;
    }
    return static_cast<vmark_core_status>(fail);
  }
  static vmark_core_status GetEnabled(unsigned char* enabled, void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    *enabled = c.state->enabled;
    return static_cast<vmark_core_status>(Record(c, "get_enabled"));
  }
  static vmark_core_status SetEnabled(unsigned char enabled, void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail = Record(c, "set_enabled " + std::to_string(enabled));
    if (fail == 0)
      c.state->enabled = enabled != 0;
    return static_cast<vmark_core_status>(fail);
  }
  static vmark_core_status GetAutostart(unsigned char* autostart, void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    *autostart = c.state->autostart;
    return static_cast<vmark_core_status>(Record(c, "get_auto_start_multicast"));
  }
  static vmark_core_status SetAutostart(unsigned char autostart, void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    const int fail = Record(c, "set_auto_start_multicast " + std::to_string(autostart));
    if (fail == 0)
      c.state->autostart = autostart != 0;
    return static_cast<vmark_core_status>(fail);
  }
  static vmark_core_status SyncPoint(void* context) {
    Context& c = Of(context);
    std::lock_guard<std::mutex> lock(c.targets->mutex_);
    return static_cast<vmark_core_status>(Record(c, "set_synchronization_point"));
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<TargetState>> states_;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<void*> handles_;
  std::vector<std::string> calls_;  // Guarded by mutex_.
};

// ------------------------------------------------------------------- peers

// The settings server over a fresh data directory with the given defaults.
class SettingsServer {
 public:
  explicit SettingsServer(const std::string& defaults) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/defaults");
    std::ofstream(dir_ + "/defaults/transport.ini") << defaults;
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_ << "/defaults\n";
    std::vector<std::string> argv{TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground",
                                  dir_ + "/server.ini"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
  }
  ~SettingsServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink("/tmp/sockets/tavik-settings-server");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_ = "/tmp/rtp-settings";
  pid_t pid_ = -1;
};

// The networking stand-in; Announce makes it signal a new address.
class Networking {
 public:
  Networking(const std::string& bus, const std::string& address) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = std::string(TAVIK_SOURCE_DIR) +
                         "/vorlan/streams/tests/networking_standin.py";
    std::vector<std::string> argv{TAVIK_PYTHON, script, bus, address, kEui64};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (ReadLine() != "ready")
      throw std::runtime_error("networking stand-in did not start");
  }
  ~Networking() {
    close(to_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  void Announce(const std::string& address) {
    const std::string line = "address " + address + "\n";
    EXPECT_EQ(write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(ReadLine(), "emitted");
  }

 private:
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (true) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || read(from_, &c, 1) != 1)
        return line;
      if (c == '\n')
        return line;
      line += c;
    }
  }
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

class LogCapture {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  ~LogCapture() { core::Logger::RemoveAppender(&log_); }
  int Count(const std::string& line) const {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i) == line ? 1 : 0;
    return n;
  }
  std::vector<std::string> Containing(const std::string& part) const {
    std::vector<std::string> lines;
    for (int i = 0; i < log_.GetMessageCount(); ++i) {
      if (log_.GetMessage(i).find(part) != std::string::npos)
        lines.push_back(log_.GetMessage(i));
    }
    return lines;
  }

 private:
  core::MemoryAppender log_;
};

// ------------------------------------------------------------------ fixture

class RtpImpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    broker_ = new vmark::test::BrokerProcess;
    broker_ready_ = broker_->Start(VMARK_BROKER_PROGRAM);
  }
  static void TearDownTestSuite() {
    // Every connection closes before the bus daemon goes at exit.
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_proxy_;
    networking_proxy_ = nullptr;
    delete bus_;
    bus_ = nullptr;
    delete networking_;
    networking_ = nullptr;
    delete broker_;
    broker_ = nullptr;
  }

  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1")
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(broker_ready_);
    const std::string& bus = tavik::testing::SharedBusDaemon().address();
    if (networking_ == nullptr) {
      networking_ = new Networking(bus, "10.1.2.3");
      bus_ = new msgbus::MsgBus;
      bus_->StartServer();
      networking_proxy_ = interfaces::INetworkingV2Provider::CreateClient(bus_);
      osa::NetworkUtils::SetProvider(networking_proxy_);
    }
    if (!fake_targets_)
      return;
    targets_ = std::make_unique<Targets>();
    ASSERT_TRUE(targets_->AllRegistered());
    ASSERT_TRUE(AllTargetsListed());
  }
  void TearDown() override {
    env_.reset();
    client_.reset();
    server_.reset();
    targets_.reset();
  }

  // Settings server with the defaults, client and environment.
  void StartSettings(const std::string& defaults) {
    server_ = std::make_unique<SettingsServer>(defaults);
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    env_ = std::make_unique<VorlanEnv>(client_.get());
  }

  core::IniFile::Group Stored(const std::string& group) {
    core::IniFile ini;
    client_->GetSettings(group, ini);
    return ini.HasGroup(group) ? ini[group] : core::IniFile::Group();
  }

  static bool AllTargetsListed() {
    void* broker = nullptr;
    if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
      return false;
    const bool found = WaitUntil([&] {
      char** categories = nullptr;
      char** identifiers = nullptr;
      unsigned char** enabled = nullptr;
      if (vmark_api_broker_get_targets_send(broker, "broker", "rtp_stream_config", &categories,
                                            &identifiers, &enabled) != 0)
        return false;
      int seen = 0;
      for (char** slot = identifiers; slot != nullptr && *slot != nullptr; ++slot)
        seen++;
      vmark_core_free_string_array(categories);
      vmark_core_free_string_array(identifiers);
      _vmark_core_free_array(enabled);
      return seen >= 5;
    });
    vmark_api_broker_initiator_deinit(broker);
    return found;
  }

  bool fake_targets_ = true;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline bool broker_ready_ = false;
  static inline Networking* networking_ = nullptr;
  static inline msgbus::MsgBus* bus_ = nullptr;
  static inline interfaces::INetworkingV2Provider* networking_proxy_ = nullptr;
  std::unique_ptr<Targets> targets_;
  std::unique_ptr<SettingsServer> server_;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
};

std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c.find(part) != std::string::npos)
      out.push_back(c);
  }
  return out;
}

TEST_F(RtpImpTest, CreationBringsTheTargetsInLineWithTheSettings) {
  {
    std::lock_guard<std::mutex> lock(targets_->mutex());
    targets_->state("record_video").enabled = false;
    targets_->state("metadata").address = "239.1.2.3";
  }
  StartSettings(
      "[Video/Transport/Stream#0]\nMulticastPort = 7000\nEnabled = false\nPersistent = 1\n"
      "DSCP = 0x2e\n"
      "[Audio/Transport/Stream#0]\nEnabled = TRUE\nttl = many\n"
      "[Metadata/Transport/Stream#0]\nMulticastAddress = 239.5.6.7\nVantrelRTP = false\n");
  LogCapture log;
  RtpImp* rtp = RtpImp::Get();
  ASSERT_NE(rtp, nullptr);
  EXPECT_EQ(RtpImp::TryGet(), rtp);
  const std::vector<std::string> calls = targets_->TakeCalls();
  // Visited in id order; each target read in the same order of steps.
  const std::vector<std::string> gets = Only(calls, "get_config");
  ASSERT_EQ(gets.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(gets[i], std::string(kTargetIds[i]) + " get_config");
  EXPECT_EQ(Only(calls, "set_"),
            (std::vector<std::string>{
                "audio set_enabled 1",
                "metadata set_config 239.5.6.7 7880 10 5000 34 1450",
                "record_video set_config 239.1.2.3 7000 10 5000 46 1450",
                "record_video set_auto_start_multicast 1",
                // "Enabled" "false" of a video target does not count.
                "record_video set_enabled 1",
            }));
  EXPECT_EQ(Only(calls, "record_video").size(), 7u);

  RtpImp::tValues v;
  ASSERT_TRUE(rtp->GetValues(tMedia::kVideo, tStream::kFirst, v));
  EXPECT_EQ(v.address, "239.1.2.3");
  EXPECT_EQ(v.port, 7000u);
  EXPECT_EQ(v.ttl, 10u);
  EXPECT_EQ(v.dscp, 46u);
  EXPECT_EQ(v.mtu, 1450u);
  ASSERT_TRUE(rtp->GetValues(tMedia::kVideo, tStream::kSecond, v));
  EXPECT_EQ(v.port, 6820u);
  EXPECT_EQ(v.dscp, 34u);
  RtpImp::tValues a0, a1;
  ASSERT_TRUE(rtp->GetValues(tMedia::kAudio, tStream::kFirst, a0));
  ASSERT_TRUE(rtp->GetValues(tMedia::kAudio, tStream::kSecond, a1));
  EXPECT_EQ(a0.port, 6880u);
  EXPECT_EQ(a1.port, a0.port);
  EXPECT_EQ(a0.ttl, 10u);  // "many" keeps the default
  EXPECT_FALSE(rtp->GetValues(tMedia::kMetadata, tStream::kSecond, v));
  EXPECT_FALSE(rtp->GetValues(tMedia::kVideo, tStream::kThird, v));
  EXPECT_TRUE(rtp->GetAutostart(tMedia::kVideo, tStream::kFirst));
  EXPECT_FALSE(rtp->GetAutostart(tMedia::kVideo, tStream::kSecond));
  EXPECT_TRUE(rtp->GetAudioEnabled(tStream::kSecond));
  EXPECT_FALSE(rtp->GetAudioEnabled(tStream::kThird));
  EXPECT_TRUE(rtp->GetVideoUseRtp(tStream::kFirst));
  EXPECT_FALSE(rtp->GetVideoUseRtp(tStream::kThird));
  unsigned min = 0;
  int rps = 0;
  double first = 0, scalar = 0;
  ASSERT_TRUE(rtp->GetResourceModel(tMedia::kMetadata, tStream::kFirst, min, rps, first, scalar));
  EXPECT_EQ(min, 2u);
  EXPECT_EQ(rps, 3);
  EXPECT_EQ(first, 1.5);
  EXPECT_EQ(scalar, 0.25);
  EXPECT_TRUE(log.Containing("failed").empty());

  // A second object over settings that now match sends no change.
  env_.reset();
  env_ = std::make_unique<VorlanEnv>(client_.get());
  RtpImp::Get();
  EXPECT_TRUE(Only(targets_->TakeCalls(), "set_").empty());
}

TEST_F(RtpImpTest, ValuesFlagsAndAddressForms) {
  StartSettings("[Audio/Transport/Stream#2]\nEnabled = false\n");
  RtpImp* rtp = RtpImp::Get();
  targets_->TakeCalls();
  LogCapture log;

  EXPECT_EQ(rtp->DefaultAddress(), "239.1.2.3");
  EXPECT_EQ(RtpImp::CastrelDefaultAddress(), "239.0.0.0");
  EXPECT_EQ(rtp->CastrelToAddress("239.0.0.0"), "239.1.2.3");
  EXPECT_EQ(rtp->AddressToCastrel("239.1.2.3"), "239.0.0.0");
  EXPECT_EQ(rtp->AddressToCastrel("239.5.6.7"), "239.5.6.7");
  EXPECT_EQ(rtp->WildcardToIP("239.0*"), "239.0.0.0");
  EXPECT_EQ(rtp->WildcardToIP("ff15::x"), std::string("ff15::") + kEui64);
  EXPECT_EQ(rtp->WildcardToIP("239.x.x.x"), "239.1.2.3");
  EXPECT_EQ(rtp->WildcardToIP(""), "");
  EXPECT_EQ(rtp->WildcardToIP("239.x.x.y"), "239.x.x.y");
  EXPECT_EQ(rtp->IPToWildcard(std::string("ff15::") + kEui64), "ff15::x");
  EXPECT_EQ(rtp->IPToWildcard("239.1.2.3"), "239.x.x.x");
  const struct {
    tMedia::Type media;
    tStream::Type stream;
    unsigned port;
  } kPorts[] = {{tMedia::kVideo, tStream::kFirst, 6780},    {tMedia::kVideo, tStream::kSecond, 6820},
                {tMedia::kVideo, tStream::kThird, 0},       {tMedia::kAudio, tStream::kFirst, 6880},
                {tMedia::kAudio, tStream::kSecond, 6880},   {tMedia::kAudio, tStream::kThird, 6920},
                {tMedia::kMetadata, tStream::kFirst, 7880}, {tMedia::kMetadata, tStream::kSecond, 0}};
  for (const auto& c : kPorts)
    EXPECT_EQ(RtpImp::DefaultPort(c.media, c.stream), c.port) << c.media << c.stream;

  // Only a new port: the rest kept, all five keys written.
  RtpImp::tValues change;
  change.port = 7100;
  ASSERT_TRUE(rtp->SetValues(tMedia::kVideo, tStream::kSecond, change));
  EXPECT_EQ(targets_->TakeCalls(), std::vector<std::string>{
                                       "view_video set_config 239.1.2.3 7100 10 5000 34 1450"});
  EXPECT_EQ(Stored("Video/Transport/Stream#1"),
            (core::IniFile::Group{{"DSCP", "34"},
                                  {"MaxPacketSize.bytes", "1450"},
                                  {"MulticastAddress", "239.x.x.x"},
                                  {"MulticastPort", "7100"},
                                  {"ttl", "10"}}));
  ASSERT_TRUE(rtp->SetValues(tMedia::kVideo, tStream::kSecond, change));
  EXPECT_TRUE(targets_->TakeCalls().empty());

  // The camera's own derived address is stored in the wildcard form, another one as given.
  ASSERT_TRUE(rtp->SetValues(tMedia::kVideo, tStream::kFirst, RtpImp::tValues("239.1.2.3", 0, 5, 0, 0)));
  EXPECT_EQ(Stored("Video/Transport/Stream#0")["MulticastAddress"], "239.x.x.x");
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_rtp_stream_config_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  char* address = nullptr;
  unsigned port = 0, ttl = 0, source = 0, dscp = 0, mtu = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_config_send(initiator, "record_video", &address, &port,
                                                        &ttl, &source, &dscp, &mtu),
            0);
  EXPECT_STREQ(address, "239.1.2.3");
  EXPECT_EQ(ttl, 5u);
  std::free(address);
  vmark_api_rtp_stream_config_initiator_deinit(initiator);
  ASSERT_TRUE(rtp->SetValues(tMedia::kMetadata, tStream::kFirst, RtpImp::tValues("239.5.6.7", 0, 0, 0, 0)));
  EXPECT_EQ(Stored("Metadata/Transport/Stream#0")["MulticastAddress"], "239.5.6.7");
  targets_->TakeCalls();

  // Flags: audio stream 1 is the target "audio"; the video RTP flag has no IPC.
  ASSERT_TRUE(rtp->SetAudioEnabled(tStream::kSecond, true));
  EXPECT_TRUE(rtp->GetAudioEnabled(tStream::kFirst));
  EXPECT_EQ(Stored("Audio/Transport/Stream#0")["Enabled"], "true");
  ASSERT_TRUE(rtp->SetAutostart(tMedia::kMetadata, tStream::kFirst, true));
  EXPECT_EQ(Stored("Metadata/Transport/Stream#0")["Persistent"], "true");
  ASSERT_TRUE(rtp->SetAutostart(tMedia::kMetadata, tStream::kFirst, true));
  ASSERT_TRUE(rtp->SetVideoUseRtp(tStream::kSecond, false));
  ASSERT_TRUE(rtp->SetVideoUseRtp(tStream::kSecond, false));
  EXPECT_EQ(Stored("Video/Transport/Stream#1")["VantrelRTP"], "false");
  EXPECT_FALSE(rtp->GetVideoUseRtp(tStream::kSecond));
  ASSERT_TRUE(rtp->SetResourceModel(tMedia::kAudio, tStream::kThird, 4, 5, 2.5, 0.125));
  ASSERT_TRUE(rtp->SetResourceModel(tMedia::kAudio, tStream::kThird, 4, 5, 2.5, 0.125));
  EXPECT_EQ(Stored("Audio/Transport/Stream#2"), (core::IniFile::Group{{"Enabled", "false"}}));
  ASSERT_TRUE(rtp->SetSynchronizationPoint(tMedia::kVideo, tStream::kFirst));
  EXPECT_EQ(targets_->TakeCalls(),
            (std::vector<std::string>{"audio set_enabled 1", "metadata set_auto_start_multicast 1",
                                      "castrel_audio set_resource_model 4 5 2.500000 0.125000",
                                      "record_video set_synchronization_point"}));

  // Tests go to record_video with source port 0xFFFFFFFF; nothing is kept.
  EXPECT_TRUE(rtp->TestValues(RtpImp::tValues("239.x.x.x", 0, 0, 0, 0)));
  EXPECT_FALSE(rtp->TestValues(RtpImp::tValues("10.0.0.1", 1, 2, 3, 4)));
  EXPECT_EQ(targets_->TakeCalls(),
            (std::vector<std::string>{"record_video test_config 239.1.2.3 0 0 4294967295 0 0",
                                      "record_video test_config 10.0.0.1 1 2 4294967295 3 4"}));

  // Combinations without a target.
  EXPECT_FALSE(rtp->SetVideoUseRtp(tStream::kThird, true));
  EXPECT_EQ(log.Count("SetVideoUseRtp: invalid type 0 index 2 combination"), 1);
  EXPECT_FALSE(rtp->SetValues(tMedia::kMetadata, tStream::kThird, change));
  EXPECT_EQ(log.Count("SetValues: invalid type 2 index 2 combination"), 1);
  EXPECT_FALSE(rtp->SetSynchronizationPoint(tMedia::kVideo, tStream::kThird));
  EXPECT_EQ(log.Count("SetSynchronizationPoint: invalid type 0 index 2 combination"), 1);
  EXPECT_TRUE(targets_->TakeCalls().empty());

  // Descriptions test their multicast values with the object.
  StreamDescription d(tMedia::kVideo, tStream::kFirst);
  EXPECT_TRUE(d.setMulticastPort(6000));
  EXPECT_FALSE(d.setMulticastAddress("10.1.1.1"));
  EXPECT_EQ(d.getMulticastAddress(), "");
  EXPECT_TRUE(d.setCastrelMulticastAddress("239.0.0.0"));
  EXPECT_EQ(d.getMulticastAddress(), "239.0.0.0");
  EXPECT_EQ(d.getMulticastPort(), 6000u);
  d.setCastrelMulticastAddress("239.1.2.3");
  EXPECT_EQ(d.getCastrelMulticastAddress(), "239.0.0.0");
  EXPECT_EQ(d.getDefaultMulticastPort(), 6780u);
  EXPECT_EQ(targets_->TakeCalls(),
            (std::vector<std::string>{"record_video test_config  6000 0 4294967295 0 0",
                                      "record_video test_config 10.1.1.1 0 0 4294967295 0 0",
                                      "record_video test_config 239.1.2.3 0 0 4294967295 0 0",
                                      "record_video test_config 239.1.2.3 0 0 4294967295 0 0"}));

  // Both audio streams switched together; a second switch sends nothing.
  SetRtpAudioEnabledForAudioStreams(false);
  EXPECT_EQ(targets_->TakeCalls(), std::vector<std::string>{"audio set_enabled 0"});
  SetRtpAudioEnabledForAudioStreams(true);
  SetRtpAudioEnabledForAudioStreams(true);
  EXPECT_EQ(targets_->TakeCalls(),
            (std::vector<std::string>{"audio set_enabled 1", "castrel_audio set_enabled 1"}));
}

TEST_F(RtpImpTest, AddressChangesReachEveryTarget) {
  StartSettings("[Video/Transport/Stream#1]\nMulticastAddress = ff15::x\n");
  RtpImp* rtp = RtpImp::Get();
  targets_->TakeCalls();
  LogCapture log;
  {
    std::lock_guard<std::mutex> lock(targets_->mutex());
    targets_->state("metadata").fail = 4;
  }
  networking_->Announce("10.9.8.7");
  ASSERT_TRUE(WaitUntil([&] { return targets_->Calls().size() >= 5; }));
  EXPECT_EQ(targets_->TakeCalls(),
            (std::vector<std::string>{"audio set_config 239.9.8.7 6880 10 5000 34 1450",
                                      "castrel_audio set_config 239.9.8.7 6920 10 5000 34 1450",
                                      "metadata set_config 239.9.8.7 7880 10 5000 34 1450",
                                      "record_video set_config 239.9.8.7 6780 10 5000 34 1450",
                                      std::string("view_video set_config ff15::") + kEui64 +
                                          " 6820 10 5000 34 1450"}));
  EXPECT_EQ(log.Count("OnAddressChanged: failed to update target for stream \"metadata\""), 1);
  EXPECT_EQ(log.Containing("failed to update").size(), 1u);
  EXPECT_EQ(rtp->DefaultAddress(), "239.9.8.7");

  // An address without '.' keeps the suffix.
  networking_->Announce("none");
  ASSERT_TRUE(WaitUntil([&] { return targets_->Calls().size() >= 5; }));
  EXPECT_EQ(rtp->DefaultAddress(), "239.9.8.7");
  EXPECT_EQ(log.Containing("has no '.'").size(), 1u);
  targets_->TakeCalls();
  networking_->Announce("10.1.2.3");
  ASSERT_TRUE(WaitUntil([&] { return targets_->Calls().size() >= 5; }));
  EXPECT_EQ(rtp->DefaultAddress(), "239.1.2.3");
}

TEST_F(RtpImpTest, RefusingTargetChangesNothing) {
  StartSettings("");
  RtpImp* rtp = RtpImp::Get();
  {
    std::lock_guard<std::mutex> lock(targets_->mutex());
    for (const char* id : kTargetIds)
      targets_->state(id).fail = 9;
  }
  LogCapture log;
  RtpImp::tValues values;
  values.port = 9000;
  EXPECT_FALSE(rtp->SetValues(tMedia::kVideo, tStream::kFirst, values));
  EXPECT_FALSE(rtp->SetAutostart(tMedia::kVideo, tStream::kSecond, true));
  EXPECT_FALSE(rtp->SetAudioEnabled(tStream::kThird, true));
  EXPECT_FALSE(rtp->SetResourceModel(tMedia::kAudio, tStream::kFirst, 1, 1, 1, 1));
  EXPECT_FALSE(rtp->SetSynchronizationPoint(tMedia::kMetadata, tStream::kFirst));
  EXPECT_EQ(log.Count("SetValues: setConfig failed for stream record_video (9)"), 1);
  EXPECT_EQ(log.Count("SetAutostart: setAutoStart failed for stream view_video (9)"), 1);
  EXPECT_EQ(log.Count("SetAudioEnabled: setEnabled failed for stream castrel_audio (9)"), 1);
  EXPECT_EQ(log.Count("SetResourceModel: setResourceModel failed for stream audio (9)"), 1);
  EXPECT_EQ(log.Count("SetSynchronizationPoint: setSynchronizationPoint failed for stream metadata (9)"), 1);
  RtpImp::tValues v;
  rtp->GetValues(tMedia::kVideo, tStream::kFirst, v);
  EXPECT_EQ(v.port, 6780u);
  EXPECT_FALSE(rtp->GetAutostart(tMedia::kVideo, tStream::kSecond));
  EXPECT_FALSE(rtp->GetAudioEnabled(tStream::kThird));
  unsigned min = 0;
  int rps = 0;
  double first = 0, scalar = 0;
  rtp->GetResourceModel(tMedia::kAudio, tStream::kFirst, min, rps, first, scalar);
  EXPECT_EQ(min, 2u);
  for (const char* group : {"Video/Transport/Stream#0", "Video/Transport/Stream#1",
                            "Audio/Transport/Stream#0", "Audio/Transport/Stream#2"})
    EXPECT_TRUE(Stored(group).empty()) << group;
}

TEST_F(RtpImpTest, CreationFailsAtTheFirstRefusalAndLeavesNothingSubscribed) {
  StartSettings("[Video/Transport/Stream#1]\nPersistent = true\n");
  const struct {
    const char* target;
    const char* refused;
    const char* text;
  } kCases[] = {
      {"record_video", "get_config", "InitData: getConfig failed for stream record_video (9)"},
      {"audio", "get_enabled", "InitData: getEnabled failed for stream audio (9)"},
      {"view_video", "set_auto_start_multicast",
       "InitData: setAutoStartMulticast failed for stream view_video (9)"},
      {"metadata", "get_resource_model",
       "InitData: getResourceModel failed for stream metadata (9)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    {
      std::lock_guard<std::mutex> lock(targets_->mutex());
      targets_->state(c.target).fail_call = c.refused;
    }
    LogCapture log;
    targets_->TakeCalls();
    EXPECT_THROW(RtpImp::Get(), std::exception);
    EXPECT_EQ(log.Count(c.text), 1);
    // Nothing after the refusal.
    const std::vector<std::string> calls = targets_->TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind(std::string(c.target) + " " + c.refused, 0), 0u) << calls.back();
    std::lock_guard<std::mutex> lock(targets_->mutex());
    targets_->state(c.target).fail_call.clear();
  }
  // The same environment makes a working object; an address change reaches
  // only it (a delegate of a failed one would call into freed memory first).
  RtpImp* rtp = RtpImp::Get();
  ASSERT_NE(rtp, nullptr);
  targets_->TakeCalls();
  networking_->Announce("10.4.4.4");
  ASSERT_TRUE(WaitUntil([&] { return targets_->Calls().size() >= 5; }));
  networking_->Announce("10.1.2.3");
  ASSERT_TRUE(WaitUntil([&] { return targets_->Calls().size() >= 10; }));
  EXPECT_EQ(targets_->TakeCalls().size(), 10u);
}

// --------------------------------------------------- the streaming module

// The pipeline host's streaming module serving the five targets: one RTSP
// sink per stream controller, fed by test clips (sinks head the Castrel audio
// and metadata pipelines: their controllers serve the targets without data).
class RtpImpRealTargetsTest : public RtpImpTest {
 protected:
  RtpImpRealTargetsTest() { fake_targets_ = false; }

  void SetUp() override {
    RtpImpTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    const std::string dir = "/tmp/rtp-host";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system(("ffmpeg -y -nostdin -loglevel error -f lavfi -i "
                           "testsrc=size=160x120:rate=25 -frames:v 25 -c:v libx264 -preset "
                           "ultrafast -pix_fmt yuv420p -x264-params aud=1:keyint=10 -bsf:v "
                           "filter_units=remove_types=6 -f h264 " +
                           dir + "/clip.h264 && ffmpeg -y -nostdin -loglevel error -f lavfi -i "
                                 "sine=sample_rate=8000 -t 1 -f mulaw " +
                           dir + "/clip.ulaw")
                              .c_str()),
              0);
    auto video = [&](const char* name, const char* id, const char* group, const char* p) {
      return std::string("[") + name + "]\nt.pipeline.head = " + name + "Clip\n[" + name +
             "Clip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
             "clip.file = " + dir + "/clip.h264\nclip.format = H264\nwidth = 160\nheight = 120\n"
             "frame.rate = 25\nt.pipeline.next = " + name + "Sink\n[" + name +
             "Sink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
             "configapi.name = " + id + "\ntransport.group = " + group +
             "\nstream0.unicast.presentation.name = " + p +
             "\nstream0.unicast.track.name = video\n";
    };
    auto audio = [&](const char* name, const char* id, const char* group, const char* p) {
      return std::string("[") + name + "]\nt.pipeline.head = " + name + "Clip\n[" + name +
             "Clip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
             "clip.file = " + dir + "/clip.ulaw\nclip.format = PCMU\nt.pipeline.next = " + name +
             "Sink\n[" + name + "Sink]\nt.plugin.module = pemberk-rtsp\n"
             "t.plugin.type = AudioRtspSink\nconfigapi.name = " + id + "\ntransport.group = " +
             group + "\nstream0.unicast.presentation.name = " + p +
             "\nstream0.unicast.track.name = audio\n";
    };
    std::ofstream(dir + "/camera.ini")
        << "[pemberk]\nt.pipelines = Rec,View,Aud,Cas,Meta\n"
        << video("Rec", "record_video", "video1", "stream1")
        << video("View", "view_video", "video2", "stream2")
        << audio("Aud", "audio", "audio1", "stream1")
        // Sinks without a source still serve their controller's target.
        << "[Cas]\nt.pipeline.head = CasSink\n[CasSink]\nt.plugin.module = pemberk-rtsp\n"
           "t.plugin.type = AudioRtspSink\nconfigapi.name = castrel_audio\n"
           "transport.group = audio3\nstream0.unicast.presentation.name = stream3\n"
           "stream0.unicast.track.name = audio\n"
        << "[Meta]\nt.pipeline.head = MetaSink\n[MetaSink]\nt.plugin.module = pemberk-rtsp\n"
           "t.plugin.type = MetadataRtspSink\nconfigapi.name = metadata\n"
           "transport.group = meta1\nstream0.unicast.presentation.name = stream1\n"
           "stream0.unicast.track.name = metadata\n";
    std::ofstream(dir + "/settings.ini") << "[Applications/pemberk]\nlog.level = 4\n";
    setenv("TAVIK_SETTINGS_LOCALFILE", (dir + "/settings.ini").c_str(), 1);
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string old_path = path != nullptr ? path : "";
    setenv("LD_LIBRARY_PATH", PEMBERK_MODULE_DIR, 1);
    host_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{PEMBERK_HOST_PROGRAM, dir + "/camera.ini"});
    unsetenv("TAVIK_SETTINGS_LOCALFILE");
    setenv("LD_LIBRARY_PATH", old_path.c_str(), 1);
    ASSERT_TRUE(AllTargetsListed());
    void* initiator = nullptr;
    ASSERT_EQ(vmark_api_rtp_stream_config_initiator_init(nullptr, &initiator, 0, nullptr), 0);
    initiator_ = initiator;
    for (const char* id : kTargetIds) {
      ASSERT_TRUE(WaitUntil([&] {
        unsigned char enabled = 0;
        return vmark_api_rtp_stream_config_get_enabled_send_with_timeout(initiator_, id, 500,
                                                                         &enabled) == 0;
      }))
          << id;
    }
  }
  void TearDown() override {
    RtpImpTest::TearDown();
    if (initiator_ != nullptr)
      vmark_api_rtp_stream_config_initiator_deinit(initiator_);
    host_.reset();
  }

  std::string AddressOf(const char* id) {
    char* address = nullptr;
    unsigned port = 0, ttl = 0, source = 0, dscp = 0, mtu = 0;
    if (vmark_api_rtp_stream_config_get_config_send(initiator_, id, &address, &port, &ttl, &source,
                                                    &dscp, &mtu) != 0)
      return "(failed)";
    std::string text = address != nullptr ? address : "";
    std::free(address);
    return text + ":" + std::to_string(port);
  }

  std::unique_ptr<ChildProcess> host_;
  void* initiator_ = nullptr;
};

TEST_F(RtpImpRealTargetsTest, FollowsTheSettingsAndTheCamerasAddress) {
  StartSettings("[Video/Transport/Stream#1]\nMulticastPort = 7000\n"
                "[Audio/Transport/Stream#2]\nEnabled = true\n");
  LogCapture log;
  RtpImp* rtp = RtpImp::Get();
  ASSERT_NE(rtp, nullptr);
  EXPECT_TRUE(log.Containing("InitData").empty());
  EXPECT_EQ(AddressOf("view_video"), "239.1.2.3:7000");
  EXPECT_EQ(AddressOf("record_video"), "239.1.2.3:6780");
  EXPECT_TRUE(rtp->GetAudioEnabled(tStream::kThird));
  unsigned char enabled = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_enabled_send(initiator_, "castrel_audio", &enabled), 0);
  EXPECT_EQ(enabled, 1);

  // A plain address derived from the camera's is stored in the wildcard form.
  ASSERT_TRUE(rtp->SetValues(tMedia::kMetadata, tStream::kFirst,
                             RtpImp::tValues("239.1.2.3", 7900, 0, 0, 0)));
  EXPECT_EQ(AddressOf("metadata"), "239.1.2.3:7900");
  EXPECT_EQ(Stored("Metadata/Transport/Stream#0")["MulticastAddress"], "239.x.x.x");
  // The module refuses what is no multicast address.
  EXPECT_FALSE(rtp->TestValues(RtpImp::tValues("10.0.0.1", 0, 0, 0, 0)));
  EXPECT_FALSE(rtp->SetValues(tMedia::kVideo, tStream::kFirst,
                              RtpImp::tValues("10.0.0.1", 0, 0, 0, 0)));
  EXPECT_EQ(AddressOf("record_video"), "239.1.2.3:6780");

  // A new address reaches all five.
  networking_->Announce("10.9.8.7");
  for (const char* id : kTargetIds)
    EXPECT_TRUE(WaitUntil([&] { return AddressOf(id).rfind("239.9.8.7:", 0) == 0; })) << id;
  networking_->Announce("10.1.2.3");
  EXPECT_TRUE(WaitUntil([&] { return AddressOf("audio").rfind("239.1.2.3:", 0) == 0; }));
}

// The RTSP proxy on the camera's own RTSP server (the same pipeline host).
class CameraRtspServerTest : public RtpImpRealTargetsTest {};

// A UDP port on the loopback that counts the datagrams arriving.
class UdpCounter {
 public:
  UdpCounter() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpCounter() { close(fd_); }
  unsigned short port() const { return port_; }
  int Count(int ms) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      char buffer[2048];
      if (recv(fd_, buffer, sizeof buffer, 0) > 0)
        ++n;
    }
    return n;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

TEST_F(CameraRtspServerTest, ProxySessionIsTakenOverAfterItsProcessIsKilled) {
  UdpCounter rtp;
  RtspProxyInterface proxy;
  std::string rtp_url = "rtp://127.0.0.1:" + std::to_string(rtp.port());
  int timeout = 0;
  LogCapture log;
  const std::string id = proxy.SetupStream("rtsp://localhost/stream2", rtp_url, "video", timeout);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(rtp_url.substr(rtp_url.rfind(':')), ":" + std::to_string(rtp.port())) << rtp_url;
  EXPECT_TRUE(proxy.PlayStream(id));
  EXPECT_GT(rtp.Count(1500), 5);
  EXPECT_TRUE(proxy.KeepAliveStream(id));
  // The clip has no encoder behind it, so any bit rate is out of range.
  EXPECT_FALSE(proxy.SetParameter("rtsp://127.0.0.1/stream2", "bits.per.second", "500000"));
  EXPECT_TRUE(proxy.StopStream(id));
  rtp.Count(500);
  EXPECT_EQ(rtp.Count(700), 0);

  // A first web service sets up and plays, and is killed.
  UdpCounter taken;
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ids[0]);
    RtspProxyInterface first;
    std::string url = "rtp://127.0.0.1:" + std::to_string(taken.port());
    int seconds = 0;
    const std::string first_id = first.SetupStream("rtsp://localhost/stream2", url, "video", seconds);
    if (!first.PlayStream(first_id))
      _exit(2);
    const std::string line = first_id + "\n";
    if (write(ids[1], line.data(), line.size()) < 0)
      _exit(1);
    pause();
    _exit(0);
  }
  close(ids[1]);
  std::string first_id;
  char c = 0;
  while (read(ids[0], &c, 1) == 1 && c != '\n')
    first_id += c;
  close(ids[0]);
  ASSERT_FALSE(first_id.empty());
  EXPECT_GT(taken.Count(1000), 5);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  RtspProxyInterface second;
  ASSERT_TRUE(second.RestoreOldSession(first_id, "rtsp://localhost/stream2", 60));
  EXPECT_TRUE(second.KeepAliveStream(first_id));
  EXPECT_TRUE(second.IsStreamAlive(first_id));
  EXPECT_TRUE(second.PlayStream(first_id));
  taken.Count(200);
  EXPECT_GT(taken.Count(1000), 5);
  EXPECT_TRUE(second.StopStream(first_id));
}

}  // namespace
}  // namespace tavik::vorlan
