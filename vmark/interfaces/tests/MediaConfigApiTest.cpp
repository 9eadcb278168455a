// rtsp_server_config and rtp_stream_config between this process, the broker
// program and Python peers (python3-zmq) that speak the wire themselves. Runs
// inside scripts/isolate (the broker's fixed ipc endpoints).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BrokerPeerTest.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/rtp_stream_config_initiator.h"
#include "vmark/interfaces/rtp_stream_config_target.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"
#include "vmark/interfaces/rtsp_server_config_target.h"

namespace {

using vmark::test::Logged;
using vmark::test::TakeLoggedLines;
using vmark::test::WaitUntil;

constexpr int kWarning = VMARK_CORE_LOG_PRIORITY_WARNING;
constexpr int kError = VMARK_CORE_LOG_PRIORITY_ERR;

char* Dup(const char* text) {
  return strdup(text);
}

char** List(const std::vector<const char*>& names) {
  char** list = vmark_core_alloc_string_array(static_cast<unsigned int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    list[i] = Dup(names[i]);
  return list;
}

using vmark::test::Names;

// The behaviour of a callback-form rtsp_server_config target, chosen per
// registration, and what its methods were given.
struct RtspService {
  enum class Streams { kNames, kOnlyEnd, kNone, kNotText };
  Streams streams = Streams::kNames;
  bool failing_config = false;  // get_server_config leaves 1, 2, 3 and answers 9

  std::mutex mutex;
  std::vector<std::array<unsigned int, 3>> configs;  // Guarded by mutex.
  std::vector<int> resources;                        // Guarded by mutex.
};

RtspService& ServiceOf(void* context) {
  return *static_cast<RtspService*>(context);
}

vmark_core_status GetServerConfig(unsigned int* port, unsigned int* tunnel, unsigned int* timeout,
                                  void* context) {
  if (ServiceOf(context).failing_config) {
    *port = 1;
    *tunnel = 2;
    *timeout = 3;
    return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
  }
  *port = 554;
  *tunnel = 8080;
  *timeout = 60;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status SetServerConfig(unsigned int port, unsigned int tunnel, unsigned int timeout,
                                  void* context) {
  std::lock_guard<std::mutex> lock(ServiceOf(context).mutex);
  ServiceOf(context).configs.push_back({port, tunnel, timeout});
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status GetLiveVideoStreams(char*** names, void* context) {
  switch (ServiceOf(context).streams) {
    case RtspService::Streams::kNames:
      *names = List({"record_video", "view_video"});
      break;
    case RtspService::Streams::kOnlyEnd:
      *names = List({});
      break;
    case RtspService::Streams::kNone:
      break;
    case RtspService::Streams::kNotText:
      *names = List({"record_video", "\xff\xfe"});
      break;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

// The name tells what to answer: "null9" no text and 9, "empty" "", "latin1"
// a text that is no UTF-8; any other stream gets a name made of the inputs.
vmark_core_status GetUriPresentationName(const char* stream, unsigned char audio,
                                         unsigned char metadata, unsigned char multicast,
                                         char** name, void*) {
  const std::string wanted = stream;
  if (wanted == "null9")
    return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;
  if (wanted == "empty")
    *name = Dup("");
  else if (wanted == "latin1")
    *name = Dup("caf\xe9");
  else
    *name = Dup((wanted + "/" + std::to_string(audio) + std::to_string(metadata) +
                 std::to_string(multicast))
                    .c_str());
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status GetAvailableResource(int* leftover, void*) {
  *leftover = 250;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status SetAvailableResource(int leftover, void* context) {
  std::lock_guard<std::mutex> lock(ServiceOf(context).mutex);
  ServiceOf(context).resources.push_back(leftover);
  return VMARK_CORE_STATUS_NO_ERROR;
}

const vmark_api_rtsp_server_config_target_methods kRtspMethods = {
    &GetServerConfig,        &SetServerConfig,      &GetLiveVideoStreams,
    &GetUriPresentationName, &GetAvailableResource, &SetAvailableResource};

// A registered rtsp_server_config target, unregistered on destruction.
class RtspTarget {
 public:
  RtspTarget(const char* identifier, const vmark_api_rtsp_server_config_target_methods* methods,
             RtspService* service) {
    if (vmark_api_rtsp_server_config_register_callback_target(
            identifier, vmark::test::VerboseLogCookie(), &handle_, methods, service, nullptr) !=
        VMARK_CORE_STATUS_NO_ERROR)
      throw std::runtime_error("rtsp_server_config target refused");
  }
  ~RtspTarget() { vmark_api_rtsp_server_config_unregister_target(handle_); }
  RtspTarget(const RtspTarget&) = delete;
  RtspTarget& operator=(const RtspTarget&) = delete;

 private:
  void* handle_ = nullptr;
};

// The same service through the implementation base and the runner.
class RtspImpl : public VmarkApiRtspServerConfigTargetImplBase {
 public:
  RtspImpl() : VmarkApiRtspServerConfigTargetImplBase(nullptr) {}
  vmark_core_status getServerConfig(unsigned int* a, unsigned int* b, unsigned int* c) override {
    return GetServerConfig(a, b, c, &service);
  }
  vmark_core_status setServerConfig(unsigned int a, unsigned int b, unsigned int c) override {
    return SetServerConfig(a, b, c, &service);
  }
  vmark_core_status getLiveVideoStreams(char*** names) override {
    return GetLiveVideoStreams(names, &service);
  }
  vmark_core_status getUriPresentationName(const char* s, unsigned char a, unsigned char m,
                                           unsigned char c, char** name) override {
    if (std::string(s) == "throw")
      throw std::runtime_error("no stream");
    if (std::string(s) == "alloc")
      throw std::bad_alloc();
    if (std::string(s) == "other")
      throw 5;
    return GetUriPresentationName(s, a, m, c, name, &service);
  }
  vmark_core_status getAvailableResource(int* leftover) override {
    return GetAvailableResource(leftover, &service);
  }
  vmark_core_status setAvailableResource(int leftover) override {
    return SetAvailableResource(leftover, &service);
  }
  RtspService service;
};

class MediaConfigApiTest : public vmark::test::BrokerPeerTest {
 protected:
  void TearDown() override {
    for (void* cookie : rtsp_initiators_)
      vmark_api_rtsp_server_config_initiator_deinit(cookie);
    for (void* cookie : rtp_initiators_)
      vmark_api_rtp_stream_config_initiator_deinit(cookie);
  }

  void* RtspInitiator() {
    void* cookie = nullptr;
    EXPECT_EQ(vmark_api_rtsp_server_config_initiator_init(vmark::test::VerboseLogCookie(), &cookie,
                                                          0, nullptr),
              VMARK_CORE_STATUS_NO_ERROR);
    rtsp_initiators_.push_back(cookie);
    return cookie;
  }
  void* RtpInitiator() {
    void* cookie = nullptr;
    EXPECT_EQ(vmark_api_rtp_stream_config_initiator_init(vmark::test::VerboseLogCookie(), &cookie,
                                                         0, nullptr),
              VMARK_CORE_STATUS_NO_ERROR);
    rtp_initiators_.push_back(cookie);
    return cookie;
  }

  std::vector<void*> rtsp_initiators_;
  std::vector<void*> rtp_initiators_;
};

// ---------------------------------------------------------------- rtsp_server_config

TEST_F(MediaConfigApiTest, RtspCommandsOfAnOutsidePeerGetTheExactAnswers) {
  RtspService normal;
  RtspService only_end;
  only_end.streams = RtspService::Streams::kOnlyEnd;
  RtspService failing;
  failing.streams = RtspService::Streams::kNone;
  failing.failing_config = true;
  RtspService not_text;
  not_text.streams = RtspService::Streams::kNotText;
  vmark_api_rtsp_server_config_target_methods without_resource = kRtspMethods;
  without_resource.get_available_resource = nullptr;
  RtspTarget normal_target("rtsp_server_config", &kRtspMethods, &normal);
  RtspTarget only_end_target("only_end", &kRtspMethods, &only_end);
  RtspTarget failing_target("failing", &without_resource, &failing);
  RtspTarget not_text_target("not_text", &kRtspMethods, &not_text);
  for (const char* id : {"rtsp_server_config", "only_end", "failing", "not_text"})
    ASSERT_TRUE(Registered("rtsp_server_config", id)) << id;

  RunPeer(R"PY(
init = initiator()
A = "rtsp_server_config/rtsp_server_config"
def r(name, *members, status=0):
    return text_of(obj(("response", name), *members, ("status", status)))
cases = [
    (A, '{"command":"Get_server_config"}',
     r("Get_server_config", ("config_portnum", 554), ("config_http_tunnel_portnum", 8080),
       ("config_session_timeout_secs", 60))),
    # Numbers travel whatever the status.
    ("rtsp_server_config/failing", '{"command":"Get_server_config"}',
     r("Get_server_config", ("config_portnum", 1), ("config_http_tunnel_portnum", 2),
       ("config_session_timeout_secs", 3), status=9)),
    (A, '{"command":"Set_server_config","config_portnum":"554","config_http_tunnel_portnum":1,'
        '"config_session_timeout_secs":2}', r("Set_server_config", status=4)),
    (A, '{"command":"Set_server_config","config_portnum":554,"config_http_tunnel_portnum":1}',
     r("Set_server_config", status=4)),
    (A, '{"command":"Set_server_config","config_portnum":-5,"config_http_tunnel_portnum":554.9,'
        '"config_session_timeout_secs":1e12}', r("Set_server_config")),
    (A, '{"command":"set_server_config","config_portnum":1,"config_http_tunnel_portnum":1,'
        '"config_session_timeout_secs":1}', None),
    (A, '{"command":"Get_Server_config"}', None),
    (A, '{"command":"Get_live_video_streams"}',
     r("Get_live_video_streams", ("stream_names", ["record_video", "view_video"]))),
    ("rtsp_server_config/only_end", '{"command":"Get_live_video_streams"}',
     r("Get_live_video_streams", ("stream_names", []))),
    ("rtsp_server_config/failing", '{"command":"Get_live_video_streams"}',
     r("Get_live_video_streams", status=2)),
    ("rtsp_server_config/not_text", '{"command":"Get_live_video_streams"}',
     r("Get_live_video_streams", status=1)),
    (A, '{"command":"Get_uri_presentation_name","video_stream":"view_video","audio_stream":true,'
        '"metadata_stream":false,"is_multicast":true}',
     r("Get_uri_presentation_name", ("presentation_name", "view_video/101"))),
    (A, '{"command":"Get_uri_presentation_name","video_stream":"null9","audio_stream":true,'
        '"metadata_stream":false,"is_multicast":true}', r("Get_uri_presentation_name", status=1)),
    (A, '{"command":"Get_uri_presentation_name","video_stream":"empty","audio_stream":false,'
        '"metadata_stream":false,"is_multicast":false}',
     r("Get_uri_presentation_name", ("presentation_name", ""))),
    (A, '{"command":"Get_uri_presentation_name","video_stream":"latin1","audio_stream":false,'
        '"metadata_stream":false,"is_multicast":false}', r("Get_uri_presentation_name", status=1)),
    (A, '{"command":"Get_uri_presentation_name","video_stream":"view_video","audio_stream":1,'
        '"metadata_stream":false,"is_multicast":false}', r("Get_uri_presentation_name", status=4)),
    (A, '{"command":"Get_available_resource"}',
     r("Get_available_resource", ("resource_leftover", 250))),
    ("rtsp_server_config/failing", '{"command":"Get_available_resource"}',
     r("Get_available_resource", ("resource_leftover", 0), status=8)),
    (A, '{"command":"Set_available_resource","resource_leftover":-1.7}',
     r("Set_available_resource")),
    (A, '{"command":"Set_available_resource","resource_leftover":3e9}',
     r("Set_available_resource")),
    (A, '{"command":"__get_target_version__","initiator_major":0,"initiator_minor":2}',
     r("__get_target_version__", ("target_major", 0), ("target_minor", 3))),
    (A, '{"command":"__get_target_version__","initiator_major":0}',
     r("__get_target_version__", status=4)),
]
for address, command, wanted in cases:
    expect(call(init, address, command, wait=wanted is not None), wanted, command)
print("ok")
)PY");

  std::lock_guard<std::mutex> lock(normal.mutex);
  EXPECT_EQ(normal.configs, (std::vector<std::array<unsigned int, 3>>{{0, 554, 4294967295u}}));
  EXPECT_EQ(normal.resources, (std::vector<int>{-1, 2147483647}));
  const auto lines = TakeLoggedLines();
  const struct {
    int priority;
    const char* text;
  } kLines[] = {
      {kWarning, "Target: rtsp_server_configget_uri_presentation_name called with null input "
                 "pointer presentation_name"},
      {kWarning, "Rtsp_server_config Target: rtsp_server_configget_uri_presentation_name failed "
                 "callback function (1)"},
      {kWarning, "Rtsp_server_config Target: rtsp_server_configget_live_video_streams failed "
                 "callback function (2)"},
      {kWarning, "Rtsp_server_config Target: rtsp_server_configget_available_resource failed "
                 "callback function (8)"},
      {kWarning, "Target: rtsp_server_configget_uri_presentation_name called with invalid UTF-8 "
                 "in presentation_name"},
      {kError, "Rtsp_server_config Target (version 0:3) queried by Initiator (version 0:2)"},
  };
  for (const auto& line : kLines)
    EXPECT_TRUE(Logged(lines, line.priority, line.text)) << line.text;
}

TEST_F(MediaConfigApiTest, RtspPollingTargetReadsLenientlyAndAnswersStatusFirst) {
  std::atomic<bool> stop{false};
  std::atomic<bool> registered{false};
  std::mutex mutex;
  std::vector<std::string> seen;  // Guarded by mutex.
  std::thread server([&] {
    void* handle = nullptr;
    ASSERT_EQ(vmark_api_rtsp_server_config_register_target("poll", vmark::test::VerboseLogCookie(),
                                                           &handle, nullptr),
              0);
    registered = true;
    int config_calls = 0;
    while (!stop) {
      char* address = nullptr;
      char* uuid = nullptr;
      unsigned int port = 7;
      unsigned int tunnel = 7;
      unsigned int timeout = 7;
      if (vmark_api_rtsp_server_config_set_server_config_receive_command(
              handle, 0x100, &address, &uuid, &port, &tunnel, &timeout) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back("set " + std::to_string(port) + " " + std::to_string(tunnel) + " " +
                       std::to_string(timeout));
        vmark_api_rtsp_server_config_set_server_config_send_response(handle, address, uuid,
                                                                     VMARK_CORE_STATUS_NO_ERROR);
        std::free(address);
        std::free(uuid);
      }
      if (vmark_api_rtsp_server_config_get_server_config_receive_command(handle, 0, &address,
                                                                        &uuid) == 0) {
        vmark_api_rtsp_server_config_get_server_config_send_response(
            handle, address, uuid, config_calls++ == 0 ? VMARK_CORE_STATUS_NO_ERROR
                                                       : VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE,
            1, 2, 3);
        std::free(address);
        std::free(uuid);
      }
      const char* stream = nullptr;
      unsigned char audio = 9;
      unsigned char metadata = 9;
      unsigned char multicast = 9;
      if (vmark_api_rtsp_server_config_get_uri_presentation_name_receive_command(
              handle, 0, &address, &uuid, &stream, &audio, &metadata, &multicast) == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back("uri '" + std::string(stream) + "' " + std::to_string(audio) +
                         std::to_string(metadata) + std::to_string(multicast));
        }
        // With status 0 a name is needed: refused without sending, then answered.
        EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send_response(
                      handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR, nullptr),
                  VMARK_CORE_STATUS_INVALID_PARAMS);
        vmark_api_rtsp_server_config_get_uri_presentation_name_send_response(
            handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR, "live");
        std::free(const_cast<char*>(stream));
        std::free(address);
        std::free(uuid);
      }
      if (vmark_api_rtsp_server_config_get_live_video_streams_receive_command(handle, 0, &address,
                                                                             &uuid) == 0) {
        EXPECT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_send_response(
                      handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR, nullptr),
                  VMARK_CORE_STATUS_INVALID_PARAMS);
        vmark::lib::cScopedPointerList<char> names(List({"a"}));
        vmark_api_rtsp_server_config_get_live_video_streams_send_response(
            handle, address, uuid, VMARK_CORE_STATUS_NO_ERROR, names.get());
        std::free(address);
        std::free(uuid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Another thread than the registering one gets 3.
    std::thread([&] {
      char* address = nullptr;
      char* uuid = nullptr;
      EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_receive_command(handle, 0, &address,
                                                                              &uuid),
                VMARK_CORE_STATUS_MULTI_THREAD_ACCESS);
    }).join();
    vmark_api_rtsp_server_config_unregister_target(handle);
  });
  ASSERT_TRUE(WaitUntil([&] { return registered.load(); }));
  ASSERT_TRUE(Registered("rtsp_server_config", "poll"));

  RunPeer(R"PY(
init = initiator()
A = "rtsp_server_config/poll"
cases = [
    ('{"command":"Set_server_config","config_portnum":"554","config_http_tunnel_portnum":-3}',
     text_of(obj(("response", "Set_server_config"), ("status", 0)))),
    ('{"command":"Get_server_config"}',
     text_of(obj(("response", "Get_server_config"), ("status", 0), ("config_portnum", 1),
                 ("config_http_tunnel_portnum", 2), ("config_session_timeout_secs", 3)))),
    ('{"command":"Get_server_config"}',
     text_of(obj(("response", "Get_server_config"), ("status", 9)))),
    ('{"command":"Get_uri_presentation_name","audio_stream":"yes","is_multicast":true}',
     text_of(obj(("response", "Get_uri_presentation_name"), ("status", 0),
                 ("presentation_name", "live")))),
    ('{"command":"Get_live_video_streams"}',
     text_of(obj(("response", "Get_live_video_streams"), ("status", 0), ("stream_names", ["a"])))),
    ('{"command":"__get_target_version__","initiator_major":0,"initiator_minor":3}', None),
]
for command, wanted in cases:
    expect(call(init, A, command, wait=wanted is not None), wanted, command)
print("ok")
)PY");
  stop = true;
  server.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"set 0 0 0", "uri '' 001"}));
  }
  const auto lines = TakeLoggedLines();
  EXPECT_TRUE(Logged(lines, kWarning,
                     "Initiator: rtsp_server_config_get_uri_presentation_name_send_response called "
                     "with null input pointer presentation_name"));
  EXPECT_TRUE(Logged(lines, kWarning,
                     "Initiator:rtsp_server_config_get_live_video_streams_send_response called with "
                     "null input pointer stream_names"));
}

// The peer serves "rtsp_server_config/py" with hand-written answers, one list
// per command in the order the test calls, and checks the command texts.
constexpr char kRtspPeerTarget[] = R"PY(
t = target("rtsp_server_config/py")
def a(name, *members, status=0):
    return json.dumps(dict([("response", name), ("status", status)] + list(members)))
answers = {
    "Get_server_config": [
        a("Get_server_config", ("config_portnum", -1), ("config_http_tunnel_portnum", 8080.9),
          ("config_session_timeout_secs", 5000000000)),
        a("Get_server_config", ("config_http_tunnel_portnum", 1),
          ("config_session_timeout_secs", 2)),
        a("Get_server_config", ("config_portnum", "554"), ("config_http_tunnel_portnum", 1),
          ("config_session_timeout_secs", 2)),
    ],
    "Get_uri_presentation_name": [
        a("Get_uri_presentation_name"),
        a("Get_uri_presentation_name", ("presentation_name", "late"), status=9),
        a("Get_uri_presentation_name", ("presentation_name", "late"), status=9),
    ],
    "Get_live_video_streams": [
        a("Get_live_video_streams", ("stream_names", ["view_video", "record_video"])),
        a("Get_live_video_streams", ("stream_names", [])),
        a("Get_live_video_streams", ("stream_names", [1])),
        a("Get_live_video_streams", ("stream_names", [])),
    ],
    "Get_available_resource": [
        a("Get_available_resource", ("resource_leftover", -2.7)),
        a("Get_available_resource", ("resource_leftover", 3000000000)),
        a("Get_available_resource"),
    ],
    "__get_target_version__": [
        a("__get_target_version__", ("target_major", 0), ("target_minor", 4)),
    ],
}
commands = {
    "Get_uri_presentation_name": text_of(obj(
        ("command", "Get_uri_presentation_name"), ("video_stream", "view_video"),
        ("audio_stream", True), ("metadata_stream", False), ("is_multicast", True))),
    "__get_target_version__": text_of(obj(
        ("command", "__get_target_version__"), ("initiator_major", 0), ("initiator_minor", 3))),
}
while any(answers.values()):
    frames = t.recv_multipart()
    command = json.loads(frames[5])
    name = command["command"]
    if name in commands:
        expect(frames[5].decode(), commands[name], name + " text")
    if not answers.get(name):
        fail("unexpected command " + frames[5].decode())
    t.send_multipart([b"", b"RSP", frames[2], b"", frames[4], answers[name].pop(0).encode()])
print("ok")
)PY";

struct AsyncSeen {
  std::mutex mutex;
  std::vector<std::string> calls;  // Guarded by mutex.
};

void UriAnswered(char* id, vmark_core_status status, char* name, void* context) {
  auto* seen = static_cast<AsyncSeen*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->calls.push_back(std::string(id) + " " + std::to_string(status) + " " +
                        (name == nullptr ? "NULL" : name));
  std::free(name);
}

void ResourceAnswered(char*, vmark_core_status status, int leftover, void* context) {
  auto* seen = static_cast<AsyncSeen*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->calls.push_back("resource " + std::to_string(status) + " " + std::to_string(leftover));
}

void StreamsAnswered(char*, vmark_core_status status, char** names, void* context) {
  auto* seen = static_cast<AsyncSeen*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->calls.push_back("streams " + std::to_string(status) + " " +
                        std::to_string(Names(names).size()));
}

TEST_F(MediaConfigApiTest, RtspInitiatorReadsHandWrittenAnswers) {
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + kRtspPeerTarget, {});
  ASSERT_TRUE(Registered("rtsp_server_config", "py"));
  void* initiator = RtspInitiator();

  unsigned int port = 77;
  unsigned int tunnel = 77;
  unsigned int timeout = 77;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_server_config_send(initiator, "py", &port, &tunnel,
                                                                &timeout),
            0);
  EXPECT_EQ(std::tie(port, tunnel, timeout), std::make_tuple(0u, 8080u, 4294967295u));
  port = 77;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_server_config_send_with_timeout(
                initiator, "py", 5000, &port, &tunnel, &timeout),
            0);
  EXPECT_EQ(std::tie(port, tunnel, timeout), std::make_tuple(0u, 1u, 2u));  // missing member
  port = 77;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_server_config_send(initiator, "py", &port, &tunnel,
                                                                &timeout),
            0);
  EXPECT_EQ(port, 0u);  // another kind reads as 0 here

  char* name = nullptr;
  // A NULL stream is refused before anything is sent.
  EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send(initiator, "py", nullptr,
                                                                        0, 0, 0, &name),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send(
                initiator, "py", "caf\xe9", 0, 0, 0, &name),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  ASSERT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send(initiator, "py",
                                                                        "view_video", 2, 0, 1,
                                                                        &name),
            0);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "");
  std::free(name);
  name = nullptr;
  void* request = nullptr;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_non_blocking_send(
                initiator, "py", &request, "view_video", 2, 0, 1),
            0);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_receive_with_timeout(
                initiator, "py", 5000, request, &name),
            VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE);
  EXPECT_EQ(name, nullptr);
  vmark_api_rtsp_server_config_free_uuid(request);  // the one-argument form

  char** streams = nullptr;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_send(initiator, "py", &streams), 0);
  EXPECT_EQ(Names(streams), (std::vector<std::string>{"view_video", "record_video"}));
  // A list already in the place is left alone; the answer is consumed.
  char** kept = streams;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_non_blocking_send(initiator, "py",
                                                                                 &request),
            0);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_receive(initiator, 1, "py",
                                                                        request, &streams),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(streams, kept);
  vmark_api_rtsp_server_config_free_uuid(request);
  vmark_core_free_string_array(streams);
  streams = nullptr;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_send(initiator, "py", &streams),
            VMARK_CORE_STATUS_IPC_FAILED);  // [1]
  EXPECT_EQ(streams, nullptr);

  int leftover = 0;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_available_resource_send(initiator, "py", &leftover),
            0);
  EXPECT_EQ(leftover, -2);
  ASSERT_EQ(vmark_api_rtsp_server_config_get_available_resource_send(initiator, "py", &leftover),
            0);
  EXPECT_EQ(leftover, 2147483647);

  unsigned int major = 9;
  unsigned int minor = 9;
  ASSERT_EQ(vmark_api_rtsp_server_config___get_target_version___send(initiator, "py", &major,
                                                                     &minor),
            0);
  EXPECT_EQ(std::tie(major, minor), std::make_tuple(0u, 4u));

  // Asynchronous calls on an initiator of their own.
  void* async = RtspInitiator();
  AsyncSeen seen;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send_async(
                async, "py", "view_video", 2, 0, 1, &UriAnswered, &seen),
            0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(seen.mutex);
    return !seen.calls.empty();
  }));
  ASSERT_EQ(vmark_api_rtsp_server_config_get_live_video_streams_send_async(
                async, "py", &StreamsAnswered, &seen),
            0);
  ASSERT_EQ(vmark_api_rtsp_server_config_get_available_resource_send_async(
                async, "py", &ResourceAnswered, &seen),
            0);
  ASSERT_TRUE(WaitUntil([&] {
    const auto lines = TakeLoggedLines();
    static bool list_seen = false;
    static bool resource_seen = false;
    list_seen = list_seen || Logged(lines, kWarning,
                                    "rtsp_server_configGet_live_video_streamsCallback failed "
                                    "converting char array (1)");
    resource_seen = resource_seen || Logged(lines, kError,
                                            "Threw an exception in function "
                                            "rtsp_server_configGet_available_resourceCallback");
    return list_seen && resource_seen;
  }));
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"py 9 NULL"}));
  }
  std::string output;
  EXPECT_EQ(peer.Wait(&output), 0) << output;
  EXPECT_EQ(output, "ok\n");
}

TEST_F(MediaConfigApiTest, RtspInitiatorLogLines) {
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + kRtspPeerTarget, {});
  ASSERT_TRUE(Registered("rtsp_server_config", "py"));
  void* initiator = RtspInitiator();
  char* name = nullptr;
  vmark_api_rtsp_server_config_get_uri_presentation_name_send(initiator, "py", nullptr, 0, 0, 0,
                                                              &name);
  unsigned int a = 0;
  for (int i = 0; i < 3; ++i)
    vmark_api_rtsp_server_config_get_server_config_send(initiator, "py", &a, &a, &a);
  for (int i = 0; i < 3; ++i)
    vmark_api_rtsp_server_config_get_uri_presentation_name_send(initiator, "py", "view_video", 2,
                                                                0, 1, &name);
  char** streams = nullptr;
  vmark_api_rtsp_server_config_get_live_video_streams_send(initiator, "py", &streams);
  vmark_core_free_string_array(streams);
  streams = nullptr;
  vmark_api_rtsp_server_config_get_live_video_streams_send(initiator, "py", &streams);
  unsigned int major = 0;
  unsigned int minor = 0;
  vmark_api_rtsp_server_config___get_target_version___send(initiator, "py", &major, &minor);
  const auto lines = TakeLoggedLines();
  const struct {
    int priority;
    const char* text;
  } kLines[] = {
      {kWarning, "Initiator: rtsp_server_config_get_uri_presentation_name_utility_send called with "
                 "null input pointer video_stream"},
      {kWarning, "rtsp_server_config_get_live_video_streams_receive:failed converting STR array "
                 "(1)"},
      {kError, "Rtsp_server_config Initiator (version 0:3) queried Target (version 0:4)"},
  };
  for (const auto& line : kLines)
    EXPECT_TRUE(Logged(lines, line.priority, line.text)) << line.text;
  // Once a thread called asynchronously, its responses go to the response
  // handlers: one for a request sent without a callback is only warned about.
  void* async = RtspInitiator();
  AsyncSeen seen;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_available_resource_send_async(
                async, "py", &ResourceAnswered, &seen),
            0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(seen.mutex);
    return !seen.calls.empty();
  }));
  void* request = nullptr;
  ASSERT_EQ(vmark_api_rtsp_server_config_get_available_resource_non_blocking_send(async, "py",
                                                                                 &request),
            0);
  vmark_api_rtsp_server_config_free_uuid(request);
  ASSERT_TRUE(WaitUntil([&] {
    return Logged(TakeLoggedLines(), kWarning,
                  "received a callback for Get_available_resource but no initiator callback was "
                  "registered");
  }));
  // Whatever the peer still holds is not this test's concern.
}

TEST_F(MediaConfigApiTest, RunnerMapsExceptionsToStatuses) {
  auto impl = std::make_shared<RtspImpl>();
  VmarkApiRtspServerConfigTargetRun runner("runner", vmark::test::VerboseLogCookie(), impl);
  ASSERT_TRUE(Registered("rtsp_server_config", "runner"));
  void* initiator = RtspInitiator();
  const struct {
    const char* stream;
    vmark_core_status status;
    int priority;
    const char* line;
  } kCases[] = {
      {"view_video", VMARK_CORE_STATUS_NO_ERROR, -1, nullptr},
      {"alloc", VMARK_CORE_STATUS_ALLOC_FAILED, VMARK_CORE_LOG_PRIORITY_CRIT,
       "cbGetUriPresentationName: bad_alloc, std::bad_alloc."},
      {"throw", VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, kError,
       "cbGetUriPresentationName: exception caught, no stream."},
      {"other", VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT, kError,
       "Unknown exception caught in api method handler."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stream);
    TakeLoggedLines();
    char* name = nullptr;
    // The handler's own rule holds on top: no text makes the status 1.
    const vmark_core_status expected =
        c.status == VMARK_CORE_STATUS_NO_ERROR ? c.status : VMARK_CORE_STATUS_INVALID_PARAMS;
    EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_send(initiator, "runner",
                                                                          c.stream, 1, 0, 0, &name),
              expected);
    std::free(name);
    if (c.line != nullptr) {
      const auto lines = TakeLoggedLines();
      EXPECT_TRUE(Logged(lines, c.priority, c.line));
      EXPECT_TRUE(Logged(lines, kWarning,
                         "Rtsp_server_config Target: rtsp_server_configget_uri_presentation_name "
                         "failed callback function (1)"));
    }
  }
  unsigned int port = 0;
  unsigned int tunnel = 0;
  unsigned int timeout = 0;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_send(initiator, "runner", &port,
                                                                &tunnel, &timeout),
            0);
  EXPECT_EQ(port, 554u);
}

TEST_F(MediaConfigApiTest, ThreadsSharingOneInitiatorGetTheirOwnAnswers) {
  RtspService service;
  RtspTarget target("rtsp_server_config", &kRtspMethods, &service);
  ASSERT_TRUE(Registered("rtsp_server_config", "rtsp_server_config"));
  void* initiator = RtspInitiator();
  constexpr int kThreads = 6;
  constexpr int kCalls = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCalls; ++k) {
        const std::string stream = "s" + std::to_string(t) + "-" + std::to_string(k);
        char* name = nullptr;
        vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
        if (k % 2 == 0) {
          status = vmark_api_rtsp_server_config_get_uri_presentation_name_send(
              initiator, "rtsp_server_config", stream.c_str(), 1, 0, 1, &name);
        } else {
          void* request = nullptr;
          status = vmark_api_rtsp_server_config_get_uri_presentation_name_non_blocking_send(
              initiator, "rtsp_server_config", &request, stream.c_str(), 1, 0, 1);
          if (status == 0)
            status = vmark_api_rtsp_server_config_get_uri_presentation_name_receive(
                initiator, 1, "rtsp_server_config", request, &name);
          if (status != 0)
            vmark_api_rtsp_server_config_free_uuid(request);
        }
        if (status != 0 || name == nullptr || stream + "/101" != name)
          ++wrong;
        std::free(name);
      }
    });
  }
  // Asynchronous calls of two methods from two more threads, through the same
  // initiator, run under different method locks.
  // The responses reach the sending thread's connection, so each sender stays
  // until all have come.
  AsyncSeen seen;
  const auto all_answered = [&] {
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.calls.size() == 2 * kCalls;
  };
  std::atomic<bool> answered{false};
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCalls; ++k) {
        if (t == 0)
          vmark_api_rtsp_server_config_get_uri_presentation_name_send_async(
              initiator, "rtsp_server_config", "async", 1, 0, 1, &UriAnswered, &seen);
        else
          vmark_api_rtsp_server_config_get_available_resource_send_async(
              initiator, "rtsp_server_config", &ResourceAnswered, &seen);
      }
      if (WaitUntil(all_answered))
        answered = true;
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  ASSERT_TRUE(answered.load());
  std::lock_guard<std::mutex> lock(seen.mutex);
  for (const auto& call : seen.calls)
    EXPECT_TRUE(call == "rtsp_server_config 0 async/101" || call == "resource 0 250") << call;
}

TEST_F(MediaConfigApiTest, FlatFunctionsRefuseNullCookiesAndHandles) {
  unsigned int a = 0;
  char* name = nullptr;
  void* request = nullptr;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_send(nullptr, "x", &a, &a, &a), 1);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_non_blocking_send(
                nullptr, "x", &request, "v", 0, 0, 0),
            1);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_uri_presentation_name_receive(nullptr, 0, "x",
                                                                           request, &name),
            1);
  EXPECT_EQ(vmark_api_rtsp_server_config___get_target_version___send(nullptr, "x", &a, &a), 1);
  EXPECT_EQ(vmark_api_rtp_stream_config_set_enabled_send(nullptr, "x", 1), 1);
  char* address = nullptr;
  char* uuid = nullptr;
  EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_receive_command(nullptr, 0, &address,
                                                                          &uuid),
            1);
  EXPECT_EQ(vmark_api_rtsp_server_config_get_server_config_send_response(nullptr, "a", "u",
                                                                        VMARK_CORE_STATUS_NO_ERROR, 1,
                                                                        2, 3),
            1);
  vmark_api_rtsp_server_config_set_callback_context(nullptr, &a);  // nothing happens
  EXPECT_EQ(vmark_api_rtsp_server_config_register_callback_target("x", nullptr, nullptr,
                                                                  &kRtspMethods, nullptr, nullptr),
            1);
  EXPECT_EQ(vmark_api_rtsp_server_config_unregister_target(nullptr), 0);
  EXPECT_EQ(vmark_api_rtsp_server_config_initiator_init(nullptr, nullptr, 0, nullptr), 1);
}

// ---------------------------------------------------------------- rtp_stream_config

struct RtpService {
  std::mutex mutex;
  std::vector<std::string> calls;  // Guarded by mutex.
  bool null_address = false;       // get_config leaves the address NULL and answers 7

  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
};

RtpService& RtpOf(void* context) {
  return *static_cast<RtpService*>(context);
}

vmark_core_status RtpGetConfig(char** address, unsigned int* port, unsigned int* ttl,
                               unsigned int* source, unsigned int* dscp, unsigned int* mtu,
                               void* context) {
  *port = 5004;
  *ttl = 10;
  *source = 4294967295u;
  *dscp = 32;
  *mtu = 1450;
  if (RtpOf(context).null_address)
    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
  *address = Dup("239.1.2.3");
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpSetConfig(const char* address, unsigned int port, unsigned int ttl,
                               unsigned int source, unsigned int dscp, unsigned int mtu,
                               void* context) {
  RtpOf(context).Add("set " + std::string(address) + " " + std::to_string(port) + " " +
                     std::to_string(ttl) + " " + std::to_string(source) + " " +
                     std::to_string(dscp) + " " + std::to_string(mtu));
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpTestConfig(const char* address, unsigned int, unsigned int, unsigned int,
                                unsigned int, unsigned int, void* context) {
  RtpOf(context).Add("test " + std::string(address));
  return std::string(address).empty() || std::string(address).rfind("239.", 0) == 0
             ? VMARK_CORE_STATUS_NO_ERROR
             : VMARK_CORE_STATUS_INVALID_PARAMS;
}

vmark_core_status RtpGetResourceModel(unsigned int* min, int* per_stream, double* first,
                                      double* scalar, void*) {
  *min = 2;
  *per_stream = -40;
  *first = 1.25;
  *scalar = 0.1;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpSetResourceModel(unsigned int min, int per_stream, double first,
                                      double scalar, void* context) {
  RtpOf(context).Add("model " + std::to_string(min) + " " + std::to_string(per_stream) + " " +
                     std::to_string(first) + " " + std::to_string(scalar));
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpGetEnabled(unsigned char* enabled, void*) {
  *enabled = 1;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpSetEnabled(unsigned char enabled, void* context) {
  RtpOf(context).Add("enabled " + std::to_string(enabled));
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpGetAutostart(unsigned char* autostart, void*) {
  *autostart = 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RtpSetAutostart(unsigned char autostart, void* context) {
  RtpOf(context).Add("autostart " + std::to_string(autostart));
  return VMARK_CORE_STATUS_NO_ERROR;
}

const vmark_api_rtp_stream_config_target_methods kRtpMethods = {
    &RtpGetConfig,  &RtpSetConfig,  &RtpTestConfig,   &RtpGetResourceModel, &RtpSetResourceModel,
    &RtpGetEnabled, &RtpSetEnabled, &RtpGetAutostart, &RtpSetAutostart,     nullptr};

TEST_F(MediaConfigApiTest, RtpStreamConfigRoundTripsEveryMethod) {
  RtpService service;
  RtpService null_address;
  null_address.null_address = true;
  void* handle = nullptr;
  void* odd_handle = nullptr;
  ASSERT_EQ(vmark_api_rtp_stream_config_register_callback_target(
                "record_video", vmark::test::VerboseLogCookie(), &handle, &kRtpMethods, &service,
                nullptr),
            0);
  ASSERT_EQ(vmark_api_rtp_stream_config_register_callback_target(
                "view_video", vmark::test::VerboseLogCookie(), &odd_handle, &kRtpMethods,
                &null_address, nullptr),
            0);
  ASSERT_TRUE(Registered("rtp_stream_config", "record_video"));
  ASSERT_TRUE(Registered("rtp_stream_config", "view_video"));
  void* initiator = RtpInitiator();

  char* address = nullptr;
  unsigned int port = 0;
  unsigned int ttl = 0;
  unsigned int source = 0;
  unsigned int dscp = 0;
  unsigned int mtu = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_config_send(initiator, "record_video", &address, &port,
                                                        &ttl, &source, &dscp, &mtu),
            0);
  EXPECT_STREQ(address, "239.1.2.3");
  EXPECT_EQ(std::make_tuple(port, ttl, source, dscp, mtu),
            std::make_tuple(5004u, 10u, 4294967295u, 32u, 1450u));
  std::free(address);
  address = nullptr;
  EXPECT_EQ(vmark_api_rtp_stream_config_get_config_send(initiator, "view_video", &address, &port,
                                                        &ttl, &source, &dscp, &mtu),
            VMARK_CORE_STATUS_INVALID_PARAMS);  // 7 replaced by 1
  EXPECT_EQ(address, nullptr);

  EXPECT_EQ(vmark_api_rtp_stream_config_set_config_send(initiator, "record_video", "239.0.0.1",
                                                        5006, 0, 4294967295u, 46, 1400),
            0);
  EXPECT_EQ(vmark_api_rtp_stream_config_test_config_send(initiator, "record_video", "10.0.0.1", 0,
                                                         0, 0, 0, 0),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  unsigned int min = 0;
  int per_stream = 0;
  double first = 0;
  double scalar = 0;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_resource_model_send(initiator, "record_video", &min,
                                                                &per_stream, &first, &scalar),
            0);
  EXPECT_EQ(std::make_tuple(min, per_stream, first, scalar), std::make_tuple(2u, -40, 1.25, 0.1));
  EXPECT_EQ(vmark_api_rtp_stream_config_set_resource_model_send(initiator, "record_video", 3, -1,
                                                                1.5, 2.25),
            0);
  unsigned char flag = 9;
  ASSERT_EQ(vmark_api_rtp_stream_config_get_enabled_send(initiator, "record_video", &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(vmark_api_rtp_stream_config_get_auto_start_multicast_send(initiator, "record_video",
                                                                      &flag),
            0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(vmark_api_rtp_stream_config_set_enabled_send(initiator, "record_video", 7), 0);
  EXPECT_EQ(vmark_api_rtp_stream_config_set_auto_start_multicast_send(initiator, "record_video",
                                                                      0),
            0);
  EXPECT_EQ(vmark_api_rtp_stream_config_set_synchronization_point_send(initiator, "record_video"),
            VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION);
  unsigned int major = 0;
  unsigned int minor = 0;
  EXPECT_EQ(vmark_api_rtp_stream_config___get_target_version___send(initiator, "record_video",
                                                                    &major, &minor),
            0);
  EXPECT_EQ(minor, 4u);
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    EXPECT_EQ(service.calls,
              (std::vector<std::string>{"set 239.0.0.1 5006 0 4294967295 46 1400", "test 10.0.0.1",
                                        "model 3 -1 1.500000 2.250000", "enabled 1",
                                        "autostart 0"}));
  }
  const auto lines = TakeLoggedLines();
  EXPECT_TRUE(Logged(lines, kWarning,
                     "Target: rtp_stream_configget_config called with null input pointer "
                     "config_multicast_address"));
  EXPECT_TRUE(Logged(lines, kWarning,
                     "Rtp_stream_config Target: rtp_stream_configset_synchronization_point failed "
                     "callback function (8)"));
  vmark_api_rtp_stream_config_unregister_target(odd_handle);
  vmark_api_rtp_stream_config_unregister_target(handle);
}

TEST_F(MediaConfigApiTest, RtpCommandsOfAnOutsidePeerGetTheExactAnswers) {
  RtpService service;
  RtpService null_address;
  null_address.null_address = true;
  void* handle = nullptr;
  void* odd_handle = nullptr;
  ASSERT_EQ(vmark_api_rtp_stream_config_register_callback_target("audio", nullptr, &handle,
                                                                 &kRtpMethods, &service, nullptr),
            0);
  ASSERT_EQ(vmark_api_rtp_stream_config_register_callback_target(
                "metadata", nullptr, &odd_handle, &kRtpMethods, &null_address, nullptr),
            0);
  ASSERT_TRUE(Registered("rtp_stream_config", "audio"));
  ASSERT_TRUE(Registered("rtp_stream_config", "metadata"));
  RunPeer(R"PY(
init = initiator()
A = "rtp_stream_config/audio"
def r(name, *members, status=0):
    return text_of(obj(("response", name), *members, ("status", status)))
numbers = (("config_multicast_port", 5004), ("config_multicast_ttl", 10),
           ("config_source_port", 4294967295), ("config_dscp", 32), ("config_mtu_size_bytes", 1450))
cases = [
    (A, '{"command":"Get_config"}',
     r("Get_config", ("config_multicast_address", "239.1.2.3"), *numbers)),
    ("rtp_stream_config/metadata", '{"command":"Get_config"}', r("Get_config", *numbers, status=1)),
    (A, '{"command":"Get_resource_model"}',
     r("Get_resource_model", ("model_min_connections", 2), ("model_resource_per_stream", -40),
       ("model_resource_tcp_scalar_first_stream", 1.25), ("model_resource_tcp_scalar", 0.1))),
    (A, '{"command":"Set_resource_model","model_min_connections":-1,'
        '"model_resource_per_stream":-2.9,"model_resource_tcp_scalar_first_stream":1.25,'
        '"model_resource_tcp_scalar":3}', r("Set_resource_model")),
    (A, '{"command":"Get_enabled"}', r("Get_enabled", ("enabled", True))),
    (A, '{"command":"Get_auto_start_multicast"}', r("Get_auto_start_multicast", ("autostart", False))),
    (A, '{"command":"Set_enabled","enabled":0}', r("Set_enabled", status=4)),
    (A, '{"command":"Set_synchronization_point"}', r("Set_synchronization_point", status=8)),
    (A, '{"command":"Test_config","config_multicast_address":"239.9.9.9","config_multicast_port":1,'
        '"config_multicast_ttl":1,"config_source_port":1,"config_dscp":1}', r("Test_config", status=4)),
    (A, '{"command":"__get_target_version__","initiator_major":0,"initiator_minor":4}',
     r("__get_target_version__", ("target_major", 0), ("target_minor", 4))),
]
for address, command, wanted in cases:
    expect(call(init, address, command), wanted, command)
print("ok")
)PY");
  {
    std::lock_guard<std::mutex> lock(service.mutex);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"model 0 -2 1.250000 3.000000"}));
  }
  vmark_api_rtp_stream_config_unregister_target(odd_handle);
  vmark_api_rtp_stream_config_unregister_target(handle);
}

}  // namespace
