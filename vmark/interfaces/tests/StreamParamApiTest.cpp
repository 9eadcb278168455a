// castrel_stream_config, audio_param and onvif_metadata_streamer between this
// process, the broker program, a target process and Python peers
// (python3-zmq). Runs inside scripts/isolate (the broker's fixed ipc
// endpoints).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrokerPeerTest.h"
#include "vmark/interfaces/audio_param_initiator.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/castrel_stream_config_initiator.h"
#include "vmark/interfaces/castrel_stream_config_target.h"
#include "vmark/interfaces/onvif_metadata_streamer_initiator.h"
#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace {

namespace fs = std::filesystem;

using vmark::test::Logged;
using vmark::test::TakeLoggedLines;
using vmark::test::WaitUntil;

constexpr int kWarning = VMARK_CORE_LOG_PRIORITY_WARNING;
constexpr int kError = VMARK_CORE_LOG_PRIORITY_ERR;

class StreamParamApiTest : public vmark::test::BrokerPeerTest {};

// ---------------------------------------------------------------- castrel_stream_config

struct SigningService {
  std::mutex mutex;
  std::vector<unsigned int> modes;  // Guarded by mutex.
  unsigned int current = 2;
};

vmark_core_status GetSigningMode(unsigned int* mode, void* context) {
  *mode = static_cast<SigningService*>(context)->current;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status SetSigningMode(unsigned int mode, void* context) {
  auto* service = static_cast<SigningService*>(context);
  std::lock_guard<std::mutex> lock(service->mutex);
  service->modes.push_back(mode);
  return VMARK_CORE_STATUS_NO_ERROR;
}

TEST_F(StreamParamApiTest, SigningModeCommandsGetTheExactAnswers) {
  SigningService service;
  const vmark_api_castrel_stream_config_target_methods methods = {&GetSigningMode,
                                                                  &SetSigningMode};
  const vmark_api_castrel_stream_config_target_methods without_get = {nullptr, &SetSigningMode};
  void* record = nullptr;
  void* view = nullptr;
  ASSERT_EQ(vmark_api_castrel_stream_config_register_callback_target(
                "record_video", vmark::test::VerboseLogCookie(), &record, &methods, &service,
                nullptr),
            0);
  ASSERT_EQ(vmark_api_castrel_stream_config_register_callback_target(
                "view_video", vmark::test::VerboseLogCookie(), &view, &without_get, &service,
                nullptr),
            0);
  ASSERT_TRUE(Registered("castrel_stream_config", "record_video"));
  ASSERT_TRUE(Registered("castrel_stream_config", "view_video"));
  RunPeer(R"PY(
init = initiator()
R = "castrel_stream_config/record_video"
V = "castrel_stream_config/view_video"
def r(name, *members, status=0):
    return text_of(obj(("response", name), *members, ("status", status)))
cases = [
    (R, '{"command":"Get_signing_mode"}', r("Get_signing_mode", ("signing_mode", 2))),
    (V, '{"command":"Get_signing_mode"}', r("Get_signing_mode", ("signing_mode", 0), status=8)),
    (R, '{"command":"Set_signing_mode","signing_mode":1.9}', r("Set_signing_mode")),
    (R, '{"command":"Set_signing_mode","signing_mode":-3}', r("Set_signing_mode")),
    (R, '{"command":"Set_signing_mode","signing_mode":7}', r("Set_signing_mode")),
    (R, '{"command":"Set_signing_mode"}', r("Set_signing_mode", status=4)),
    (R, '{"command":"Set_signing_mode","signing_mode":true}', r("Set_signing_mode", status=4)),
    (R, '{"command":"__get_target_version__","initiator_major":0,"initiator_minor":1}',
     r("__get_target_version__", ("target_major", 0), ("target_minor", 2))),
]
for address, command, wanted in cases:
    expect(call(init, address, command), wanted, command)
print("ok")
)PY");
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    // No range check here: the serving module refuses modes above 2.
    EXPECT_EQ(service.modes, (std::vector<unsigned int>{1, 0, 7}));
  }
  const auto lines = TakeLoggedLines();
  EXPECT_TRUE(Logged(lines, kWarning,
                     "Castrel_stream_config Target: castrel_stream_configget_signing_mode failed "
                     "callback function (8)"));
  EXPECT_TRUE(Logged(lines, kError,
                     "Castrel_stream_config Target (version 0:2) queried by Initiator (version "
                     "0:1)"));
  vmark_api_castrel_stream_config_unregister_target(view);
  vmark_api_castrel_stream_config_unregister_target(record);
}

TEST_F(StreamParamApiTest, SigningModeThroughEveryInitiatorPathAndAPollingTarget) {
  std::atomic<bool> stop{false};
  std::atomic<bool> registered{false};
  std::thread server([&] {
    void* handle = nullptr;
    ASSERT_EQ(vmark_api_castrel_stream_config_register_target("poll", nullptr, &handle, nullptr),
              0);
    registered = true;
    unsigned int stored = 0;
    int gets = 0;
    while (!stop) {
      char* address = nullptr;
      char* uuid = nullptr;
      unsigned int mode = 99;
      // Only the low eight bits of the wait count: 256 does not wait.
      if (vmark_api_castrel_stream_config_set_signing_mode_receive_command(handle, 256, &address,
                                                                           &uuid, &mode) == 0) {
        stored = mode;
        vmark_api_castrel_stream_config_set_signing_mode_send_response(
            handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR);
        std::free(address);
        std::free(uuid);
      }
      if (vmark_api_castrel_stream_config_get_signing_mode_receive_command(handle, 256, &address,
                                                                           &uuid) == 0) {
        vmark_api_castrel_stream_config_get_signing_mode_send_response(
            handle, address, uuid,
            gets++ < 4 ? VMARK_CORE_STATUS_NO_ERROR : VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE,
            stored);
        std::free(address);
        std::free(uuid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    vmark_api_castrel_stream_config_unregister_target(handle);
  });
  ASSERT_TRUE(WaitUntil([&] { return registered.load(); }));
  ASSERT_TRUE(Registered("castrel_stream_config", "poll"));

  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_castrel_stream_config_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  unsigned int mode = 0;
  EXPECT_EQ(vmark_api_castrel_stream_config_set_signing_mode_send(initiator, "poll", 2), 0);
  EXPECT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send(initiator, "poll", &mode), 0);
  EXPECT_EQ(mode, 2u);
  mode = 0;
  EXPECT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send_with_timeout(initiator, "poll",
                                                                              5000, &mode),
            0);
  EXPECT_EQ(mode, 2u);
  void* request = nullptr;
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_non_blocking_send(initiator, "poll",
                                                                              &request),
            0);
  mode = 0;
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_receive_with_timeout(
                initiator, "poll", 5000, request, &mode),
            0);
  EXPECT_EQ(mode, 2u);
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_non_blocking_send(initiator, "poll",
                                                                              &request),
            0);
  mode = 0;
  ASSERT_EQ(vmark_api_castrel_stream_config_get_signing_mode_receive(initiator, 1, "poll", request,
                                                                     &mode),
            0);
  EXPECT_EQ(mode, 2u);
  // Status 9 from the polling target: the caller's value stays.
  mode = 5;
  EXPECT_EQ(vmark_api_castrel_stream_config_get_signing_mode_send(initiator, "poll", &mode),
            VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE);
  EXPECT_EQ(mode, 5u);
  // A polling target never answers the version query.
  unsigned int major = 0;
  unsigned int minor = 0;
  EXPECT_EQ(vmark_api_castrel_stream_config___get_target_version___non_blocking_send(
                initiator, "poll", &request),
            0);
  EXPECT_EQ(vmark_api_castrel_stream_config___get_target_version___receive(initiator, 0, "poll",
                                                                           request, &major,
                                                                           &minor),
            VMARK_CORE_STATUS_IPC_FAILED);
  vmark_api_castrel_stream_config_free_uuid(request);
  stop = true;
  server.join();
  vmark_api_castrel_stream_config_initiator_deinit(initiator);
}

// ---------------------------------------------------------------- audio_param

// Every method records its name and arguments; gets answer value 40 + the
// method's place in the table.
struct AudioService {
  std::mutex mutex;
  std::vector<std::string> calls;  // Guarded by mutex.
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
};

AudioService& AudioOf(void* context) {
  return *static_cast<AudioService*>(context);
}

vmark_core_status Apply(void* context) {
  AudioOf(context).Add("apply");
  return VMARK_CORE_STATUS_NO_ERROR;
}

template <int kSlot>
vmark_core_status AudioGet(unsigned int strm_type, int set_type, int* value, void* context) {
  AudioOf(context).Add("get" + std::to_string(kSlot) + " " + std::to_string(strm_type) + " " +
                       std::to_string(set_type));
  *value = 40 + kSlot;
  return VMARK_CORE_STATUS_NO_ERROR;
}

template <int kSlot>
vmark_core_status AudioSet(unsigned int strm_type, int set_type, int value, void* context) {
  AudioOf(context).Add("set" + std::to_string(kSlot) + " " + std::to_string(strm_type) + " " +
                       std::to_string(set_type) + " " + std::to_string(value));
  return VMARK_CORE_STATUS_NO_ERROR;
}

// The methods structure in the order of the interface's method table.
const vmark_api_audio_param_target_methods kAudioMethods = {
    &Apply,        &AudioGet<2>,  &AudioSet<3>,  &AudioGet<4>, &AudioSet<5>,
    &AudioGet<6>,  &AudioSet<7>,  &AudioGet<8>,  &AudioSet<9>, &AudioGet<10>,
    &AudioSet<11>, &AudioGet<12>, &AudioSet<13>};

TEST_F(StreamParamApiTest, AudioParamCommandsFollowTheMethodTable) {
  AudioService service;
  void* handle = nullptr;
  ASSERT_EQ(vmark_api_audio_param_register_callback_target(
                "audio_param", vmark::test::VerboseLogCookie(), &handle, &kAudioMethods, &service,
                nullptr),
            0);
  ASSERT_TRUE(Registered("audio_param", "audio_param"));
  RunPeer(R"PY(
init = initiator()
A = "audio_param/audio_param"
def r(name, *members, status=0):
    return text_of(obj(("response", name), *members, ("status", status)))
# (command, value member or None, get?) in the order of the method table.
table = [
    ("Get_audio_type", "type"), ("Set_audio_type", "type"),
    ("Get_audio_rate", "rate"), ("Set_audio_rate", "rate"),
    ("Get_audio_volume", "volume"), ("Set_audio_volume", "volume"),
    ("Get_audio_playback_volume", "volume"), ("Set_audio_playback_volume", "volume"),
    ("Get_audio_source", "source"), ("Set_audio_source", "source"),
    ("Get_audio_frame_size", "size"), ("Set_audio_frame_size", "size"),
]
expect(call(init, A, '{"command":"Apply_static_audio_settings"}'),
       r("Apply_static_audio_settings"), "apply")
for slot, (command, member) in enumerate(table, start=2):
    if command.startswith("Get"):
        sent = '{"command":"%s","strm_type":5,"set_type":-2.9}' % command
        wanted = r(command, (member, 40 + slot))
    else:
        sent = '{"command":"%s","strm_type":5.7,"set_type":3,"%s":%d}' % (command, member, slot)
        wanted = r(command)
    expect(call(init, A, sent), wanted, sent)
    # Without "set_type" the method is not called.
    expect(call(init, A, '{"command":"%s","strm_type":5}' % command), r(command, status=4),
           command + " without set_type")
expect(call(init, A, '{"command":"Get_audio_rate","strm_type":-1,"set_type":"1"}'),
       r("Get_audio_rate", status=4), "set_type as text")
expect(call(init, A, '{"command":"get_audio_rate","strm_type":5,"set_type":1}', wait=False),
       None, "small first letter")
print("ok")
)PY");
  std::vector<std::string> expected = {"apply"};
  for (int slot = 2; slot <= 13; ++slot) {
    if (slot % 2 == 0)
      expected.push_back("get" + std::to_string(slot) + " 5 -2");
    else
      expected.push_back("set" + std::to_string(slot) + " 5 3 " + std::to_string(slot));
  }
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    EXPECT_EQ(service.calls, expected);
  }
  vmark_api_audio_param_unregister_target(handle);
}

class AudioImpl : public VmarkApiAudioParamTargetImplBase {
 public:
  AudioImpl() : VmarkApiAudioParamTargetImplBase(nullptr) {}
  vmark_core_status applyStaticAudioSettings() override { return Apply(&service); }
  vmark_core_status getAudioType(unsigned int s, int t, int* v) override {
    return AudioGet<2>(s, t, v, &service);
  }
  vmark_core_status setAudioType(unsigned int s, int t, int v) override {
    return AudioSet<3>(s, t, v, &service);
  }
  vmark_core_status getAudioRate(unsigned int s, int t, int* v) override {
    // strm_type picks a failure for the runner's exception mapping.
    if (s == 100)
      throw std::bad_alloc();
    if (s == 101)
      throw std::runtime_error("mixer gone");
    if (s == 102)
      throw 1;
    return AudioGet<4>(s, t, v, &service);
  }
  vmark_core_status setAudioRate(unsigned int s, int t, int v) override {
    return AudioSet<5>(s, t, v, &service);
  }
  vmark_core_status getAudioVolume(unsigned int s, int t, int* v) override {
    return AudioGet<6>(s, t, v, &service);
  }
  vmark_core_status setAudioVolume(unsigned int s, int t, int v) override {
    return AudioSet<7>(s, t, v, &service);
  }
  vmark_core_status getAudioPlaybackVolume(unsigned int s, int t, int* v) override {
    return AudioGet<8>(s, t, v, &service);
  }
  vmark_core_status setAudioPlaybackVolume(unsigned int s, int t, int v) override {
    return AudioSet<9>(s, t, v, &service);
  }
  vmark_core_status getAudioSource(unsigned int s, int t, int* v) override {
    return AudioGet<10>(s, t, v, &service);
  }
  vmark_core_status setAudioSource(unsigned int s, int t, int v) override {
    return AudioSet<11>(s, t, v, &service);
  }
  vmark_core_status getAudioFrameSize(unsigned int s, int t, int* v) override {
    return AudioGet<12>(s, t, v, &service);
  }
  vmark_core_status setAudioFrameSize(unsigned int s, int t, int v) override {
    return AudioSet<13>(s, t, v, &service);
  }
  AudioService service;
};

TEST_F(StreamParamApiTest, AudioParamRunnerServesBlockingAndAsynchronousCalls) {
  auto impl = std::make_shared<AudioImpl>();
  VmarkApiAudioParamTargetRun runner("audio_param", vmark::test::VerboseLogCookie(), impl);
  ASSERT_TRUE(Registered("audio_param", "audio_param"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_audio_param_initiator_init(vmark::test::VerboseLogCookie(), &initiator, 0,
                                                 nullptr),
            0);
  const char* A = "audio_param";
  int value = 0;
  EXPECT_EQ(vmark_api_audio_param_apply_static_audio_settings_send(initiator, A), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_type_send(initiator, A, 5, 1, &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(vmark_api_audio_param_set_audio_type_send(initiator, A, 5, 3, 0x4c363150), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_rate_send(initiator, A, 5, 2, &value), 0);
  EXPECT_EQ(value, 44);
  EXPECT_EQ(vmark_api_audio_param_set_audio_rate_send(initiator, A, 5, 1, 16000), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_volume_send(initiator, A, 5, 1, &value), 0);
  EXPECT_EQ(value, 46);
  EXPECT_EQ(vmark_api_audio_param_set_audio_volume_send(initiator, A, 5, 3, 80), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_playback_volume_send(initiator, A, 5, 1, &value), 0);
  EXPECT_EQ(value, 48);
  EXPECT_EQ(vmark_api_audio_param_set_audio_playback_volume_send(initiator, A, 5, 1, 70), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_source_send(initiator, A, 5, 1, &value), 0);
  EXPECT_EQ(value, 50);
  EXPECT_EQ(vmark_api_audio_param_set_audio_source_send(initiator, A, 5, 1, 1), 0);
  EXPECT_EQ(vmark_api_audio_param_get_audio_frame_size_send(initiator, A, 5, 1, &value), 0);
  EXPECT_EQ(value, 52);
  EXPECT_EQ(vmark_api_audio_param_set_audio_frame_size_send(initiator, A, 5, 1, 1280), 0);
  {
    std::lock_guard<std::mutex> lock(impl->service.mutex);
    EXPECT_EQ(impl->service.calls,
              (std::vector<std::string>{"apply", "get2 5 1", "set3 5 3 1278619984", "get4 5 2",
                                        "set5 5 1 16000", "get6 5 1", "set7 5 3 80", "get8 5 1",
                                        "set9 5 1 70", "get10 5 1", "set11 5 1 1", "get12 5 1",
                                        "set13 5 1 1280"}));
  }

  const struct {
    unsigned int strm_type;
    vmark_core_status status;
    int priority;
    const char* line;
  } kFailures[] = {
      {100, VMARK_CORE_STATUS_ALLOC_FAILED, VMARK_CORE_LOG_PRIORITY_CRIT,
       "cbGetAudioRate: bad_alloc, std::bad_alloc."},
      {101, VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, kError,
       "cbGetAudioRate: exception caught, mixer gone."},
      {102, VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, kError,
       "Unknown exception caught in api method handler."},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.strm_type);
    TakeLoggedLines();
    value = 7;
    EXPECT_EQ(vmark_api_audio_param_get_audio_rate_send(initiator, A, c.strm_type, 1, &value),
              c.status);
    EXPECT_EQ(value, 7);  // a failed call leaves the caller's value
    const auto lines = TakeLoggedLines();
    EXPECT_TRUE(Logged(lines, c.priority, c.line));
    EXPECT_TRUE(Logged(lines, kWarning,
                       "Audio_param Target: audio_paramget_audio_rate failed callback function (" +
                           std::to_string(c.status) + ")"));
  }
  vmark_api_audio_param_initiator_deinit(initiator);
}

// ---------------------------------------------------------------- onvif_metadata_streamer

// Texts the metadata interface must carry unchanged.
std::vector<std::string> MetadataTexts() {
  std::string large = "<tt:MetadataStream>";
  while (large.size() < 300 * 1024)
    large += "<wsnt:NotificationMessage><wsnt:Message><tt:Message UtcTime=\"2026-01-01T00:00:00Z\">"
             "<tt:Data><tt:SimpleItem Name=\"State\" Value=\"true\"/></tt:Data></tt:Message>"
             "</wsnt:Message></wsnt:NotificationMessage>\n";
  large += "</tt:MetadataStream>";
  return {
      "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"x\">tns1:VideoSource/MotionAlarm"
      "</wsnt:Topic></wsnt:NotificationMessage>",
      "quotes \" and backslashes \\ \\\\ and a slash /",
      "line one\nline two\r\n\tindented\ttab",
      "UTF-8: \xc3\x9c" "berwachung \xe2\x80\x93 \xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9",
      "",
      "full: the plug-in's queue has no room",
      large,
  };
}

void WriteTexts(const fs::path& directory, const std::vector<std::string>& texts) {
  fs::create_directories(directory);
  for (std::size_t i = 0; i < texts.size(); ++i)
    std::ofstream(directory / (std::to_string(i) + ".xml"), std::ios::binary) << texts[i];
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StreamParamApiTest, MetadataArrivesUnchangedAtATargetOfAnotherProcess) {
  const fs::path received = fs::path("/tmp") / ("metadata-" + std::to_string(::getpid()));
  fs::create_directories(received);
  pid_t peer = -1;
  std::string directory = received.string();
  char* argv[] = {const_cast<char*>(VMARK_METADATA_PEER), directory.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&peer, VMARK_METADATA_PEER, nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(Registered("onvif_metadata_streamer", "onvif_metadata_streamer"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_onvif_metadata_streamer_initiator_init(vmark::test::VerboseLogCookie(),
                                                             &initiator, 0, nullptr),
            0);
  const auto texts = MetadataTexts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const vmark_core_status expected = texts[i].rfind("full", 0) == 0
                                           ? VMARK_CORE_STATUS_IPC_FAILED
                                           : VMARK_CORE_STATUS_NO_ERROR;
    EXPECT_EQ(vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send(
                  initiator, "onvif_metadata_streamer", texts[i].c_str()),
              expected);
    EXPECT_TRUE(ReadFile(received / (std::to_string(i) + ".xml")) == texts[i]);
  }
  TakeLoggedLines();
  EXPECT_EQ(vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send(
                initiator, "onvif_metadata_streamer", nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_TRUE(Logged(TakeLoggedLines(), kWarning,
                     "Initiator: onvif_metadata_streamer_send_onvif_metadata_xml_utility_send "
                     "called with null input pointer metadata"));
  EXPECT_FALSE(fs::exists(received / (std::to_string(texts.size()) + ".xml")));
  vmark_api_onvif_metadata_streamer_initiator_deinit(initiator);
  ::kill(peer, SIGKILL);
  ::waitpid(peer, nullptr, 0);
  fs::remove_all(received);
}

TEST_F(StreamParamApiTest, MetadataReachesAnOutsidePeerByteForByte) {
  const fs::path sent = fs::path("/tmp") / ("metadata-sent-" + std::to_string(::getpid()));
  const auto texts = MetadataTexts();
  WriteTexts(sent, texts);
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + R"PY(
import os
directory = sys.argv[1]
count = int(sys.argv[2])
t = target("onvif_metadata_streamer/py")
for i in range(count):
    frames = t.recv_multipart()
    command = json.loads(frames[5])
    expect(list(command), ["command", "metadata"], "members")
    expect(command["command"], "Send_onvif_metadata_xml", "command")
    wanted = open(os.path.join(directory, "%d.xml" % i), "rb").read()
    expect(command["metadata"].encode("utf-8"), wanted, "metadata %d" % i)
    status = 4 if wanted.startswith(b"full") else 0
    answer = '{"response":"Send_onvif_metadata_xml","status":%d}' % status
    t.send_multipart([b"", b"RSP", frames[2], b"", frames[4], answer.encode()])
print("ok")
)PY",
                               {sent.string(), std::to_string(texts.size())});
  ASSERT_TRUE(Registered("onvif_metadata_streamer", "py"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_onvif_metadata_streamer_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send(initiator, "py",
                                                                            texts[i].c_str()),
              texts[i].rfind("full", 0) == 0 ? VMARK_CORE_STATUS_IPC_FAILED
                                             : VMARK_CORE_STATUS_NO_ERROR);
  }
  std::string output;
  EXPECT_EQ(peer.Wait(&output), 0) << output;
  EXPECT_EQ(output, "ok\n");
  vmark_api_onvif_metadata_streamer_initiator_deinit(initiator);
  fs::remove_all(sent);
}

TEST_F(StreamParamApiTest, MetadataPollingTargetHandsOutACopy) {
  std::atomic<bool> stop{false};
  std::atomic<bool> registered{false};
  std::mutex mutex;
  std::vector<std::string> seen;  // Guarded by mutex.
  std::thread server([&] {
    void* handle = nullptr;
    ASSERT_EQ(vmark_api_onvif_metadata_streamer_register_target("poll", nullptr, &handle, nullptr),
              0);
    registered = true;
    while (!stop) {
      char* address = nullptr;
      char* uuid = nullptr;
      const char* metadata = nullptr;
      if (vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_receive_command(
              handle, 0, &address, &uuid, &metadata) == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          seen.emplace_back(metadata);
        }
        vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send_response(
            handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR);
        std::free(const_cast<char*>(metadata));
        std::free(address);
        std::free(uuid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    vmark_api_onvif_metadata_streamer_unregister_target(handle);
  });
  ASSERT_TRUE(WaitUntil([&] { return registered.load(); }));
  ASSERT_TRUE(Registered("onvif_metadata_streamer", "poll"));
  RunPeer(R"PY(
init = initiator()
A = "onvif_metadata_streamer/poll"
wanted = text_of(obj(("response", "Send_onvif_metadata_xml"), ("status", 0)))
expect(call(init, A, '{"command":"Send_onvif_metadata_xml","metadata":"<a/>"}'), wanted, "text")
expect(call(init, A, '{"command":"Send_onvif_metadata_xml"}'), wanted, "missing")
print("ok")
)PY");
  stop = true;
  server.join();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"<a/>", ""}));
}

}  // namespace
