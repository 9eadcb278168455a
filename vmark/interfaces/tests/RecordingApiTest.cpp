// The recording interfaces (recording_control, recording_information,
// recording_data_access, recording_search) between this process, the broker
// program and Python peers (python3-zmq). Runs inside scripts/isolate.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "BrokerPeerTest.h"
#include "vmark/interfaces/recording_control_initiator.h"
#include "vmark/interfaces/recording_control_target.h"
#include "vmark/interfaces/recording_data_access_initiator.h"
#include "vmark/interfaces/recording_data_access_target.h"
#include "vmark/interfaces/recording_information_initiator.h"
#include "vmark/interfaces/recording_information_target.h"
#include "vmark/interfaces/recording_search_initiator.h"
#include "vmark/interfaces/recording_search_target.h"

namespace {

using vmark::test::Logged;
using vmark::test::TakeLoggedLines;
using vmark::test::WaitUntil;

constexpr vmark_core_status kOk = VMARK_CORE_STATUS_NO_ERROR;

// The callback types callers write their functions against.
static_assert(std::is_same_v<
              vmark_api_recording_control_get_current_recording_state_method_callback_func_ptr,
              void (*)(char*, vmark_core_status, unsigned int, unsigned int, unsigned char,
                       unsigned int, unsigned char, unsigned int, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_control_recording_state_changed_event_callback_func_ptr,
              void (*)(unsigned int, unsigned int, unsigned char, unsigned int, unsigned char,
                       unsigned int, void*)>);
static_assert(std::is_same_v<vmark_api_recording_control___get_target_version___method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, unsigned int, unsigned int, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_information_data_present_event_callback_func_ptr,
              void (*)(unsigned int, unsigned char, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_information_get_audio_attributes_method_callback_func_ptr,
              void (*)(char*, vmark_core_status, unsigned int, unsigned int, double, unsigned int,
                       unsigned int, unsigned int, unsigned int, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_data_access_get_metadata_method_callback_func_ptr,
              void (*)(char*, vmark_core_status, unsigned int, unsigned int, unsigned int,
                       unsigned int, unsigned int, unsigned int, char*, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_data_access_get_recording_history_event_method_callback_func_ptr,
              void (*)(char*, vmark_core_status, unsigned int, unsigned int, unsigned int,
                       unsigned int, unsigned int, unsigned int, unsigned int**, unsigned int**,
                       void*)>);
static_assert(std::is_same_v<vmark_api_recording_search_create_event_search_method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, int, void*)>);
static_assert(std::is_same_v<
              vmark_api_recording_search_track_state_event_search_result_event_callback_func_ptr,
              void (*)(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char,
                       unsigned char, void*)>);

class RecordingApiTest : public vmark::test::BrokerPeerTest {};

unsigned int** UintList(const std::vector<unsigned int>& values) {
  unsigned int** list = nullptr;
  _vmark_core_alloc_array<unsigned int>(static_cast<unsigned int>(values.size()), &list, true);
  for (std::size_t i = 0; i < values.size(); ++i)
    *list[i] = values[i];
  return list;
}

// Callback targets whose methods answer fixed values; a "track" or time of 9
// makes a method answer 9.
const vmark_api_recording_control_target_methods kControl = {
    [](unsigned int, unsigned char, unsigned char, void*) { return kOk; },
    [](unsigned int* v, unsigned int* ve, unsigned char* a, unsigned int* ae, unsigned char* m,
       unsigned int* me, void*) {
      *v = 1;
      *ve = 0;
      *a = 1;
      *ae = 4294967295u;
      *m = 0;
      *me = 2;
      return kOk;
    },
    [](unsigned int* s, unsigned int* us, void*) {
      *s = 86400;
      *us = 5;
      return kOk;
    },
    [](unsigned int, unsigned int, void*) { return kOk; },
    nullptr,
};

const vmark_api_recording_information_target_methods kInformation = {
    [](unsigned int* a, unsigned int* b, unsigned int* c, unsigned int* d, void*) {
      *a = 1;
      *b = 2;
      *c = 3;
      *d = 4;
      return kOk;
    },
    [](unsigned int track, unsigned int* a, unsigned int*, unsigned int*, unsigned int*, void*) {
      *a = track;
      return track == 9 ? VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE : kOk;
    },
    [](unsigned int, unsigned int, unsigned int* bitrate, unsigned int* width,
       unsigned int* height, unsigned int* encoding, double* framerate, unsigned int*,
       unsigned int*, unsigned int*, unsigned int*, void*) {
      *bitrate = 4000;
      *width = 1920;
      *height = 1080;
      *encoding = 2;
      *framerate = 29.97;
      return kOk;
    },
    [](unsigned int, unsigned int, unsigned int* bitrate, unsigned int* encoding,
       double* samplerate, unsigned int*, unsigned int*, unsigned int*, unsigned int*, void*) {
      *bitrate = 64;
      *encoding = 1;
      *samplerate = 44100.5;
      return kOk;
    },
    [](unsigned int, unsigned int, unsigned char* r, unsigned char* v, unsigned char* a,
       unsigned char* m, void*) {
      *r = 1;
      *v = 1;
      *a = 0;
      *m = 1;
      return kOk;
    },
};

const vmark_api_recording_data_access_target_methods kDataAccess = {
    [](unsigned int seconds, unsigned int, unsigned int* cs, unsigned int*, unsigned int*,
       unsigned int*, unsigned int*, unsigned int*, char** document, void*) {
      *cs = seconds;
      if (seconds == 9)
        return VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE;  // and no document
      *document = strdup("<tt:MetadataStream/>");
      return kOk;
    },
    [](unsigned int* s, unsigned int* us, void*) {
      *s = 100;
      *us = 200;
      return kOk;
    },
    [](unsigned int seconds, unsigned int, unsigned int* cs, unsigned int*, unsigned int*,
       unsigned int*, unsigned int*, unsigned int*, unsigned int*** names,
       unsigned int*** values, void*) {
      *cs = seconds;
      if (seconds == 9)
        return kOk;  // no lists
      *names = UintList({1, 2});
      *values = UintList({10, 4294967295u});
      return kOk;
    },
};

const vmark_api_recording_search_target_methods kSearch = {
    [](unsigned int, unsigned int, unsigned int, unsigned int, int max, unsigned char,
       unsigned char, unsigned char, int* job, void*) {
      *job = max < 0 ? -1 : 7;
      return kOk;
    },
    [](unsigned int, unsigned int, unsigned int, unsigned int, int, const char*, int* job,
       void*) {
      *job = 8;
      return kOk;
    },
    [](int* job, void*) {
      *job = -3;
      return kOk;
    },
    [](unsigned int job, unsigned int* begun, void*) {
      *begun = job;
      return kOk;
    },
    [](unsigned int job, unsigned int* state_job, unsigned int* state, void*) {
      *state_job = job;
      *state = 2;
      return kOk;
    },
    [](unsigned int job, unsigned int* ended, unsigned int* s, unsigned int* us, void*) {
      *ended = job;
      *s = 1700000000;
      *us = 999999;
      return kOk;
    },
};

TEST_F(RecordingApiTest, EveryCommandOfAnOutsidePeerIsAnswered) {
  void* control = nullptr;
  void* information = nullptr;
  void* data_access = nullptr;
  void* search = nullptr;
  void* log = vmark::test::VerboseLogCookie();
  ASSERT_EQ(vmark_api_recording_control_register_callback_target("recording_control", log,
                                                                  &control, &kControl, nullptr,
                                                                  nullptr),
            0);
  ASSERT_EQ(vmark_api_recording_information_register_callback_target(
                "recording_information", log, &information, &kInformation, nullptr, nullptr),
            0);
  ASSERT_EQ(vmark_api_recording_data_access_register_callback_target(
                "recording_data_access", log, &data_access, &kDataAccess, nullptr, nullptr),
            0);
  ASSERT_EQ(vmark_api_recording_search_register_callback_target("recording_search", log, &search,
                                                                &kSearch, nullptr, nullptr),
            0);
  for (const char* category : {"recording_control", "recording_information",
                               "recording_data_access", "recording_search"})
    ASSERT_TRUE(Registered(category, category)) << category;

  // Commands as the recording Parts list them; answers as (member, kind)
  // pairs in order (n number, b boolean, s string, a array) with chosen values.
  RunPeer(R"PY(
init = initiator()
def kind(v):
    if isinstance(v, bool): return "b"
    if isinstance(v, (int, float)): return "n"
    if isinstance(v, str): return "s"
    if isinstance(v, list): return "a"
    return "?"
T = lambda n: ['"%s_seconds":1' % n, '"%s_microseconds":2' % n]
def cmd(name, *members):
    return "{" + ",".join(['"command":"%s"' % name] + [m for group in members for m in group]) + "}"
def times(*names):
    return [(n + suffix, "n") for n in names for suffix in ("_seconds", "_microseconds")]
C, I, D, S = ("recording_control/recording_control", "recording_information/recording_information",
              "recording_data_access/recording_data_access", "recording_search/recording_search")
table = [
    (C, cmd("Set_recording_streams", ['"video_stream":1', '"audio_stream":true',
                                      '"metadata_stream":false']), [], 0, {}),
    (C, cmd("Get_current_recording_state"),
     [("video_stream", "n"), ("video_stream_err", "n"), ("audio_stream", "b"),
      ("audio_stream_err", "n"), ("metadata_stream", "b"), ("metadata_stream_err", "n")], 0,
     {"audio_stream": True, "audio_stream_err": 4294967295}),
    (C, cmd("Get_max_retention_time"), times("duration"), 0, {"duration_seconds": 86400}),
    (C, cmd("Set_max_retention_time", T("duration")), [], 0, {}),
    (C, cmd("Clear_recordings"), [], 8, {}),
    (C, cmd("Set_recording_streams", ['"video_stream":1']), [], 4, {}),
    (I, cmd("Get_recording_summary"), times("earliest", "latest"), 0, {"latest_microseconds": 4}),
    (I, cmd("Get_track_summary", ['"track":3']), times("earliest", "latest"), 0,
     {"earliest_seconds": 3}),
    (I, cmd("Get_track_summary", ['"track":9']), times("earliest", "latest"), 9,
     {"earliest_seconds": 9, "latest_seconds": 0}),
    (I, cmd("Get_video_attributes", T("time")),
     [("bitrate", "n"), ("width", "n"), ("height", "n"), ("encoding", "n"), ("framerate", "n")]
     + times("valid_from", "valid_until"), 0, {"framerate": 29.97, "width": 1920}),
    (I, cmd("Get_audio_attributes", T("time")),
     [("bitrate", "n"), ("encoding", "n"), ("samplerate", "n")] + times("valid_from", "valid_until"),
     0, {"samplerate": 44100.5}),
    (I, cmd("Get_recording_state", T("time")),
     [("is_recording", "b"), ("has_video_data", "b"), ("has_audio_data", "b"),
      ("has_metadata_data", "b")], 0, {"has_audio_data": False}),
    (D, cmd("Get_metadata", T("requested_time")),
     times("cur_time", "prev_time", "next_time") + [("metadata_document", "s")], 0,
     {"cur_time_seconds": 1, "metadata_document": "<tt:MetadataStream/>"}),
    (D, cmd("Get_metadata", ['"requested_time_seconds":9', '"requested_time_microseconds":0']),
     times("cur_time", "prev_time", "next_time"), 1, {"cur_time_seconds": 9}),
    (D, cmd("Get_first_recording_history_event_time"), times("cur_time"), 0,
     {"cur_time_microseconds": 200}),
    (D, cmd("Get_recording_history_event", T("requested_time")),
     times("cur_time", "prev_time", "next_time") + [("event_property_names", "a"),
                                                    ("event_property_values", "a")], 0,
     {"event_property_names": [1, 2], "event_property_values": [10, 4294967295]}),
    (D, cmd("Get_recording_history_event", ['"requested_time_seconds":9',
                                            '"requested_time_microseconds":0']),
     times("cur_time", "prev_time", "next_time"), 2, {}),
    (S, cmd("Create_event_search", T("start_time"), T("end_time"),
            ['"max_results":-4', '"find_recording_state":true', '"find_track_state":false',
             '"include_start_state":true']), [("job_id", "n")], 0, {"job_id": -1}),
    (S, cmd("Create_metadata_search", T("start_time"), T("end_time"),
            ['"max_results":10', '"xpath_filter":"//tt:Data"']), [("job_id", "n")], 0,
     {"job_id": 8}),
    (S, cmd("Create_noop_search"), [("job_id", "n")], 0, {"job_id": -3}),
    (S, cmd("Begin_search", ['"job_id":4294967295']), [("begun_job_id", "n")], 0,
     {"begun_job_id": 4294967295}),
    (S, cmd("Get_search_state", ['"job_id":-7']), [("state_job_id", "n"), ("state", "n")], 0,
     {"state_job_id": 0, "state": 2}),
    (S, cmd("End_search", ['"job_id":7']), [("ended_job_id", "n")] + times("time"), 0,
     {"time_seconds": 1700000000}),
]
for address, command, members, status, values in table:
    text = call(init, address, command)
    if text is None:
        fail("no answer to " + command)
    answer = json.loads(text)
    got = [(k, kind(v)) for k, v in answer.items()]
    name = json.loads(command)["command"]
    expect(got, [("response", "s")] + members + [("status", "n")], command)
    expect(answer["response"], name, command)
    expect(answer["status"], status, command + " status")
    for k, v in values.items():
        expect(answer[k], v, command + " " + k)
print("ok")
)PY");
  const auto lines = TakeLoggedLines();
  EXPECT_TRUE(Logged(lines, VMARK_CORE_LOG_PRIORITY_WARNING,
                     "Target: recording_data_accessget_metadata called with null input pointer "
                     "metadata_document"));
  EXPECT_TRUE(Logged(lines, VMARK_CORE_LOG_PRIORITY_WARNING,
                     "Recording_data_access Target: recording_data_accessget_metadata failed "
                     "callback function (1)"));
  EXPECT_TRUE(Logged(lines, VMARK_CORE_LOG_PRIORITY_WARNING,
                     "Recording_control Target: recording_controlclear_recordings failed callback "
                     "function (8)"));
  vmark_api_recording_search_unregister_target(search);
  vmark_api_recording_data_access_unregister_target(data_access);
  vmark_api_recording_information_unregister_target(information);
  vmark_api_recording_control_unregister_target(control);
}

// The peer serves "py" of each recording interface with hand-written answers
// and, when End_search arrives, publishes every event.
constexpr char kRecordingPeer[] = R"PY(
sockets = {c: target(c + "/py") for c in ("recording_control", "recording_information",
                                          "recording_data_access", "recording_search")}
def a(name, *members, status=0):
    return json.dumps(dict([("response", name), ("status", status)] + list(members)))
answers = {
    "Set_recording_streams": [a("Set_recording_streams")],
    "Get_video_attributes": [a("Get_video_attributes", ("bitrate", 4000), ("width", 1920),
                               ("height", 1080), ("encoding", 2), ("framerate", 29.97))],
    "Get_audio_attributes": [a("Get_audio_attributes", ("bitrate", 64), ("encoding", 1),
                               ("samplerate", 44100.5), ("valid_from_seconds", 4294967295))],
    "Create_event_search": [a("Create_event_search", ("job_id", -5)),
                            a("Create_event_search")],
    "Begin_search": [a("Begin_search", ("begun_job_id", 4294967295))],
    "Get_recording_history_event": [
        a("Get_recording_history_event", ("cur_time_seconds", 1), ("event_property_names", [1, 2]),
          ("event_property_values", [3, 4])),
        a("Get_recording_history_event", ("event_property_names", []),
          ("event_property_values", [3])),
        a("Get_recording_history_event", ("event_property_values", [3])),
        a("Get_recording_history_event", *[(n, 0) for n in (
            "cur_time_seconds", "cur_time_microseconds", "prev_time_seconds",
            "prev_time_microseconds", "next_time_seconds", "next_time_microseconds")],
          ("event_property_names", []), ("event_property_values", [3]))],
    "Get_metadata": [a("Get_metadata", ("cur_time_seconds", 5)),
                     a("Get_metadata", ("cur_time_seconds", 5))],
    "Get_max_retention_time": [a("Get_max_retention_time", ("duration_seconds", 3600))],
    "End_search": [a("End_search", ("ended_job_id", 7), ("time_seconds", 1),
                     ("time_microseconds", 2))],
}
commands = {
    "Set_recording_streams": '{"command":"Set_recording_streams","video_stream":1,'
                             '"audio_stream":true,"metadata_stream":false}',
}
def publish(category, event):
    sockets[category].send_multipart([b"", b"EVT", (category + "/py").encode(), b"", b"",
                                      json.dumps(event).encode()])
poller = zmq.Poller()
for s in sockets.values():
    poller.register(s, zmq.POLLIN)
deadline = time.time() + 60
while any(answers.values()) and time.time() < deadline:
    for s, _ in poller.poll(200):
        frames = s.recv_multipart()
        command = json.loads(frames[5])
        name = command["command"]
        if name in commands:
            expect(json.loads(frames[5]), json.loads(commands[name]), name)
        if not answers.get(name):
            fail("unexpected " + frames[5].decode())
        s.send_multipart([b"", b"RSP", frames[2], b"", frames[4], answers[name].pop(0).encode()])
        if name == "End_search":
            publish("recording_control", dict([("event", "Recording_state_changed"),
                ("video_stream", 1), ("video_stream_err", 0), ("audio_stream", True),
                ("audio_stream_err", 0), ("metadata_stream", False), ("metadata_stream_err", 3)]))
            publish("recording_information", dict([("event", "Data_deleted"), ("track", 2),
                ("start_time_seconds", 10), ("start_time_microseconds", 0),
                ("end_time_seconds", 20), ("end_time_microseconds", 5)]))
            publish("recording_information", {"event": "Data_present", "track": 2})  # no flag
            publish("recording_information", dict([("event", "Data_present"), ("track", 3),
                ("isDataPresent", True)]))
            publish("recording_search", dict([("event", "Recording_state_event_search_result"),
                ("job_id", 7), ("time_seconds", 1), ("time_microseconds", 2),
                ("is_recording", True), ("is_start_state_event", False)]))
            publish("recording_search", dict([("event", "Track_state_event_search_result"),
                ("job_id", 7), ("time_seconds", 1), ("time_microseconds", 2), ("track", 4),
                ("is_data_present", False), ("is_start_state_event", True)]))
            publish("recording_search", dict([("event", "Metadata_search_result"),
                ("job_id", 7), ("time_seconds", 3), ("time_microseconds", 4)]))
            publish("recording_search", {"event": "Search_completed", "job_id": 4294967295})
if any(answers.values()):
    fail("unanswered: %r" % answers)
print("ok")
)PY";

struct Seen {
  std::mutex mutex;
  std::vector<std::string> calls;  // Guarded by mutex.
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  bool Has(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& c : calls) {
      if (c == call)
        return true;
    }
    return false;
  }
};

TEST_F(RecordingApiTest, InitiatorsReadAnOutsideTargetAndItsEvents) {
  void* control = nullptr;
  void* information = nullptr;
  void* data_access = nullptr;
  void* search = nullptr;
  void* async = nullptr;
  void* log = vmark::test::VerboseLogCookie();
  ASSERT_EQ(vmark_api_recording_control_initiator_init(log, &control, 1, nullptr), 0);
  ASSERT_EQ(vmark_api_recording_information_initiator_init(log, &information, 1, nullptr), 0);
  ASSERT_EQ(vmark_api_recording_data_access_initiator_init(log, &data_access, 0, nullptr), 0);
  ASSERT_EQ(vmark_api_recording_search_initiator_init(log, &search, 1, nullptr), 0);
  ASSERT_EQ(vmark_api_recording_data_access_initiator_init(log, &async, 0, nullptr), 0);
  Seen seen;
  vmark_api_recording_control_recording_state_changed_register_event_handler(
      control,
      [](unsigned int v, unsigned int ve, unsigned char a, unsigned int ae, unsigned char m,
         unsigned int me, void* context) {
        static_cast<Seen*>(context)->Add(
            "state " + std::to_string(v) + std::to_string(ve) + std::to_string(a) +
            std::to_string(ae) + std::to_string(m) + std::to_string(me));
      },
      &seen);
  vmark_api_recording_information_data_deleted_register_event_handler(
      information,
      [](unsigned int track, unsigned int s, unsigned int, unsigned int e, unsigned int us,
         void* context) {
        static_cast<Seen*>(context)->Add("deleted " + std::to_string(track) + " " +
                                         std::to_string(s) + "-" + std::to_string(e) + "." +
                                         std::to_string(us));
      },
      &seen);
  vmark_api_recording_information_data_present_register_event_handler(
      information,
      [](unsigned int track, unsigned char present, void* context) {
        static_cast<Seen*>(context)->Add("present " + std::to_string(track) + " " +
                                         std::to_string(present));
      },
      &seen);
  vmark_api_recording_search_recording_state_event_search_result_register_event_handler(
      search,
      [](unsigned int job, unsigned int, unsigned int, unsigned char recording,
         unsigned char start, void* context) {
        static_cast<Seen*>(context)->Add("recording " + std::to_string(job) + " " +
                                         std::to_string(recording) + std::to_string(start));
      },
      &seen);
  vmark_api_recording_search_track_state_event_search_result_register_event_handler(
      search,
      [](unsigned int job, unsigned int, unsigned int, unsigned int track, unsigned char present,
         unsigned char start, void* context) {
        static_cast<Seen*>(context)->Add("track " + std::to_string(job) + " " +
                                         std::to_string(track) + std::to_string(present) +
                                         std::to_string(start));
      },
      &seen);
  vmark_api_recording_search_metadata_search_result_register_event_handler(
      search,
      [](unsigned int job, unsigned int s, unsigned int us, void* context) {
        static_cast<Seen*>(context)->Add("metadata " + std::to_string(job) + " " +
                                         std::to_string(s) + "." + std::to_string(us));
      },
      &seen);
  vmark_api_recording_search_search_completed_register_event_handler(
      search,
      [](unsigned int job, void* context) {
        static_cast<Seen*>(context)->Add("completed " + std::to_string(job));
      },
      &seen);

  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + kRecordingPeer, {});
  for (const char* category : {"recording_control", "recording_information",
                               "recording_data_access", "recording_search"})
    ASSERT_TRUE(Registered(category, "py")) << category;

  EXPECT_EQ(vmark_api_recording_control_set_recording_streams_send(control, "py", 1, 2, 0), 0);
  unsigned int bitrate = 0, width = 0, height = 0, encoding = 0, u[4] = {};
  double rate = 0;
  ASSERT_EQ(vmark_api_recording_information_get_video_attributes_send(
                information, "py", 1, 2, &bitrate, &width, &height, &encoding, &rate, &u[0], &u[1],
                &u[2], &u[3]),
            0);
  EXPECT_EQ(rate, 29.97);
  EXPECT_EQ(width, 1920u);
  EXPECT_EQ(u[0], 0u);  // missing: 0
  ASSERT_EQ(vmark_api_recording_information_get_audio_attributes_send(
                information, "py", 1, 2, &bitrate, &encoding, &rate, &u[0], &u[1], &u[2], &u[3]),
            0);
  EXPECT_EQ(rate, 44100.5);
  EXPECT_EQ(u[0], 4294967295u);
  int job = 0;
  ASSERT_EQ(vmark_api_recording_search_create_event_search_send(search, "py", 1, 2, 3, 4, 10, 1, 0,
                                                                1, &job),
            0);
  EXPECT_EQ(job, -5);
  job = 6;
  ASSERT_EQ(vmark_api_recording_search_create_event_search_send(search, "py", 1, 2, 3, 4, 10, 1, 0,
                                                                1, &job),
            0);
  EXPECT_EQ(job, 0);  // missing member while blocking: 0
  unsigned int begun = 0;
  ASSERT_EQ(vmark_api_recording_search_begin_search_send(search, "py", 7, &begun), 0);
  EXPECT_EQ(begun, 4294967295u);

  unsigned int t[6] = {};
  unsigned int** names = nullptr;
  unsigned int** values = nullptr;
  ASSERT_EQ(vmark_api_recording_data_access_get_recording_history_event_send(
                data_access, "py", 1, 2, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &names,
                &values),
            0);
  EXPECT_EQ(t[0], 1u);
  EXPECT_EQ(*names[0], 1u);
  EXPECT_EQ(*values[1], 4u);
  EXPECT_EQ(names[2], nullptr);
  _vmark_core_free_array(names);
  _vmark_core_free_array(values);
  names = nullptr;
  values = nullptr;
  TakeLoggedLines();
  for (int k = 0; k < 2; ++k) {  // an empty, then a missing list
    SCOPED_TRACE(k);
    EXPECT_EQ(vmark_api_recording_data_access_get_recording_history_event_send(
                  data_access, "py", 1, 2, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &names,
                  &values),
              VMARK_CORE_STATUS_INVALID_PARAMS);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(values, nullptr);
  }
  EXPECT_TRUE(Logged(TakeLoggedLines(), VMARK_CORE_LOG_PRIORITY_WARNING,
                     "recording_data_access_get_recording_history_event_receive:failed converting "
                     "UINT array (1)"));
  char* document = nullptr;
  ASSERT_EQ(vmark_api_recording_data_access_get_metadata_send(data_access, "py", 1, 2, &t[0],
                                                              &t[1], &t[2], &t[3], &t[4], &t[5],
                                                              &document),
            0);
  ASSERT_NE(document, nullptr);
  EXPECT_STREQ(document, "");  // missing while blocking: ""
  std::free(document);

  // Asynchronously a missing member calls nothing, and so does an empty list.
  ASSERT_EQ(vmark_api_recording_data_access_get_metadata_send_async(
                async, "py", 1, 2,
                [](char*, vmark_core_status, unsigned int, unsigned int, unsigned int,
                   unsigned int, unsigned int, unsigned int, char* doc, void* context) {
                  std::free(doc);
                  static_cast<Seen*>(context)->Add("metadata called");
                },
                &seen),
            0);
  ASSERT_EQ(vmark_api_recording_data_access_get_recording_history_event_send_async(
                async, "py", 1, 2,
                [](char*, vmark_core_status, unsigned int, unsigned int, unsigned int,
                   unsigned int, unsigned int, unsigned int, unsigned int**, unsigned int**,
                   void* context) { static_cast<Seen*>(context)->Add("history called"); },
                &seen),
            0);
  ASSERT_TRUE(WaitUntil([&] {
    const auto lines = TakeLoggedLines();
    static bool threw = false;
    static bool converted = false;
    threw = threw || Logged(lines, VMARK_CORE_LOG_PRIORITY_ERR,
                            "Threw an exception in function "
                            "recording_data_accessGet_metadataCallback");
    converted = converted ||
                Logged(lines, VMARK_CORE_LOG_PRIORITY_WARNING,
                       "recording_data_accessGet_recording_history_eventCallback failed "
                       "converting unsigned int array (1)");
    return threw && converted;
  }));
  EXPECT_FALSE(seen.Has("metadata called"));
  EXPECT_FALSE(seen.Has("history called"));

  unsigned int duration[2] = {9, 9};
  ASSERT_EQ(vmark_api_recording_control_get_max_retention_time_send(control, "py", &duration[0],
                                                                    &duration[1]),
            0);
  EXPECT_EQ(duration[0], 3600u);
  EXPECT_EQ(duration[1], 0u);
  unsigned int ended = 0;
  unsigned int s = 0;
  unsigned int us = 0;
  ASSERT_EQ(vmark_api_recording_search_end_search_send(search, "py", 7, &ended, &s, &us), 0);
  for (const char* event : {"state 101003", "deleted 2 10-20.5", "present 3 1", "recording 7 10",
                            "track 7 401", "metadata 7 3.4", "completed 4294967295"})
    EXPECT_TRUE(WaitUntil([&] { return seen.Has(event); })) << event;
  EXPECT_FALSE(seen.Has("present 2 0"));  // the event without its flag calls nothing

  std::string output;
  EXPECT_EQ(peer.Wait(&output), 0) << output;
  EXPECT_EQ(output, "ok\n");
  vmark_api_recording_control_initiator_deinit(control);
  vmark_api_recording_information_initiator_deinit(information);
  vmark_api_recording_data_access_initiator_deinit(data_access);
  vmark_api_recording_data_access_initiator_deinit(async);
  vmark_api_recording_search_initiator_deinit(search);
}

TEST_F(RecordingApiTest, UnboundImplementationAndNullHandles) {
  class Search : public VmarkApiRecordingSearchTargetImplBase {
   public:
    Search() : VmarkApiRecordingSearchTargetImplBase(nullptr) {}
    vmark_core_status createEventSearch(unsigned int, unsigned int, unsigned int, unsigned int,
                                        int, unsigned char, unsigned char, unsigned char,
                                        int*) override {
      return kOk;
    }
    vmark_core_status createMetadataSearch(unsigned int, unsigned int, unsigned int, unsigned int,
                                           int, const char*, int*) override {
      return kOk;
    }
    vmark_core_status createNoopSearch(int*) override { return kOk; }
    vmark_core_status beginSearch(unsigned int, unsigned int*) override { return kOk; }
    vmark_core_status getSearchState(unsigned int, unsigned int*, unsigned int*) override {
      return kOk;
    }
    vmark_core_status endSearch(unsigned int, unsigned int*, unsigned int*,
                                unsigned int*) override {
      return kOk;
    }
  } search;
  EXPECT_EQ(search.sendEventSearchCompleted(1), VMARK_CORE_STATUS_DISABLED_TARGET);
  vmark_api_recording_search_set_callback_context(nullptr, &search);  // does nothing
  int job = 0;
  EXPECT_EQ(vmark_api_recording_search_create_noop_search_send(nullptr, "x", &job),
            VMARK_CORE_STATUS_INVALID_PARAMS);
}

}  // namespace
