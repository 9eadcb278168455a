// Imaging, optics, positioning and overlay transactions through the router
// daemon to periph-sim's microcontroller, inside scripts/isolate.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DaemonProcess.h"
#include "LogCapture.h"
#include "RouterPeer.h"
#include "tavik/platform/SimulatedGpio.h"
#include "tavik/platform/SimulatedPeripherals.h"
#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_auto_back_focus_0020.h"
#include "vcp2/trans/vcp2trans_day_night_0011.h"
#include "vcp2/trans/vcp2trans_day_night_001d.h"
#include "vcp2/trans/vcp2trans_exposure_001c.h"
#include "vcp2/trans/vcp2trans_flicker_correction_002f.h"
#include "vcp2/trans/vcp2trans_imaging_001a.h"
#include "vcp2/trans/vcp2trans_imaging_control_loops_0022.h"
#include "vcp2/trans/vcp2trans_imaging_pipe_statistics_0024.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"
#include "vcp2/trans/vcp2trans_iris_0010.h"
#include "vcp2/trans/vcp2trans_lens_focus_001f.h"
#include "vcp2/trans/vcp2trans_positioning_002a.h"
#include "vcp2/trans/vcp2trans_sensor_0023.h"
#include "vcp2/trans/vcp2trans_spatial_noise_filter_0030.h"
#include "vcp2/trans/vcp2trans_temporal_noise_filter_0031.h"
#include "vcp2/trans/vcp2trans_triangle_overlay_002b.h"
#include "vcp2/trans/vcp2trans_white_balance_001b.h"
#include "vcp2/trans/vcp2trans_zoom_0021.h"
#include "vmark/core/Logging.h"

namespace {

using tavik::platform::SimulatedMicrocontroller;
using vcp2::testing::DaemonProcess;
using vcp2::testing::WaitFor;
using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<long long>;

constexpr char kRoot[] = "/tmp/platform";
constexpr vcp2_address kImgctrl = 0x0006;
constexpr vcp2_address kDayNight = 0x000E;

struct Seen {
  vcp2_address address;
  int error_id;
  Values values;
  void* context;
};

std::mutex g_mutex;
std::vector<Seen> g_seen;  // Guarded by g_mutex.

void Record(const Seen& seen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_seen.push_back(seen);
}
std::vector<Seen> Taken() {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto seen = g_seen;
  g_seen.clear();
  return seen;
}
std::size_t SeenCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_seen.size();
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

class ImagingTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Taken();
    std::filesystem::create_directories(std::string(kRoot) + "/dev");
    std::filesystem::create_directories("/tmp/sockets");
    tavik::platform::CreateGpioTree(kRoot);
    tavik::platform::AddGpioLine(kRoot, 23, true);
    std::string addresses = "AI256";
    for (const auto& [address, id] : SimulatedMicrocontroller::ImagingAddresses()) {
      addresses += "," + std::to_string(address);
    }
    std::filesystem::create_directories("/etc/settings");
    std::ofstream("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc)
        << "posix_message_queue_enable = BFALSE\nspi_addresses = " << addresses
        << "\nspi_clock = I1000000\nspi_driver = S/dev/spidev0.0\nspi_gpio = I23\n"
           "spi_gpio_edge = Srising\n";
    micro_ = std::make_unique<SimulatedMicrocontroller>(
        SimulatedMicrocontroller::Options{std::string(kRoot) + "/dev/spidev0.0",
                                          std::string(kRoot) + "/sys/class/gpio/gpio23/value",
                                          {0x0100},
                                          true});
    daemon_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(daemon_.Notification(), "READY=1");
    ASSERT_EQ(vcp2trans_init(nullptr, &cookie_, &handle_), 0);
    vmark::test::TakeCapturedLines();
  }
  void TearDown() override {
    EXPECT_EQ(vcp2trans_deinit(handle_), 0);
    daemon_.Signal(SIGTERM);
    daemon_.Wait();
  }

  // Opcode and payload (hex) of the last command the microcontroller took at
  // the address.
  std::string LastCommand(vcp2_address address) {
    std::string last;
    for (const auto& frame : micro_->TakeReceived()) {
      if ((frame[2] | frame[3] << 8) == address && frame[8] == VCP2_MESSAGE_TYPE_COMMAND) {
        last = Hex(Bytes(frame.begin() + 9, frame.end()));
      }
    }
    return last;
  }

  // One event at a time: the router fetches frames on its interrupt thread
  // and clocks them in with commands on another, so frames queued together
  // may overtake each other on their way to the application.
  void Event(vcp2_address address, std::uint8_t id, const Bytes& payload) {
    micro_->Event(address, id, payload);
    ASSERT_TRUE(WaitFor([this] { return micro_->Queued() == 0; }));
    RoundTrip(address);
  }

  // A blocking round trip: events fetched before it have been dispatched.
  void RoundTrip(vcp2_address address) {
    std::uint16_t fault = 0;
    ASSERT_EQ(vcp2trans_common_get_fault(handle_, address, nullptr, &fault), 0);
  }

  vmark::core::_vmark_core_logCookie cookie_{"vcp2trans-imaging-test", false};
  std::unique_ptr<SimulatedMicrocontroller> micro_;
  DaemonProcess daemon_;
  void* handle_ = nullptr;
};

// A command with its exact bytes and the answer's values with their sign, in
// both forms. `sent` is the opcode and the whole 22-byte payload.
struct Case {
  const char* what;
  vcp2_address address;
  std::uint8_t opcode;
  Bytes answer;
  std::string sent;
  Values values;
  std::function<int(void*, Values*)> blocking;
  std::function<int(void*)> async;
};

std::string Sent(const std::string& opcode_and_payload) {
  return opcode_and_payload + std::string(46 - opcode_and_payload.size(), '0');
}

template <typename E>
void Done(vcp2_address address, E* error, Values values) {
  Record({address, error->id, std::move(values), nullptr});
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"imgctrl get_param GENERAL_BRIGHTNESS",
       kImgctrl,
       0x20,
       {0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0,
        0, 8},
       Sent("20030100"),
       {0x0103, -1, 0x180, -256, 256, 8},
       [](void* h, Values* v) {
         std::uint16_t echo = 0;
         std::int32_t cur = 0, def = 0, min = 0, max = 0;
         std::uint8_t q = 0;
         const int r = vcp2trans_imgctrl_0006_get_param(h, kImgctrl, nullptr, 0x0103, 0, &echo,
                                                        &cur, &def, &min, &max, &q);
         *v = {echo, cur, def, min, max, q};
         return r;
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_get_param_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, std::uint16_t echo,
                std::int32_t cur, std::int32_t def, std::int32_t min, std::int32_t max,
                std::uint8_t q, void*) {
               Done(a, e, {echo, cur, def, min, max, q});
             },
             nullptr, 0x0103, 0);
       }},
      {"imgctrl set_param ZOOM_POSITION -1",
       kImgctrl,
       0x21,
       {},
       Sent("21"
            "0008"
            "ffffffff"
            "00"),
       {},
       [](void* h, Values*) {
         return vcp2trans_imgctrl_0006_set_param(h, kImgctrl, nullptr, 0x0800, -1, 0);
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_set_param_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, void*) { Done(a, e, {}); },
             nullptr, 0x0800, -1, 0);
       }},
      {"imgctrl set_focus_region: index last",
       kImgctrl,
       0x25,
       {7},
       Sent("25"
            "0100"
            "0200"
            "0300"
            "0400"
            "00"),
       {7},
       [](void* h, Values* v) {
         std::uint8_t idx = 0;
         const int r =
             vcp2trans_imgctrl_0006_set_focus_region(h, kImgctrl, nullptr, 1, 2, 3, 4, 0, &idx);
         *v = {idx};
         return r;
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_set_focus_region_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, std::uint8_t idx, void*) {
               Done(a, e, {idx});
             },
             nullptr, 1, 2, 3, 4, 0);
       }},
      {"imgctrl white_balance_macbeth_square",
       kImgctrl,
       0x29,
       {},
       Sent("29"
            "0002"
            "6400c8002c019001"),
       {},
       [](void* h, Values*) {
         return vcp2trans_imgctrl_0006_white_balance_macbeth_square(
             h, kImgctrl, nullptr, 0, VCP2_IMGCTRL_0006_MACBETH_SQUARE_WHITE, 100, 200, 300, 400);
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_white_balance_macbeth_square_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, void*) { Done(a, e, {}); },
             nullptr, 0, VCP2_IMGCTRL_0006_MACBETH_SQUARE_WHITE, 100, 200, 300, 400);
       }},
      {"imgctrl get_sensor_dimensions: height first",
       kImgctrl,
       0x22,
       {0x38, 0x04, 0x80, 0x07},
       Sent("2200"),
       {1080, 1920},
       [](void* h, Values* v) {
         std::uint16_t height = 0, width = 0;
         const int r =
             vcp2trans_imgctrl_0006_get_sensor_dimensions(h, kImgctrl, nullptr, 0, &height, &width);
         *v = {height, width};
         return r;
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_get_sensor_dimensions_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, std::uint16_t height,
                std::uint16_t width, void*) {
               Done(a, e, {height, width});
             },
             nullptr, 0);
       }},
      {"imgctrl dump_raw_image: reserved skipped",
       kImgctrl,
       0x23,
       {0xAA, 0xBB, 0x00, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00},
       Sent("2300"),
       {0x80000000LL, 0x1000},
       [](void* h, Values* v) {
         std::uint32_t ram = 0, size = 0;
         const int r = vcp2trans_imgctrl_0006_dump_raw_image(h, kImgctrl, nullptr, 0, &ram, &size);
         *v = {ram, size};
         return r;
       },
       [](void* h) {
         return vcp2trans_imgctrl_0006_dump_raw_image_async(
             h, kImgctrl,
             [](void*, vcp2_address a, vcp2_error_imgctrl_0006_error* e, std::uint32_t ram,
                std::uint32_t size, void*) {
               Done(a, e, {ram, size});
             },
             nullptr, 0);
       }},
      {"iris set_position: index at byte 1",
       0x0010,
       0x20,
       {},
       Sent("20"
            "0001"
            "04030201"),
       {},
       [](void* h, Values*) {
         return vcp2trans_iris_0010_set_position(h, 0x0010, nullptr, 1, 0x01020304);
       },
       [](void* h) {
         return vcp2trans_iris_0010_set_position_async(
             h, 0x0010,
             [](void*, vcp2_address a, vcp2_error_iris_0010_error* e, void*) { Done(a, e, {}); },
             nullptr, 1, 0x01020304);
       }},
      {"positioning set_position fills the payload",
       0x002A,
       0x21,
       {},
       "21"
       "0000905f01003850ffff102700008813000014000500",
       {},
       [](void* h, Values*) {
         return vcp2trans_positioning_002a_set_position(h, 0x002A, nullptr, 0, 90000, -45000, 10000,
                                                        5000, 20, 5);
       },
       [](void* h) {
         return vcp2trans_positioning_002a_set_position_async(
             h, 0x002A,
             [](void*, vcp2_address a, vcp2_error_positioning_002a_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 0, 90000, -45000, 10000, 5000, 20, 5);
       }},
      {"positioning set_velocity: s16 zoom velocity",
       0x002A,
       0x23,
       {},
       Sent("23"
            "0000"
            "e8030000"
            "18fcffff"
            "ffff"),
       {},
       [](void* h, Values*) {
         return vcp2trans_positioning_002a_set_velocity(h, 0x002A, nullptr, 0, 1000, -1000, -1);
       },
       [](void* h) {
         return vcp2trans_positioning_002a_set_velocity_async(
             h, 0x002A,
             [](void*, vcp2_address a, vcp2_error_positioning_002a_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 0, 1000, -1000, -1);
       }},
      {"positioning get_velocity: signed answers",
       0x002A,
       0x22,
       {0x11, 0x22, 0x18, 0xFC, 0xFF, 0xFF, 0xE8, 0x03, 0, 0, 0xFF, 0xFF},
       Sent("2200"),
       {-1000, 1000, -1},
       [](void* h, Values* v) {
         std::int32_t pan = 0, tilt = 0;
         std::int16_t zoom = 0;
         const int r =
             vcp2trans_positioning_002a_get_velocity(h, 0x002A, nullptr, 0, &pan, &tilt, &zoom);
         *v = {pan, tilt, zoom};
         return r;
       },
       [](void* h) {
         return vcp2trans_positioning_002a_get_velocity_async(
             h, 0x002A,
             [](void*, vcp2_address a, vcp2_error_positioning_002a_error* e, std::int32_t pan,
                std::int32_t tilt, std::int16_t zoom, void*) {
               Done(a, e, {pan, tilt, zoom});
             },
             nullptr, 0);
       }},
      {"positioning clear_soft_limits",
       0x002A,
       0x2e,
       {},
       Sent("2e"
            "01000100"),
       {},
       [](void* h, Values*) {
         return vcp2trans_positioning_002a_clear_soft_limits(h, 0x002A, nullptr, 1, 0, 1, 0);
       },
       [](void* h) {
         return vcp2trans_positioning_002a_clear_soft_limits_async(
             h, 0x002A,
             [](void*, vcp2_address a, vcp2_error_positioning_002a_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 1, 0, 1, 0);
       }},
      {"triangle set_triangle_positioning_coordinates: reserved2 dropped",
       0x002B,
       0x26,
       {},
       Sent("26"
            "00000300"
            "0000905f0100c8af00000a00"),
       {},
       [](void* h, Values*) {
         return vcp2trans_triangle_overlay_002b_set_triangle_positioning_coordinates(
             h, 0x002B, nullptr, 0, 3, 90000, 45000, 10);
       },
       [](void* h) {
         return vcp2trans_triangle_overlay_002b_set_triangle_positioning_coordinates_async(
             h, 0x002B,
             [](void*, vcp2_address a, vcp2_error_triangle_overlay_002b_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 0, 3, 90000, 45000, 10);
       }},
      {"triangle get_triangle_positioning_coordinates: u32 tilt",
       0x002B,
       0x25,
       {0x55, 0x66, 0x90, 0x5F, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00},
       Sent("25"
            "00020500"),
       {90000, 4294967295LL, 10},
       [](void* h, Values* v) {
         std::uint32_t pan = 0, tilt = 0;
         std::uint16_t zoom = 0;
         const int r = vcp2trans_triangle_overlay_002b_get_triangle_positioning_coordinates(
             h, 0x002B, nullptr, 2, 5, &pan, &tilt, &zoom);
         *v = {pan, tilt, zoom};
         return r;
       },
       [](void* h) {
         return vcp2trans_triangle_overlay_002b_get_triangle_positioning_coordinates_async(
             h, 0x002B,
             [](void*, vcp2_address a, vcp2_error_triangle_overlay_002b_error* e, std::uint32_t pan,
                std::uint32_t tilt, std::uint16_t zoom, void*) {
               Done(a, e, {pan, tilt, zoom});
             },
             nullptr, 2, 5);
       }},
      {"triangle set_triangle_field_of_view_coordinates",
       0x002B,
       0x28,
       {},
       Sent("28"
            "00000100"
            "6400c800f40184038403c800"),
       {},
       [](void* h, Values*) {
         return vcp2trans_triangle_overlay_002b_set_triangle_field_of_view_coordinates(
             h, 0x002B, nullptr, 0, 1, 100, 200, 500, 900, 900, 200);
       },
       [](void* h) {
         return vcp2trans_triangle_overlay_002b_set_triangle_field_of_view_coordinates_async(
             h, 0x002B,
             [](void*, vcp2_address a, vcp2_error_triangle_overlay_002b_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 0, 1, 100, 200, 500, 900, 900, 200);
       }},
      {"triangle get_triangle_count: layout A",
       0x002B,
       0x20,
       {0xFF, 0xFF},
       Sent("2002"),
       {65535},
       [](void* h, Values* v) {
         std::uint16_t count = 0;
         const int r =
             vcp2trans_triangle_overlay_002b_get_triangle_count(h, 0x002B, nullptr, 2, &count);
         *v = {count};
         return r;
       },
       [](void* h) {
         return vcp2trans_triangle_overlay_002b_get_triangle_count_async(
             h, 0x002B,
             [](void*, vcp2_address a, vcp2_error_triangle_overlay_002b_error* e,
                std::uint16_t count, void*) { Done(a, e, {count}); },
             nullptr, 2);
       }},
      {"imaging set_contrast",
       0x001A,
       0x25,
       {},
       Sent("25"
            "0080"),
       {},
       [](void* h, Values*) {
         return vcp2trans_imaging_001a_set_contrast(h, 0x001A, nullptr, 0, 128);
       },
       [](void* h) {
         return vcp2trans_imaging_001a_set_contrast_async(
             h, 0x001A,
             [](void*, vcp2_address a, vcp2_error_imaging_001a_error* e, void*) { Done(a, e, {}); },
             nullptr, 0, 128);
       }},
      {"imaging get_saturation",
       0x001A,
       0x2a,
       {0x32, 0x00, 0x64},
       Sent("2a00"),
       {50, 0, 100},
       [](void* h, Values* v) {
         std::uint8_t s = 0, min = 0, max = 0;
         const int r = vcp2trans_imaging_001a_get_saturation(h, 0x001A, nullptr, 0, &s, &min, &max);
         *v = {s, min, max};
         return r;
       },
       [](void* h) {
         return vcp2trans_imaging_001a_get_saturation_async(
             h, 0x001A,
             [](void*, vcp2_address a, vcp2_error_imaging_001a_error* e, std::uint8_t s,
                std::uint8_t min, std::uint8_t max, void*) {
               Done(a, e, {s, min, max});
             },
             nullptr, 0);
       }},
      {"white_balance get_auto_red_offset: s16",
       0x001B,
       0x22,
       {0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x01},
       Sent("2200"),
       {-5, -256, 256},
       [](void* h, Values* v) {
         std::int16_t offset = 0, min = 0, max = 0;
         const int r = vcp2trans_white_balance_001b_get_auto_red_offset(h, 0x001B, nullptr, 0,
                                                                        &offset, &min, &max);
         *v = {offset, min, max};
         return r;
       },
       [](void* h) {
         return vcp2trans_white_balance_001b_get_auto_red_offset_async(
             h, 0x001B,
             [](void*, vcp2_address a, vcp2_error_white_balance_001b_error* e, std::int16_t o,
                std::int16_t min, std::int16_t max, void*) {
               Done(a, e, {o, min, max});
             },
             nullptr, 0);
       }},
      {"white_balance set_auto_red_offset",
       0x001B,
       0x23,
       {},
       Sent("23"
            "0000"
            "fbff"),
       {},
       [](void* h, Values*) {
         return vcp2trans_white_balance_001b_set_auto_red_offset(h, 0x001B, nullptr, 0, -5);
       },
       [](void* h) {
         return vcp2trans_white_balance_001b_set_auto_red_offset_async(
             h, 0x001B,
             [](void*, vcp2_address a, vcp2_error_white_balance_001b_error* e, void*) {
               Done(a, e, {});
             },
             nullptr, 0, -5);
       }},
      {"spatial noise filter get_enable",
       0x0030,
       0x20,
       {1},
       Sent("2003"),
       {1},
       [](void* h, Values* v) {
         std::uint8_t enable = 0;
         const int r =
             vcp2trans_spatial_noise_filter_0030_get_enable(h, 0x0030, nullptr, 3, &enable);
         *v = {enable};
         return r;
       },
       [](void* h) {
         return vcp2trans_spatial_noise_filter_0030_get_enable_async(
             h, 0x0030,
             [](void*, vcp2_address a, vcp2_error_spatial_noise_filter_0030_error* e,
                std::uint8_t enable, void*) { Done(a, e, {enable}); },
             nullptr, 3);
       }},
      {"temporal noise filter get_enable: same bytes",
       0x0031,
       0x20,
       {2},
       Sent("2003"),
       {2},
       [](void* h, Values* v) {
         std::uint8_t enable = 0;
         const int r =
             vcp2trans_temporal_noise_filter_0031_get_enable(h, 0x0031, nullptr, 3, &enable);
         *v = {enable};
         return r;
       },
       [](void* h) {
         return vcp2trans_temporal_noise_filter_0031_get_enable_async(
             h, 0x0031,
             [](void*, vcp2_address a, vcp2_error_temporal_noise_filter_0031_error* e,
                std::uint8_t enable, void*) { Done(a, e, {enable}); },
             nullptr, 3);
       }},
      {"zoom set_position",
       0x0021,
       0x21,
       {},
       Sent("21"
            "0100"
            "3412"),
       {},
       [](void* h, Values*) {
         return vcp2trans_zoom_0021_set_position(h, 0x0021, nullptr, 1, 0x1234);
       },
       [](void* h) {
         return vcp2trans_zoom_0021_set_position_async(
             h, 0x0021,
             [](void*, vcp2_address a, vcp2_error_zoom_0021_error* e, void*) { Done(a, e, {}); },
             nullptr, 1, 0x1234);
       }},
  };
  return cases;
}

TEST_F(ImagingTransactionTest, CommandsAndAnswersCrossTheRouterByteForByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    for (bool async : {false, true}) {
      SCOPED_TRACE(async ? "asynchronous" : "blocking");
      micro_->Answer(c.address, c.opcode, c.answer);
      LastCommand(c.address);
      Values values;
      if (async) {
        ASSERT_EQ(c.async(handle_), 0);
        ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
        const Seen seen = Taken()[0];
        EXPECT_EQ(seen.address, c.address);
        EXPECT_EQ(seen.error_id, 0);
        values = seen.values;
      } else {
        ASSERT_EQ(c.blocking(handle_, &values), 0);
      }
      EXPECT_EQ(LastCommand(c.address), c.sent);
      EXPECT_EQ(values, c.values);
    }
  }
}

TEST_F(ImagingTransactionTest, ErrorsComeAsRecordsAndLeaveResultsUntouched) {
  // A value out of the parameter's bounds: the peripheral refuses it.
  vcp2_error_imgctrl_0006_error* error = nullptr;
  EXPECT_EQ(vcp2trans_imgctrl_0006_set_param(handle_, kImgctrl, &error, 0x0800, 25601, 0), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_peripheral_address, kImgctrl);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(error->data.payload[0], 2);  // the value's position
  std::free(error);
  // Without a pointer nothing is allocated; the results stay as they were.
  std::uint16_t echo = 0xAAAA;
  std::int32_t cur = 7, def = 7, min = 7, max = 7;
  std::uint8_t q = 7;
  EXPECT_EQ(vcp2trans_imgctrl_0006_get_param(handle_, kImgctrl, nullptr, 0x7777, 0, &echo, &cur,
                                             &def, &min, &max, &q),
            -1);
  EXPECT_EQ(echo, 0xAAAA);
  EXPECT_EQ(cur, 7);
  // A transport failure leaves the error pointer and the results alone.
  error = reinterpret_cast<vcp2_error_imgctrl_0006_error*>(0x1);
  EXPECT_NE(vcp2trans_imgctrl_0006_get_param(nullptr, kImgctrl, &error, 0x0103, 0, &echo, &cur,
                                             &def, &min, &max, &q),
            0);
  EXPECT_EQ(error, reinterpret_cast<vcp2_error_imgctrl_0006_error*>(0x1));
  EXPECT_EQ(echo, 0xAAAA);

  // A command no peripheral takes is answered by the router: no caller waits
  // for good.
  EXPECT_EQ(vcp2trans_imgctrl_0006_get_param(handle_, 0x0777, &error, 0x0103, 0, &echo, &cur, &def,
                                             &min, &max, &q),
            -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_UNKNOWN_PERIPHERAL);
  EXPECT_EQ(echo, 0xAAAA);
  std::free(error);

  // A class error id reaches the caller with a zero detail.
  vcp2_error_auto_back_focus_0020_error* back = nullptr;
  EXPECT_EQ(vcp2trans_auto_back_focus_0020_move_calibrated_home(handle_, 0x0020, &back, 0), -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, VCP2_AUTO_BACK_FOCUS_0020_ERROR_NOT_CALIBRATED);
  EXPECT_EQ(back->error_peripheral_address, 0x0020);
  EXPECT_EQ(Bytes(back->data.payload, back->data.payload + 18), Bytes(18, 0));
  std::free(back);
  std::uint8_t focus_idx = 0;
  ASSERT_EQ(vcp2trans_imgctrl_0006_move_to_zcal(handle_, kImgctrl, nullptr, 0, &focus_idx), 0);
  EXPECT_EQ(vcp2trans_auto_back_focus_0020_move_calibrated_home(handle_, 0x0020, nullptr, 0), 0);

  // The asynchronous form: zero values beside the decoded record.
  micro_->AnswerError(kImgctrl, 0x20, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {2, 0});
  ASSERT_EQ(Cases()[0].async(handle_), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  const Seen seen = Taken()[0];
  EXPECT_EQ(seen.address, kImgctrl);
  EXPECT_EQ(seen.error_id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(seen.values, Values(6, 0));
  // Refused by the transport: nothing waits for an answer.
  EXPECT_NE(Cases()[0].async(nullptr), 0);
}

TEST_F(ImagingTransactionTest, TheStoreKeepsValuesWithinTheirBounds) {
  ASSERT_EQ(vcp2trans_imgctrl_0006_set_param(handle_, kImgctrl, nullptr, 0x0800, 12800, 0), 0);
  std::uint16_t echo = 0;
  std::int32_t cur = 0, def = 0, min = 0, max = 0;
  std::uint8_t q = 0;
  ASSERT_EQ(vcp2trans_imgctrl_0006_get_param(handle_, kImgctrl, nullptr, 0x0800, 0, &echo, &cur,
                                             &def, &min, &max, &q),
            0);
  EXPECT_EQ((Values{echo, cur, def, min, max, q}), (Values{0x0800, 12800, 0, 0, 25600, 8}));
  std::uint8_t state = 9;
  ASSERT_EQ(vcp2trans_day_night_0011_set_state(handle_, kDayNight, nullptr, 0, 1), 0);
  ASSERT_EQ(vcp2trans_day_night_0011_get_state(handle_, kDayNight, nullptr, 0, &state), 0);
  EXPECT_EQ(state, 1);
  vcp2_error_day_night_0011_error* error = nullptr;
  EXPECT_EQ(vcp2trans_day_night_0011_set_state(handle_, kDayNight, &error, 0, 2), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  std::free(error);
  // find_peripheral learns the class of each address from the peripheral.
  vcp2_address* found = vcp2trans_find_peripheral(handle_, VCP2_DAY_NIGHT_0011_PERIPHERAL_ID);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found[0], kDayNight);
  EXPECT_EQ(found[1], 0);
  std::free(found);
}

void Throwing(void*, vcp2_address, vcp2_error_imgctrl_0006_error*, std::uint8_t, void*) {
  throw std::runtime_error("callback failed");
}

TEST_F(ImagingTransactionTest, ACallbackThatThrowsIsLoggedOnceAndTheNextAnswerIsHandled) {
  ASSERT_EQ(vcp2trans_imgctrl_0006_trigger_focus_async(handle_, kImgctrl, &Throwing, nullptr, 0),
            0);
  std::vector<std::string> texts;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& line : vmark::test::TakeCapturedLines()) {
      texts.push_back(line.text);
    }
    return !texts.empty();
  }));
  RoundTrip(kImgctrl);
  for (const auto& line : vmark::test::TakeCapturedLines()) {
    texts.push_back(line.text);
  }
  EXPECT_EQ(texts, std::vector<std::string>{"Failed calling callback for trigger_focus"});
  ASSERT_EQ(Cases()[2].async(handle_), 0);
  EXPECT_TRUE(WaitFor([] { return SeenCount() == 1; }));
}

void OnMovement(void*, vcp2_address address, std::uint8_t index, std::uint8_t movement,
                void* context) {
  Record({address, 0, {index, movement}, context});
}
void OnFocus(void*, vcp2_address address, std::uint8_t index, std::uint8_t movement,
             void* context) {
  Record({address, 0, {0x21, index, movement}, context});
}

TEST_F(ImagingTransactionTest, EventsReachTheirOwnCallbacksInRegistrationOrder) {
  int first = 1, second = 2;
  ASSERT_EQ(vcp2trans_imgctrl_0006_day_night_movement_change_register_callback(handle_, kImgctrl,
                                                                               &OnMovement, &first),
            0);
  ASSERT_EQ(vcp2trans_imgctrl_0006_day_night_movement_change_register_callback(
                handle_, kImgctrl, &OnMovement, &second),
            0);
  ASSERT_EQ(vcp2trans_imgctrl_0006_day_night_movement_change_register_callback(handle_, kImgctrl,
                                                                               &OnMovement, &first),
            0);  // again: runs twice
  ASSERT_EQ(vcp2trans_imgctrl_0006_focus_movement_change_register_callback(handle_, kImgctrl,
                                                                           &OnFocus, &second),
            0);
  // The filter moves when the day/night state changes: start, then stop.
  ASSERT_EQ(vcp2trans_day_night_0011_set_state(handle_, kDayNight, nullptr, 0, 1), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 6; }));
  RoundTrip(kImgctrl);
  auto seen = Taken();
  ASSERT_EQ(seen.size(), 6u);
  const void* contexts[] = {&first, &second, &first};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(seen[i].address, kImgctrl);
    EXPECT_EQ(seen[i].values, (Values{0, i < 3 ? 1 : 0}));  // no focus event among them
    EXPECT_EQ(seen[i].context, contexts[i % 3]);
  }

  // First match only; a context that matches nothing removes nothing.
  int other = 3;
  EXPECT_EQ(vcp2trans_imgctrl_0006_day_night_movement_change_unregister_callback_with_context(
                handle_, kImgctrl, &OnMovement, &other),
            0);
  EXPECT_EQ(vcp2trans_imgctrl_0006_day_night_movement_change_unregister_callback(handle_, kImgctrl,
                                                                                 &OnMovement),
            0);
  std::uint8_t focus_idx = 0;
  ASSERT_EQ(vcp2trans_imgctrl_0006_trigger_focus(handle_, kImgctrl, nullptr, 0, &focus_idx), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 2; }));
  ASSERT_EQ(vcp2trans_day_night_0011_set_state(handle_, kDayNight, nullptr, 0, 0), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 6; }));
  RoundTrip(kImgctrl);
  seen = Taken();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].values, (Values{0x21, 0, 1}));
  EXPECT_EQ(seen[1].values, (Values{0x21, 0, 0}));
  EXPECT_EQ(seen[2].context, &second);
  EXPECT_EQ(seen[3].context, &first);

  // An event id of 32 or more the class does not know reaches no callback.
  Event(kImgctrl, 0x22, {0, 1});
  EXPECT_EQ(SeenCount(), 0u);
}

// Every class with events: the printer's line, its replacement, and that the
// classes without events install only the common printers.
struct PrinterCase {
  vcp2_address address;
  std::uint8_t event;
  const char* line;  // empty: a class without events
  std::function<int(void*, vcp2_address)> register_default;
  std::function<int(void*, vcp2_address, void*)> register_user;
};

TEST_F(ImagingTransactionTest, DefaultPrintersUntilAUserCallbackReplacesThem) {
  const PrinterCase cases[] = {
      {kImgctrl, 0x20,
       "imgctrl_0006:day_night_movement_change fired at peripheral address 0x0006 context 0x6\n",
       vcp2trans_imgctrl_0006_register_default_callbacks,
       [](void* h, vcp2_address a, void* c) {
         return vcp2trans_imgctrl_0006_day_night_movement_change_register_callback(h, a,
                                                                                   &OnMovement, c);
       }},
      {kImgctrl, 0x21,
       "imgctrl_0006:focus_movement_change fired at peripheral address 0x0006 context 0x6\n",
       vcp2trans_imgctrl_0006_register_default_callbacks,
       [](void* h, vcp2_address a, void* c) {
         return vcp2trans_imgctrl_0006_focus_movement_change_register_callback(h, a, &OnMovement,
                                                                               c);
       }},
      {0x001D, 0x20,
       "day_night_001d:movement_change fired at peripheral address 0x001D context 0x1d\n",
       vcp2trans_day_night_001d_register_default_callbacks,
       [](void* h, vcp2_address a, void* c) {
         return vcp2trans_day_night_001d_movement_change_register_callback(h, a, &OnMovement, c);
       }},
      {0x001F, 0x20,
       "lens_focus_001f:movement_change fired at peripheral address 0x001F context 0x1f\n",
       vcp2trans_lens_focus_001f_register_default_callbacks,
       [](void* h, vcp2_address a, void* c) {
         return vcp2trans_lens_focus_001f_movement_change_register_callback(h, a, &OnMovement, c);
       }},
      {0x002A, 0x20,
       "positioning_002a:movement_change fired at peripheral address 0x002A context 0x2a\n",
       vcp2trans_positioning_002a_register_default_callbacks,
       [](void* h, vcp2_address a, void* c) {
         return vcp2trans_positioning_002a_movement_change_register_callback(
             h, a,
             [](void*, vcp2_address address, std::uint8_t index, std::uint8_t pan,
                std::uint8_t tilt, std::uint8_t zoom, void* context) {
               Record({address, 0, {index, pan, tilt, zoom}, context});
             },
             c);
       }},
      {0x0010, 0, "", vcp2trans_iris_0010_register_default_callbacks, nullptr},
      {0x000E, 0, "", vcp2trans_day_night_0011_register_default_callbacks, nullptr},
      {0x001A, 0, "", vcp2trans_imaging_001a_register_default_callbacks, nullptr},
      {0x001B, 0, "", vcp2trans_white_balance_001b_register_default_callbacks, nullptr},
      {0x001C, 0, "", vcp2trans_exposure_001c_register_default_callbacks, nullptr},
      {0x0020, 0, "", vcp2trans_auto_back_focus_0020_register_default_callbacks, nullptr},
      {0x0021, 0, "", vcp2trans_zoom_0021_register_default_callbacks, nullptr},
      {0x0022, 0, "", vcp2trans_imaging_control_loops_0022_register_default_callbacks, nullptr},
      {0x0023, 0, "", vcp2trans_sensor_0023_register_default_callbacks, nullptr},
      {0x0024, 0, "", vcp2trans_imaging_pipe_statistics_0024_register_default_callbacks, nullptr},
      {0x002B, 0, "", vcp2trans_triangle_overlay_002b_register_default_callbacks, nullptr},
      {0x002F, 0, "", vcp2trans_flicker_correction_002f_register_default_callbacks, nullptr},
      {0x0030, 0, "", vcp2trans_spatial_noise_filter_0030_register_default_callbacks, nullptr},
      {0x0031, 0, "", vcp2trans_temporal_noise_filter_0031_register_default_callbacks, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    char common[128];
    std::snprintf(common, sizeof common,
                  "common:reset_occurred fired at peripheral address 0x%04X context %p\n",
                  c.address, reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.address)));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(c.register_default(handle_, c.address), 0);
    ASSERT_EQ(c.register_default(handle_, c.address), 0);  // still one printer each
    Event(c.address, 0x00, {0, 0});
    if (c.register_user != nullptr) {
      Event(c.address, c.event, {0, 1, 0, 2});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(common) + c.line);
    if (c.register_user == nullptr) {
      continue;
    }
    int mine = 0;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(c.register_user(handle_, c.address, &mine), 0);
    Event(c.address, c.event, {0, 1, 0, 2});
    ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
    EXPECT_EQ(Taken()[0].context, &mine);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

// One line to periph-sim's control socket; its whole reply.
std::string Control(const std::string& path, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "cannot connect";
  }
  const std::string out = line + "\n";
  EXPECT_EQ(::write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reply;
}

// periph-sim as the program run-camera starts: error answers injected and the
// timed record read through its control socket.
TEST(PeriphSimProgramTest, ControlSocketInjectsErrorsAndShowsTheRecord) {
  const std::string control = "/tmp/periph-sim.sock";
  std::filesystem::create_directories("/tmp/sockets");
  std::filesystem::create_directories("/etc/settings");
  std::string addresses = "AI256";
  for (const auto& [address, id] : SimulatedMicrocontroller::ImagingAddresses()) {
    addresses += "," + std::to_string(address);
  }
  std::ofstream("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc)
      << "posix_message_queue_enable = BFALSE\nspi_addresses = " << addresses
      << "\nspi_clock = I1000000\nspi_driver = S/dev/spidev0.0\nspi_gpio = I23\n"
         "spi_gpio_edge = Srising\n";
  DaemonProcess sim;
  sim.Start(PERIPH_SIM, {"--root", kRoot, "--gpio", "23", "--control", control});
  ASSERT_EQ(sim.Notification(), "READY=1");
  DaemonProcess router;
  router.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
  ASSERT_EQ(router.Notification(), "READY=1");
  void* handle = nullptr;
  ASSERT_EQ(vcp2trans_init(nullptr, nullptr, &handle), 0);

  EXPECT_EQ(Control(control, "spi-error 6 0x24 7"), "ok\n");
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint8_t focus_idx = 0;
  EXPECT_EQ(vcp2trans_imgctrl_0006_trigger_focus(handle, kImgctrl, &error, 0, &focus_idx), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, 7);
  std::free(error);
  EXPECT_EQ(vcp2trans_imgctrl_0006_trigger_focus(handle, kImgctrl, nullptr, 0, &focus_idx), 0);
  EXPECT_EQ(Control(control, "spi-answer 6 0x24 2a"), "ok\n");
  EXPECT_EQ(vcp2trans_imgctrl_0006_trigger_focus(handle, kImgctrl, nullptr, 0, &focus_idx), 0);
  EXPECT_EQ(focus_idx, 0x2a);

  const std::string record = Control(control, "spi-received");
  std::istringstream lines(record);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "ok 3");
  std::uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t time_us = 0;
    std::string frame;
    lines >> time_us >> frame;
    EXPECT_GE(time_us, last);
    last = time_us;
    ASSERT_EQ(frame.size(), 64u);
    EXPECT_EQ(frame.substr(4, 4), "0600");     // address 6
    EXPECT_EQ(frame.substr(16, 6), "002400");  // a command, trigger_focus, device 0
  }
  EXPECT_EQ(Control(control, "spi-received"), "ok 0\n");
  EXPECT_EQ(Control(control, "spi-error 6"), "error: stoul\n");
  EXPECT_EQ(vcp2trans_deinit(handle), 0);
  router.Signal(SIGTERM);
  router.Wait();
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace
