// img_param and image_sensor between this process, the broker program, the
// image_sensor stand-in and Python peers (python3-zmq). Runs inside
// scripts/isolate.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "BrokerPeerTest.h"
#include "vmark/interfaces/image_sensor_initiator.h"
#include "vmark/interfaces/image_sensor_target.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/img_param_target.h"

namespace {

using vmark::test::Logged;
using vmark::test::TakeLoggedLines;
using vmark::test::WaitUntil;

constexpr vmark_core_status kOk = VMARK_CORE_STATUS_NO_ERROR;

// The named values, as C code sees them.
static_assert(kImgParamStreamTypeRecord == 0 && kImgParamStreamTypePrimary == 0);
static_assert(kImgParamStreamTypeView == 1 && kImgParamStreamTypeSecondary == 1);
static_assert(kImgParamStreamTypeService == 2 && kImgParamStreamTypeQuickview == 2);
static_assert(kImgParamStreamTypeAnalyticsYUV == 3 && kImgParamStreamTypeSnapshot == 4);
static_assert(kImgParamStreamTypeDecodeYUV == 6);
static_assert(kImgParamSettingTypeStatic == 1 && kImgParamSettingTypeDynamic == 2 &&
              kImgParamSettingTypeDynamicAndStatic == 3);
static_assert(kImgParamH264ProfileNoChange == -1 && kImgParamH264ProfileBase == 0 &&
              kImgParamH264ProfileMain == 1 && kImgParamH264ProfileHigh == 2);
static_assert(kImgParamH264RateControlNoChange == -1 && kImgParamH264RateControlCBR == 0 &&
              kImgParamH264RateControlVBR == 1 && kImgParamH264RateControlCVBR == 2 &&
              kImgParamH264RateControlUserDefined == 3);
static_assert(kImgParamOverlayPositionTopLeft == 0 && kImgParamOverlayPositionTopRight == 1 &&
              kImgParamOverlayPositionBottomLeft == 2 && kImgParamOverlayPositionBottomRight == 3 &&
              kImgParamOverlayPositionTopCenter == 4 && kImgParamOverlayPositionBottomCenter == 5);
// Callback types of the Parts' tables.
static_assert(std::is_same_v<vmark_api_img_param_get_wb_settings_method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, int, int, int, int, int, int, int,
                                      int, void*)>);
static_assert(std::is_same_v<vmark_api_img_param_get_osd_settings_method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, int, int, char*, char*, void*)>);
static_assert(std::is_same_v<vmark_api_image_sensor_get_border_method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, int, int, int, int, void*)>);
static_assert(std::is_same_v<vmark_api_img_param___get_target_version___method_callback_func_ptr,
                             void (*)(char*, vmark_core_status, unsigned int, unsigned int,
                                      void*)>);

// The methods table in the order of the command index.
#define VMARK_TEST_SLOT_AT(field, index) \
  static_assert(offsetof(vmark_api_img_param_target_methods, field) == (index) * sizeof(void*))
VMARK_TEST_SLOT_AT(apply_static_settings, 0);
VMARK_TEST_SLOT_AT(get_sensor_framerate_milli_hz, 1);
VMARK_TEST_SLOT_AT(set_sensor_framerate_milli_hz, 2);
VMARK_TEST_SLOT_AT(get_stream_dim, 3);
VMARK_TEST_SLOT_AT(set_stream_dim, 4);
VMARK_TEST_SLOT_AT(get_stream_fr_div, 5);
VMARK_TEST_SLOT_AT(set_stream_fr_div, 6);
VMARK_TEST_SLOT_AT(get_encode, 7);
VMARK_TEST_SLOT_AT(set_encode, 8);
VMARK_TEST_SLOT_AT(get_quality, 9);
VMARK_TEST_SLOT_AT(set_quality, 10);
VMARK_TEST_SLOT_AT(get_crop, 11);
VMARK_TEST_SLOT_AT(set_crop, 12);
VMARK_TEST_SLOT_AT(get_osd_settings, 13);
VMARK_TEST_SLOT_AT(set_osd_settings, 14);
VMARK_TEST_SLOT_AT(get_logo_settings, 15);
VMARK_TEST_SLOT_AT(set_logo_settings, 16);
VMARK_TEST_SLOT_AT(get_h264_settings, 17);
VMARK_TEST_SLOT_AT(set_h264_settings, 18);
VMARK_TEST_SLOT_AT(get_usr_rate_control_settings, 19);
VMARK_TEST_SLOT_AT(set_usr_rate_control_settings, 20);
VMARK_TEST_SLOT_AT(get_view_box_settings, 21);
VMARK_TEST_SLOT_AT(set_view_box_settings, 22);
VMARK_TEST_SLOT_AT(get_wb_settings, 23);
VMARK_TEST_SLOT_AT(set_wb_settings, 24);
VMARK_TEST_SLOT_AT(get_pipeline_type, 25);
VMARK_TEST_SLOT_AT(set_pipeline_type, 26);
VMARK_TEST_SLOT_AT(force_idr_frame, 27);
VMARK_TEST_SLOT_AT(platform_specific_tweak, 28);
static_assert(sizeof(vmark_api_img_param_target_methods) == 29 * sizeof(void*));

// Every method of the generic target records its inputs as text and fills its
// outputs in order: the n-th output gets n * 10, or the text "s<n>".
std::mutex g_mutex;
std::vector<std::string> g_records;  // Guarded by g_mutex.

template <typename F>
struct Generic;

template <typename... Args>
struct Generic<vmark_core_status (*)(Args...)> {
  static vmark_core_status Call(Args... args) {
    std::string record;
    int output = 0;
    const auto one = [&](auto value) {
      using T = decltype(value);
      if constexpr (std::is_same_v<T, void*>) {
      } else if constexpr (std::is_same_v<T, char**>) {
        *value = strdup(("s" + std::to_string(++output)).c_str());
      } else if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const char*>) {
        *value = static_cast<std::remove_pointer_t<T>>(++output * 10);
      } else if constexpr (std::is_same_v<T, const char*>) {
        record += std::string("'") + value + "' ";
      } else {
        record += std::to_string(value) + " ";
      }
    };
    (one(args), ...);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back(record);
    return kOk;
  }
};

#define VMARK_TEST_SLOT(table, field) table.field = &Generic<decltype(table.field)>::Call

vmark_api_img_param_target_methods GenericMethods() {
  vmark_api_img_param_target_methods m{};
  VMARK_TEST_SLOT(m, apply_static_settings);
  VMARK_TEST_SLOT(m, get_sensor_framerate_milli_hz);
  VMARK_TEST_SLOT(m, set_sensor_framerate_milli_hz);
  VMARK_TEST_SLOT(m, get_stream_dim);
  VMARK_TEST_SLOT(m, set_stream_dim);
  VMARK_TEST_SLOT(m, get_stream_fr_div);
  VMARK_TEST_SLOT(m, set_stream_fr_div);
  VMARK_TEST_SLOT(m, get_encode);
  VMARK_TEST_SLOT(m, set_encode);
  VMARK_TEST_SLOT(m, get_quality);
  VMARK_TEST_SLOT(m, set_quality);
  VMARK_TEST_SLOT(m, get_crop);
  VMARK_TEST_SLOT(m, set_crop);
  VMARK_TEST_SLOT(m, get_osd_settings);
  VMARK_TEST_SLOT(m, set_osd_settings);
  VMARK_TEST_SLOT(m, get_logo_settings);
  VMARK_TEST_SLOT(m, set_logo_settings);
  VMARK_TEST_SLOT(m, get_h264_settings);
  VMARK_TEST_SLOT(m, set_h264_settings);
  VMARK_TEST_SLOT(m, get_usr_rate_control_settings);
  VMARK_TEST_SLOT(m, set_usr_rate_control_settings);
  VMARK_TEST_SLOT(m, get_view_box_settings);
  VMARK_TEST_SLOT(m, set_view_box_settings);
  VMARK_TEST_SLOT(m, get_wb_settings);
  VMARK_TEST_SLOT(m, set_wb_settings);
  VMARK_TEST_SLOT(m, get_pipeline_type);
  VMARK_TEST_SLOT(m, set_pipeline_type);
  VMARK_TEST_SLOT(m, force_idr_frame);
  VMARK_TEST_SLOT(m, platform_specific_tweak);
  return m;
}

class ImagingApiTest : public vmark::test::BrokerPeerTest {
 protected:
  void SetUp() override {
    BrokerPeerTest::SetUp();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
  }
};

// The 29 commands as the command Parts list them: command string, inputs (u
// unsigned, i int, s string) and outputs in order.
constexpr char kCommandTable[] = R"PY(
SEL = [("strm_type", "u"), ("set_type", "i")]
REGION = [(n, "i") for n in ("enable", "x_ul_10th_pct", "y_ul_10th_pct", "x_lr_10th_pct",
                             "y_lr_10th_pct", "y", "cr", "cb")]
RC = [(n, "i") for n in ("alg", "overshoot", "max_quality_i", "max_quality_p", "max_quality_b",
                         "vbr_dur_sec", "vbr_sensitivity")]
CROP = [(n, "i") for n in ("width_100th_pct", "height_100th_pct", "x0_100th_pct", "y0_100th_pct")]
OSD = [("date_time_en", "i"), ("position", "i"), ("user_string", "s"), ("strftime_str", "s")]
LOGO = [("logo_en", "i"), ("logo_position", "i"), ("logo_filename", "s")]
COMMANDS = [
    ("Apply_static_settings", [], []),
    ("Get_sensor_framerate_milli_hz", [("set_type", "i")], [("frame_rate", "i")]),
    ("Set_sensor_framerate_milli_hz", [("set_type", "i"), ("frame_rate", "i")], []),
    ("Get_stream_dim", SEL, [("width", "i"), ("height", "i")]),
    ("Set_stream_dim", SEL + [("width", "i"), ("height", "i")], []),
    ("Get_stream_fr_div", SEL, [("fr_div", "i")]),
    ("Set_stream_fr_div", SEL + [("fr_div", "i")], []),
    ("Get_encode", SEL, [("enc", "i"), ("bitrate", "i"), ("gop", "i")]),
    ("Set_encode", SEL + [("enc", "i"), ("bitrate", "i"), ("gop", "i")], []),
    ("Get_quality", SEL, [("quality", "i")]),
    ("Set_quality", SEL + [("quality", "i")], []),
    ("Get_crop", SEL, CROP),
    ("Set_crop", SEL + CROP, []),
    ("Get_osd_settings", SEL, OSD),
    ("Set_osd_settings", SEL + OSD, []),
    ("Get_logo_settings", SEL, LOGO),
    ("Set_logo_settings", SEL + LOGO, []),
    ("Get_h264_settings", SEL, [("profile", "i"), ("rate_cntl", "i"), ("inter", "i")]),
    ("Set_h264_settings", SEL + [("profile", "i"), ("rate_cntl", "i"), ("inter", "i")], []),
    ("Get_usr_rate_control_settings", SEL, RC),
    ("Set_usr_rate_control_settings", SEL + RC, []),
    ("Get_view_box_settings", SEL + [("box_num", "i")], REGION),
    ("Set_view_box_settings", SEL + [("box_num", "i")] + REGION, []),
    ("Get_wb_settings", [("set_type", "i"), ("region_num", "i")], REGION),
    ("Set_wb_settings", [("set_type", "i"), ("region_num", "i")] + REGION, []),
    ("Get_pipeline_type", [("set_type", "i")], [("pipe_type", "i")]),
    ("Set_pipeline_type", [("set_type", "i"), ("pipe_type", "i")], []),
    ("Force_idr_frame", [("strm_type", "u")], []),
    ("Platform_specific_tweak", [("cmd", "u"), ("arg", "u")], []),
]
)PY";

TEST_F(ImagingApiTest, EveryCommandReachesItsSlotAndAnswersInOrder) {
  const vmark_api_img_param_target_methods methods = GenericMethods();
  vmark_api_img_param_target_methods partial = methods;
  partial.get_crop = nullptr;
  partial.set_osd_settings = nullptr;
  void* target = nullptr;
  void* partial_target = nullptr;
  ASSERT_EQ(vmark_api_img_param_register_callback_target("img_param", nullptr, &target, &methods,
                                                         nullptr, nullptr),
            0);
  ASSERT_EQ(vmark_api_img_param_register_callback_target("partial", vmark::test::VerboseLogCookie(),
                                                         &partial_target, &partial, nullptr,
                                                         nullptr),
            0);
  ASSERT_TRUE(Registered("img_param", "img_param"));
  ASSERT_TRUE(Registered("img_param", "partial"));
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + kCommandTable + R"PY(
init = initiator()
A = "img_param/img_param"
records = []
for name, inputs, outputs in COMMANDS:
    sent = [("command", name)]
    record = ""
    for k, (member, kind) in enumerate(inputs, start=1):
        value = "t%d" % k if kind == "s" else k
        sent.append((member, value))
        record += ("'%s' " % value) if kind == "s" else "%d " % value
    records.append(record)
    answer = call(init, A, json.dumps(dict(sent)))
    wanted = [("response", name)]
    for k, (member, kind) in enumerate(outputs, start=1):
        wanted.append((member, "s%d" % k if kind == "s" else k * 10))
    wanted.append(("status", 0))
    expect(answer, text_of(Obj(wanted)), name)
# Conversions of the selectors.
records.append("0 2 ")
expect(call(init, A, '{"command":"Get_quality","strm_type":-1,"set_type":2.9}'),
       text_of(obj(("response", "Get_quality"), ("quality", 10), ("status", 0))), "conversions")
records.append("2 -1 ")
expect(call(init, A, '{"command":"Get_quality","strm_type":2.9,"set_type":-1}'),
       text_of(obj(("response", "Get_quality"), ("quality", 10), ("status", 0))), "signed")
# Strict reading: without "set_type" the slot is not called.
expect(call(init, A, '{"command":"Get_quality","strm_type":0}'),
       text_of(obj(("response", "Get_quality"), ("status", 4))), "missing")
# Empty slots answer 8; a get's values then travel as 0.
P = "img_param/partial"
expect(call(init, P, '{"command":"Get_crop","strm_type":0,"set_type":1}'),
       text_of(obj(("response", "Get_crop"), ("width_100th_pct", 0), ("height_100th_pct", 0),
                   ("x0_100th_pct", 0), ("y0_100th_pct", 0), ("status", 8))), "empty get")
expect(call(init, P, '{"command":"Set_osd_settings","strm_type":0,"set_type":1,"date_time_en":1,'
                     '"position":1,"user_string":"","strftime_str":"%H"}'),
       text_of(obj(("response", "Set_osd_settings"), ("status", 8))), "empty set")
for record in records:
    print("record " + record)
print("ok")
)PY",
                               {});
  std::string output;
  ASSERT_EQ(peer.Wait(&output), 0) << output;
  // The peer names what each slot must have been given, in order.
  std::vector<std::string> expected;
  std::istringstream lines_of(output);
  std::string line;
  std::string last;
  while (std::getline(lines_of, line)) {
    if (line.rfind("record ", 0) == 0)
      expected.push_back(line.substr(7));
    last = line;
  }
  EXPECT_EQ(last, "ok") << output;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_records, expected);
  }
  const auto lines = TakeLoggedLines();
  EXPECT_TRUE(Logged(lines, VMARK_CORE_LOG_PRIORITY_WARNING,
                     "Img_param Target: img_paramget_crop failed callback function (8)"));
  vmark_api_img_param_unregister_target(partial_target);
  vmark_api_img_param_unregister_target(target);
}

vmark_core_status OsdWithoutText(unsigned int, int, int* enable, int* position, char** user,
                                 char** format, void*) {
  *enable = 1;
  *position = kImgParamOverlayPositionBottomRight;
  *user = nullptr;  // left NULL: the member is left out and the status is 1
  *format = strdup("%H:%M");
  return kOk;
}

struct OsdSeen {
  std::mutex mutex;
  std::vector<std::string> calls;  // Guarded by mutex.
};

TEST_F(ImagingApiTest, OverlayTextsAreCheckedOnEveryPath) {
  vmark_api_img_param_target_methods methods = GenericMethods();
  methods.get_osd_settings = &OsdWithoutText;
  void* target = nullptr;
  ASSERT_EQ(vmark_api_img_param_register_callback_target("img_param", vmark::test::VerboseLogCookie(),
                                                         &target, &methods, nullptr, nullptr),
            0);
  ASSERT_TRUE(Registered("img_param", "img_param"));
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_img_param_initiator_init(vmark::test::VerboseLogCookie(), &initiator, 0,
                                               nullptr),
            0);
  const char* A = "img_param";
  // The builder checks user_string, then strftime_str (or logo_filename).
  const struct {
    const char* user;
    const char* format;
    vmark_core_status status;
    const char* line;
  } kCases[] = {
      {nullptr, "%H", VMARK_CORE_STATUS_INVALID_PARAMS,
       "Initiator: img_param_set_osd_settings_utility_send called with null input pointer "
       "user_string"},
      {"", nullptr, VMARK_CORE_STATUS_INVALID_PARAMS,
       "Initiator: img_param_set_osd_settings_utility_send called with null input pointer "
       "strftime_str"},
      {"Entrance \xff", "%H", VMARK_CORE_STATUS_INVALID_PARAMS,
       "Initiator: img_param_set_osd_settings_utility_send called with invalid UTF-8 in "
       "user_string"},
      {"", "", kOk, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line == nullptr ? "sent" : c.line);
    TakeLoggedLines();
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_records.clear();
    }
    EXPECT_EQ(vmark_api_img_param_set_osd_settings_send(initiator, A, 0, 1, 1, 0, c.user, c.format),
              c.status);
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(TakeLoggedLines(), VMARK_CORE_LOG_PRIORITY_WARNING, c.line));
      std::lock_guard<std::mutex> lock(g_mutex);
      EXPECT_TRUE(g_records.empty());  // nothing was sent
    } else {
      std::lock_guard<std::mutex> lock(g_mutex);
      EXPECT_EQ(g_records, (std::vector<std::string>{"0 1 1 0 '' '' "}));
    }
  }
  EXPECT_EQ(vmark_api_img_param_set_logo_settings_send(initiator, A, 0, 1, 1, 0, nullptr),
            VMARK_CORE_STATUS_INVALID_PARAMS);

  // A handler whose implementation left a text NULL answers 1; the blocking
  // caller's outputs stay as they were, the callback gets 0 and NULL.
  int enable = 7;
  int position = 7;
  char* user = nullptr;
  char* format = nullptr;
  EXPECT_EQ(vmark_api_img_param_get_osd_settings_send(initiator, A, 0, 1, &enable, &position, &user,
                                                      &format),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(enable, 7);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(format, nullptr);
  EXPECT_TRUE(Logged(TakeLoggedLines(), VMARK_CORE_LOG_PRIORITY_WARNING,
                     "Target: img_paramget_osd_settings called with null input pointer "
                     "user_string"));
  void* async = nullptr;
  ASSERT_EQ(vmark_api_img_param_initiator_init(nullptr, &async, 0, nullptr), 0);
  OsdSeen seen;
  ASSERT_EQ(vmark_api_img_param_get_osd_settings_send_async(
                async, A, 0, 1,
                [](char*, vmark_core_status status, int en, int pos, char* u, char* f,
                   void* context) {
                  auto* s = static_cast<OsdSeen*>(context);
                  std::lock_guard<std::mutex> lock(s->mutex);
                  s->calls.push_back(std::to_string(status) + " " + std::to_string(en) + " " +
                                     std::to_string(pos) + " " + (u == nullptr ? "NULL" : u) +
                                     " " + (f == nullptr ? "NULL" : f));
                  std::free(u);
                  std::free(f);
                },
                &seen),
            0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(seen.mutex);
    return !seen.calls.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"1 0 0 NULL NULL"}));
  }
  vmark_api_img_param_initiator_deinit(async);
  vmark_api_img_param_initiator_deinit(initiator);
  vmark_api_img_param_unregister_target(target);
}

TEST_F(ImagingApiTest, PollingTargetHandsOutTextCopies) {
  std::atomic<bool> stop{false};
  std::atomic<bool> registered{false};
  std::mutex mutex;
  std::vector<std::string> seen;  // Guarded by mutex.
  std::thread server([&] {
    void* handle = nullptr;
    ASSERT_EQ(vmark_api_img_param_register_target("poll", nullptr, &handle, nullptr), 0);
    registered = true;
    while (!stop) {
      char* address = nullptr;
      char* uuid = nullptr;
      unsigned int strm = 9;
      int set = 9;
      int enable = 9;
      int position = 9;
      const char* user = nullptr;
      const char* format = nullptr;
      if (vmark_api_img_param_set_osd_settings_receive_command(handle, 0, &address, &uuid, &strm,
                                                               &set, &enable, &position, &user,
                                                               &format) == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(std::to_string(strm) + " " + std::to_string(set) + " '" + user + "' '" +
                         format + "'");
        }
        vmark_api_img_param_set_osd_settings_send_response(handle, address, uuid, kOk);
        std::free(const_cast<char*>(user));
        std::free(const_cast<char*>(format));
        std::free(address);
        std::free(uuid);
      }
      if (vmark_api_img_param_get_logo_settings_receive_command(handle, 0, &address, &uuid, &strm,
                                                                &set) == 0) {
        EXPECT_EQ(vmark_api_img_param_get_logo_settings_send_response(handle, address, uuid, kOk,
                                                                      1, 2, nullptr),
                  VMARK_CORE_STATUS_INVALID_PARAMS);
        vmark_api_img_param_get_logo_settings_send_response(handle, address, uuid, kOk, 1, 2,
                                                            "logo.png");
        std::free(address);
        std::free(uuid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    vmark_api_img_param_unregister_target(handle);
  });
  ASSERT_TRUE(WaitUntil([&] { return registered.load(); }));
  ASSERT_TRUE(Registered("img_param", "poll"));
  RunPeer(R"PY(
init = initiator()
A = "img_param/poll"
expect(call(init, A, '{"command":"Set_osd_settings","strm_type":-1,"set_type":2.9,'
                     '"user_string":"Gate \\"A\\"","date_time_en":1}'),
       text_of(obj(("response", "Set_osd_settings"), ("status", 0))), "set")
expect(call(init, A, '{"command":"Get_logo_settings","strm_type":1,"set_type":1}'),
       text_of(obj(("response", "Get_logo_settings"), ("status", 0), ("logo_en", 1),
                   ("logo_position", 2), ("logo_filename", "logo.png"))), "get")
print("ok")
)PY");
  stop = true;
  server.join();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 2 'Gate \"A\"' ''"}));
}

// The peer serves "img_param/py" and "image_sensor/py": it checks the command
// texts and answers by hand.
constexpr char kImagingPeerTarget[] = R"PY(
img = target("img_param/py")
sensor = target("image_sensor/py")
texts = {
    "Set_usr_rate_control_settings": obj(("command", "Set_usr_rate_control_settings"),
        ("strm_type", 1), ("set_type", 1), ("alg", 2), ("overshoot", -3), ("max_quality_i", 90),
        ("max_quality_p", 80), ("max_quality_b", 70), ("vbr_dur_sec", 60), ("vbr_sensitivity", 50)),
    "Set_wb_settings": obj(("command", "Set_wb_settings"), ("set_type", 3), ("region_num", 15),
        ("enable", 1), ("x_ul_10th_pct", 0), ("y_ul_10th_pct", 10), ("x_lr_10th_pct", 1000),
        ("y_lr_10th_pct", 990), ("y", 16), ("cr", 128), ("cb", 128)),
    "Set_view_box_settings": obj(("command", "Set_view_box_settings"), ("strm_type", 0),
        ("set_type", 1), ("box_num", 2), ("enable", 1), ("x_ul_10th_pct", 100),
        ("y_ul_10th_pct", 200), ("x_lr_10th_pct", 300), ("y_lr_10th_pct", 400), ("y", 235),
        ("cr", 16), ("cb", 240)),
    "Set_crop": obj(("command", "Set_crop"), ("strm_type", 4), ("set_type", 1),
        ("width_100th_pct", 5000), ("height_100th_pct", 5000), ("x0_100th_pct", 2500),
        ("y0_100th_pct", -1)),
    "Get_count": obj(("command", "Get_count")),
    "Get_dimensions": obj(("command", "Get_dimensions"), ("index", 0)),
    "Get_border": obj(("command", "Get_border"), ("index", 0)),
    "Get_view_box_settings": obj(("command", "Get_view_box_settings"), ("strm_type", 0),
        ("set_type", 1), ("box_num", 2)),
    "Get_osd_settings": obj(("command", "Get_osd_settings"), ("strm_type", 0), ("set_type", 1)),
}
answers = {
    "Get_count": '{"response":"Get_count","status":0,"count":1}',
    "Get_dimensions": '{"response":"Get_dimensions","status":0,"width":2592}',
    "Get_border": '{"response":"Get_border","status":0,"x0":8,"y0":-4.9,"dx1":-8,"dy1":-4}',
    "Get_view_box_settings": '{"response":"Get_view_box_settings","status":0,"enable":1,'
                             '"x_ul_10th_pct":100,"cr":16,"cb":240}',
    "Get_osd_settings": '{"response":"Get_osd_settings","status":0,"date_time_en":1,'
                        '"position":5}',
}
poller = zmq.Poller()
poller.register(img, zmq.POLLIN)
poller.register(sensor, zmq.POLLIN)
done = set()
deadline = time.time() + 60
while len(done) < len(texts) and time.time() < deadline:
    for s, _ in poller.poll(200):
        frames = s.recv_multipart()
        name = json.loads(frames[5])["command"]
        expect(frames[5].decode(), text_of(texts[name]), name)
        done.add(name)
        answer = answers.get(name, '{"response":"%s","status":0}' % name)
        s.send_multipart([b"", b"RSP", frames[2], b"", frames[4], answer.encode()])
expect(sorted(done), sorted(texts), "commands")
print("ok")
)PY";

TEST_F(ImagingApiTest, CommandTextsAndHandWrittenAnswersOfAnOutsideTarget) {
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + kImagingPeerTarget,
                               {});
  ASSERT_TRUE(Registered("img_param", "py"));
  ASSERT_TRUE(Registered("image_sensor", "py"));
  void* img = nullptr;
  void* sensor = nullptr;
  ASSERT_EQ(vmark_api_img_param_initiator_init(nullptr, &img, 0, nullptr), 0);
  ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &sensor, 0, nullptr), 0);
  EXPECT_EQ(vmark_api_img_param_set_usr_rate_control_settings_send(img, "py", 1, 1, 2, -3, 90, 80,
                                                                   70, 60, 50),
            0);
  EXPECT_EQ(vmark_api_img_param_set_wb_settings_send(img, "py", 3, 15, 1, 0, 10, 1000, 990, 16,
                                                     128, 128),
            0);
  EXPECT_EQ(vmark_api_img_param_set_view_box_settings_send(img, "py", 0, 1, 2, 1, 100, 200, 300,
                                                           400, 235, 16, 240),
            0);
  EXPECT_EQ(vmark_api_img_param_set_crop_send(img, "py", 4, 1, 5000, 5000, 2500, -1), 0);
  int box[8];
  std::fill(std::begin(box), std::end(box), 77);
  ASSERT_EQ(vmark_api_img_param_get_view_box_settings_send(img, "py", 0, 1, 2, &box[0], &box[1],
                                                           &box[2], &box[3], &box[4], &box[5],
                                                           &box[6], &box[7]),
            0);
  EXPECT_EQ(std::vector<int>(std::begin(box), std::end(box)),
            (std::vector<int>{1, 100, 0, 0, 0, 0, 16, 240}));  // "y" missing: 0
  int enable = 0;
  int position = 0;
  char* user = nullptr;
  char* format = nullptr;
  ASSERT_EQ(vmark_api_img_param_get_osd_settings_send(img, "py", 0, 1, &enable, &position, &user,
                                                      &format),
            0);
  EXPECT_EQ(position, kImgParamOverlayPositionBottomCenter);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(format, nullptr);
  EXPECT_STREQ(user, "");  // missing texts: ""
  EXPECT_STREQ(format, "");
  std::free(user);
  std::free(format);

  unsigned int count = 0;
  unsigned int width = 0;
  unsigned int height = 9;
  int border[4] = {};
  EXPECT_EQ(vmark_api_image_sensor_get_count_send(sensor, "py", &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(vmark_api_image_sensor_get_dimensions_send(sensor, "py", 0, &width, &height), 0);
  EXPECT_EQ(width, 2592u);
  EXPECT_EQ(height, 0u);  // missing: 0
  EXPECT_EQ(vmark_api_image_sensor_get_border_send(sensor, "py", 0, &border[0], &border[1],
                                                   &border[2], &border[3]),
            0);
  EXPECT_EQ(std::vector<int>(std::begin(border), std::end(border)),
            (std::vector<int>{8, -4, -8, -4}));
  std::string output;
  EXPECT_EQ(peer.Wait(&output), 0) << output;
  EXPECT_EQ(output, "ok\n");
  vmark_api_image_sensor_initiator_deinit(sensor);
  vmark_api_img_param_initiator_deinit(img);
}

// The image_sensor stand-in as its own process, with a sensor description.
TEST_F(ImagingApiTest, StandInServesTheDescribedSensor) {
  const auto ini = std::filesystem::path("/tmp") / ("sensor-" + std::to_string(::getpid()) + ".ini");
  std::ofstream(ini) << "[sensor]\nwidth = 2592\nheight = 1944\nframe_rate_milli_hz = 25000\n"
                        "[border]\nx0 = 16\ny0 = 8\ndx1 = -16\ndy1 = -8\n";
  ::setenv("TAVIK_SENSOR_INI", ini.c_str(), 1);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(VMARK_IMAGE_SENSOR_SIM), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, VMARK_IMAGE_SENSOR_SIM, nullptr, nullptr, argv, environ), 0);
  ::unsetenv("TAVIK_SENSOR_INI");
  ASSERT_TRUE(Registered("image_sensor", "image_sensor"));
  void* sensor = nullptr;
  ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &sensor, 0, nullptr), 0);
  unsigned int count = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  int border[4] = {};
  EXPECT_EQ(vmark_api_image_sensor_get_count_send(sensor, "image_sensor", &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(vmark_api_image_sensor_get_dimensions_send(sensor, "image_sensor", 0, &width, &height),
            0);
  EXPECT_EQ(width, 2592u);
  EXPECT_EQ(height, 1944u);
  EXPECT_EQ(vmark_api_image_sensor_get_border_send(sensor, "image_sensor", 0, &border[0],
                                                   &border[1], &border[2], &border[3]),
            0);
  EXPECT_EQ(std::vector<int>(std::begin(border), std::end(border)),
            (std::vector<int>{16, 8, -16, -8}));
  EXPECT_EQ(vmark_api_image_sensor_get_dimensions_send(sensor, "image_sensor", 1, &width, &height),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  EXPECT_EQ(vmark_api_image_sensor_get_border_send(sensor, "image_sensor", 1, &border[0],
                                                   &border[1], &border[2], &border[3]),
            VMARK_CORE_STATUS_INVALID_PARAMS);
  unsigned int major = 0;
  unsigned int minor = 0;
  EXPECT_EQ(vmark_api_image_sensor___get_target_version___send(sensor, "image_sensor", &major,
                                                               &minor),
            0);
  EXPECT_EQ(minor, 3u);
  vmark_api_image_sensor_initiator_deinit(sensor);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove(ini);
}

}  // namespace
