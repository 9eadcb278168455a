// Device-class transactions against the test router playing each peripheral.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RouterPeer.h"
#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_alarm_0004.h"
#include "vcp2/trans/vcp2trans_button_0002.h"
#include "vcp2/trans/vcp2trans_calibration_0015.h"
#include "vcp2/trans/vcp2trans_eeprom_0003.h"
#include "vcp2/trans/vcp2trans_eeprom_partition_table_0013.h"
#include "vcp2/trans/vcp2trans_eeprom_raw_0012.h"
#include "vcp2/trans/vcp2trans_fan_000b.h"
#include "vcp2/trans/vcp2trans_heater_000a.h"
#include "vcp2/trans/vcp2trans_ir_illuminator_0008.h"
#include "vcp2/trans/vcp2trans_led_0001.h"
#include "vcp2/trans/vcp2trans_linear_actuator_000d.h"
#include "vcp2/trans/vcp2trans_linear_actuator_0028.h"
#include "vcp2/trans/vcp2trans_power_monitor_000f.h"
#include "vcp2/trans/vcp2trans_power_monitor_002e.h"
#include "vcp2/trans/vcp2trans_power_policy_0014.h"
#include "vcp2/trans/vcp2trans_power_policy_002c.h"
#include "vcp2/trans/vcp2trans_relay_0005.h"
#include "vcp2/trans/vcp2trans_relay_0019.h"
#include "vcp2/trans/vcp2trans_switch_0027.h"
#include "vcp2/trans/vcp2trans_temperature_sensor_0009.h"
#include "vmark/core/Logging.h"

namespace {

using nlohmann::json;
using vcp2::testing::RouterPeer;
using vcp2::testing::WaitFor;

constexpr vcp2_address kAddress = 0x21;

// What callbacks saw, for the test thread to wait on.
struct Seen {
  vcp2_address address;
  int error_id;
  std::vector<long long> values;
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

void OnButton(void*, vcp2_address address, std::uint8_t index, std::uint8_t pressed,
              void* context) {
  Record({address, 0, {index, pressed}, context});
}
void OnSwitch(void*, vcp2_address address, std::uint8_t index, std::uint8_t on, void* context) {
  Record({address, 0, {index, on, 0x5157}, context});
}
void OnLockTimeOut(void*, vcp2_address address, std::uint8_t partition_index, void* context) {
  Record({address, 0, {partition_index}, context});
}
void OnSequenceComplete(void*, vcp2_address address, std::uint8_t index, void* context) {
  Record({address, 0, {index}, context});
}
void OnHeater(void*, vcp2_address address, std::uint8_t state, void* context) {
  Record({address, 0, {state}, context});
}
void OnIlluminator(void*, vcp2_address address, std::uint8_t state, void* context) {
  Record({address, 0, {state}, context});
}
void OnFan(void*, vcp2_address address, std::uint8_t state, std::uint16_t rpm, std::uint8_t stall,
           void* context) {
  Record({address, 0, {state, rpm, stall}, context});
}
void OnAlert(void*, vcp2_address address, std::uint8_t index, std::uint8_t active,
             std::int32_t microwatts, void* context) {
  Record({address, 0, {index, active, microwatts}, context});
}
void OnFeedback(void*, vcp2_address address, vcp2_error_fan_000b_error* error, std::uint8_t enabled,
                std::uint16_t rpm, std::uint8_t stall, void* context) {
  Record({address, error->id, {enabled, rpm, stall}, context});
}
void OnRawRead(void*, vcp2_address address, vcp2_error_eeprom_raw_0012_error* error,
               std::uint8_t* data, void* context) {
  Record({address, error->id, std::vector<long long>(data, data + 22), context});
}

void ThrowingPower(void*, vcp2_address, vcp2_error_heater_000a_error*, std::uint32_t, std::uint32_t,
                   std::uint32_t, void*) {
  throw std::runtime_error("callback failed");
}
void ThrowingFan(void*, vcp2_address, std::uint8_t, std::uint16_t, std::uint8_t, void*) {
  throw std::runtime_error("callback failed");
}

class DeviceTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Taken();
    peer_ = std::make_unique<RouterPeer>();
    ASSERT_EQ(vcp2trans_init(nullptr, nullptr, &handle_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vcp2trans_deinit(handle_), 0);
    peer_.reset();
  }

  // The opcode and payload (hex) of the last command the application sent;
  // empty when it sent none.
  std::string LastCommand() {
    std::string last;
    for (const auto& message : peer_->Received()) {
      if (message["link"] == "app") {
        last = std::string(message["parts"][0]).substr(18);
      }
    }
    return last;
  }

  // A blocking round trip: the handle's poll thread is past every frame
  // that reached it before.
  void RoundTrip() {
    std::uint16_t fault = 0;
    ASSERT_EQ(vcp2trans_common_get_fault(handle_, kAddress, nullptr, &fault), 0);
  }

  std::unique_ptr<RouterPeer> peer_;
  void* handle_ = nullptr;
};

// Every command below is answered with an empty payload.
struct CommandCase {
  const char* what;
  int opcode;
  std::function<int(void*)> call;
  std::string sent;  // opcode and leading payload bytes, hex
};

void ExpectCommands(RouterPeer& peer, const std::function<std::string()>& last_command,
                    const std::vector<CommandCase>& cases, void* handle) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Peripheral(kAddress, {{std::to_string(c.opcode), {{"payload", json::array()}}}});
    last_command();
    EXPECT_EQ(c.call(handle), 0);
    const std::string sent = last_command();
    ASSERT_GE(sent.size(), c.sent.size());
    EXPECT_EQ(sent.substr(0, c.sent.size()), c.sent);
  }
}

const std::uint8_t kWindow[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(DeviceTransactionTest, CommandsCarryTheirArgumentsInPayloadOrder) {
  const std::vector<CommandCase> cases = {
      // LED, button and switch
      {"led set_state", 0x21,
       [](void* h) { return vcp2trans_led_0001_set_state(h, kAddress, nullptr, 0, 1, 0, 0); },
       "21"
       "00000100" +
           std::string(36, '0')},
      {"switch set_state", 0x21,
       [](void* h) { return vcp2trans_switch_0027_set_state(h, kAddress, nullptr, 2, 1); },
       "210201"},
      // sensors
      {"temperature get", 0x20,
       [](void* h) {
         std::int32_t value = 0;
         return vcp2trans_temperature_sensor_0009_get_millidegree_celsius(h, kAddress, nullptr, 3,
                                                                          &value);
       },
       "2003"},
      // EEPROM: size before index; 16 bytes written whatever the size
      {"eeprom_raw read", 0x20,
       [](void* h) {
         std::uint8_t* data = nullptr;
         const int result =
             vcp2trans_eeprom_raw_0012_read(h, kAddress, nullptr, 10, 3, 0x100, &data);
         std::free(data);
         return result;
       },
       "200a0300010000"},
      {"partition write", 0x24,
       [](void* h) {
         return vcp2trans_eeprom_partition_table_0013_write(h, kAddress, nullptr, 4, 1, 0, kWindow);
       },
       "24040100000000"
       "0102030405060708090a0b0c0d0e0f10"},
      {"append_tag", 0x27,
       [](void* h) {
         return vcp2trans_eeprom_partition_table_0013_append_tag(h, kAddress, nullptr, 0x1234, 40,
                                                                 2);
       },
       "27341228000200"},
      {"lock", 0x28,
       [](void* h) {
         return vcp2trans_eeprom_partition_table_0013_lock(h, kAddress, nullptr, 500, 1);
       },
       "28f40101"},
      // actuators and calibration
      {"move_steps -100", 0x21,
       [](void* h) {
         return vcp2trans_linear_actuator_000d_move_steps(h, kAddress, nullptr, 3, -100, 1);
       },
       "2100039cffffff01"},
      {"zoom measurement", 0x81,
       [](void* h) {
         std::int16_t wide = 0, tele = 0;
         return vcp2trans_calibration_0015_run_zoom_range_home_measurement(
             h, kAddress, nullptr, 0x10, 0x20, 2, &wide, &tele);
       },
       "8110002000"
       "02"},
      {"focus measurement", 0x80,
       [](void* h) {
         std::int16_t near = 0, far = 0;
         return vcp2trans_calibration_0015_run_focus_range_home_measurement(h, kAddress, nullptr, 1,
                                                                            2, 4, &near, &far);
       },
       "800100020004"},
      // alarms and relays: the index after the time
      {"set_dwell_ds", 0x23,
       [](void* h) { return vcp2trans_alarm_0004_set_dwell_ds(h, kAddress, nullptr, 300, 2); },
       "232c0102"},
      {"set_debounce_ms", 0x25,
       [](void* h) {
         return vcp2trans_alarm_0004_set_debounce_ms(h, kAddress, nullptr, 0x0203, 5);
       },
       "25030205"},
      {"relay set_configuration", 0x21,
       [](void* h) {
         return vcp2trans_relay_0005_set_configuration(h, kAddress, nullptr, 1, 1, 0x01020304, 1, 0,
                                                       5, 6, 7);
       },
       "2101010403020101000500060007"},
      // illuminator and heater: one frame apart from the uuid
      {"heater get_power", 0x24,
       [](void* h) {
         std::uint32_t mw = 0, min = 0, max = 0;
         return vcp2trans_heater_000a_get_power(h, kAddress, nullptr, 1, &mw, &min, &max);
       },
       "2401" + std::string(42, '0')},
      {"illuminator get_power", 0x24,
       [](void* h) {
         std::uint32_t mw = 0, min = 0, max = 0;
         return vcp2trans_ir_illuminator_0008_get_power(h, kAddress, nullptr, 1, &mw, &min, &max);
       },
       "2401" + std::string(42, '0')},
      // power: 0014 has no index
      {"0014 get", 0x21,
       [](void* h) {
         std::uint32_t limit = 0;
         return vcp2trans_power_policy_0014_get_max_peripheral_power(h, kAddress, nullptr, &limit);
       },
       "21" + std::string(44, '0')},
      {"002c get", 0x20,
       [](void* h) {
         std::uint32_t limit = 0;
         return vcp2trans_power_policy_002c_get_max_peripheral_power(h, kAddress, nullptr, 2,
                                                                     &limit);
       },
       "2002" + std::string(42, '0')},
      {"002c set 1500 mW", 0x21,
       [](void* h) {
         return vcp2trans_power_policy_002c_set_max_peripheral_power(h, kAddress, nullptr, 2, 1500);
       },
       "210200dc050000"},
  };
  ExpectCommands(
      *peer_, [this] { return LastCommand(); }, cases, handle_);
}

TEST_F(DeviceTransactionTest, AnswersReachCallersInOrderAndWithTheirSign) {
  peer_->Peripheral(0x31, {{"32", {{"payload", {0, 0, 0x3C, 0xF6, 0xFF, 0xFF}}}}});
  std::int32_t millidegrees = 0;
  ASSERT_EQ(vcp2trans_temperature_sensor_0009_get_millidegree_celsius(handle_, 0x31, nullptr, 0,
                                                                      &millidegrees),
            0);
  EXPECT_EQ(millidegrees, -2500);

  peer_->Peripheral(0x32,
                    {{"32", {{"payload", {0, 0, 0xF4, 0xFF, 0xFF, 0xFF, 0x88, 0x13, 0, 0}}}}});
  std::int32_t shunt = 0, bus = 0;
  ASSERT_EQ(vcp2trans_power_monitor_000f_get_voltages(handle_, 0x32, nullptr, 0, &shunt, &bus), 0);
  EXPECT_EQ(shunt, -12);
  EXPECT_EQ(bus, 5000);

  peer_->Peripheral(
      0x33,
      {{"32", {{"payload", {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}}}}});
  std::uint32_t position = 0, speed = 0, min = 0, max = 0, home = 0;
  ASSERT_EQ(vcp2trans_linear_actuator_0028_get_position(handle_, 0x33, nullptr, 0, &position,
                                                        &speed, &min, &max, &home),
            0);
  EXPECT_EQ((std::vector<std::uint32_t>{position, speed, min, max, home}),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

  peer_->Peripheral(0x34, {{"129", {{"payload", {0xFE, 0xFF, 3, 0}}}}});
  std::int16_t wide = 0, tele = 0;
  ASSERT_EQ(vcp2trans_calibration_0015_run_zoom_range_home_measurement(handle_, 0x34, nullptr, 1, 2,
                                                                       0, &wide, &tele),
            0);
  EXPECT_EQ(wide, -2);
  EXPECT_EQ(tele, 3);

  peer_->Peripheral(0x35, {{"33", {{"payload", {0, 0, 0xDC, 0x05, 0, 0}}}}});
  std::uint32_t limit = 0;
  ASSERT_EQ(vcp2trans_power_policy_0014_get_max_peripheral_power(handle_, 0x35, nullptr, &limit),
            0);
  EXPECT_EQ(limit, 1500u);

  // Fan feedback: enabled, rpm, stall; all zero with an error.
  peer_->Peripheral(0x36, {{"40", {{"payload", {0, 1, 0xB8, 0x0B, 1}}}}});
  peer_->Peripheral(0x37, {{"40", {{"error", 1}}}});
  int context = 0;
  ASSERT_EQ(vcp2trans_fan_000b_get_feedback_async(handle_, 0x36, &OnFeedback, &context, 0), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  ASSERT_EQ(vcp2trans_fan_000b_get_feedback_async(handle_, 0x37, &OnFeedback, &context, 0), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 2; }));
  const auto seen = Taken();
  EXPECT_EQ(seen[0].error_id, 0);
  EXPECT_EQ(seen[0].values, (std::vector<long long>{1, 3000, 1}));
  EXPECT_EQ(seen[0].context, &context);
  EXPECT_EQ(seen[1].error_id, VCP2_COMMON_ERROR_BUSY);
  EXPECT_EQ(seen[1].values, (std::vector<long long>{0, 0, 0}));
}

TEST_F(DeviceTransactionTest, ErrorRecordsCarryIdAddressAndDetail) {
  // calibration z_cal_out_of_range with value, min and max
  peer_->Peripheral(kAddress,
                    {{"34", {{"error", 35}, {"detail", {0x10, 0x01, 0x20, 0, 0x00, 0x01}}}},
                     {"37", {{"error", 35}, {"error_address", 0x77}}},
                     {"32", {{"error", 1}, {"error_address", 0x44}}},
                     {"33", {{"error", 8}, {"detail", {0, 0}}}}});
  vcp2_error_calibration_0015_error* calibration = nullptr;
  std::uint16_t position = 0, flag = 0, range = 0;
  EXPECT_EQ(vcp2trans_calibration_0015_run_z_calibration(handle_, kAddress, &calibration, 0,
                                                         &position, &flag, &range),
            -1);
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->id, VCP2_CALIBRATION_0015_ERROR_Z_CAL_OUT_OF_RANGE);
  EXPECT_EQ(calibration->data.z_cal_out_of_range.z_cal_value, 0x110);
  EXPECT_EQ(calibration->data.z_cal_out_of_range.min, 0x20);
  EXPECT_EQ(calibration->data.z_cal_out_of_range.max, 0x100);
  std::free(calibration);
  // A null record pointer: -1, nothing handed out.
  EXPECT_EQ(vcp2trans_calibration_0015_run_z_calibration(handle_, kAddress, nullptr, 0, &position,
                                                         &flag, &range),
            -1);

  // tag_not_found names the erring peripheral; its detail is all zero, and
  // the window buffer stays the caller's, zero.
  vcp2_error_eeprom_partition_table_0013_error* tag = nullptr;
  std::uint8_t* data = nullptr;
  EXPECT_EQ(
      vcp2trans_eeprom_partition_table_0013_read_tag(handle_, kAddress, &tag, 7, 0, 22, 0, &data),
      -1);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->id, VCP2_EEPROM_PARTITION_TABLE_0013_ERROR_TAG_NOT_FOUND);
  EXPECT_EQ(tag->error_peripheral_address, 0x77);
  EXPECT_EQ(std::vector<int>(tag->data.payload, tag->data.payload + 18), std::vector<int>(18, 0));
  std::free(tag);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<int>(data, data + 22), std::vector<int>(22, 0));
  std::free(data);

  // busy and invalid_payload are common errors in every class's record.
  vcp2_error_alarm_0004_error* alarm = nullptr;
  std::uint8_t enable = 0, closed = 0, supervised = 0;
  EXPECT_EQ(vcp2trans_alarm_0004_get_configuration(handle_, kAddress, &alarm, 0, &enable, &closed,
                                                   &supervised),
            -1);
  ASSERT_NE(alarm, nullptr);
  EXPECT_EQ(alarm->id, VCP2_COMMON_ERROR_BUSY);
  EXPECT_EQ(alarm->error_peripheral_address, 0x44);
  std::free(alarm);
  vcp2_error_led_0001_error* led = nullptr;
  EXPECT_EQ(vcp2trans_led_0001_set_state(handle_, kAddress, &led, 0, 1, 2, 3), -1);
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(led->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(reinterpret_cast<vcp2_error_common_error*>(led)->data.invalid_payload.payload_index, 0);
  std::free(led);
  EXPECT_EQ(vcp2trans_led_0001_set_state(handle_, kAddress, nullptr, 0, 1, 2, 3), -1);
}

TEST_F(DeviceTransactionTest, WindowReadsHandOutTwentyTwoBytes) {
  // A null data pointer sends nothing.
  peer_->Peripheral(kAddress);
  LastCommand();
  EXPECT_EQ(vcp2trans_eeprom_raw_0012_read(handle_, kAddress, nullptr, 10, 0, 0, nullptr), -1);
  EXPECT_EQ(
      vcp2trans_eeprom_partition_table_0013_read(handle_, kAddress, nullptr, 10, 0, 0, nullptr),
      -1);
  EXPECT_EQ(vcp2trans_eeprom_partition_table_0013_read_tag(handle_, kAddress, nullptr, 1, 0, 10, 0,
                                                           nullptr),
            -1);
  EXPECT_EQ(LastCommand(), "");

  // A transport failure still hands out the zeroed buffer.
  std::uint8_t* data = nullptr;
  EXPECT_NE(vcp2trans_eeprom_raw_0012_read(nullptr, kAddress, nullptr, 10, 0, 0, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<int>(data, data + 22), std::vector<int>(22, 0));
  std::free(data);

  // A read of 10 fills all 22 bytes with the answer.
  std::vector<int> window(22);
  for (int i = 0; i < 22; ++i) {
    window[i] = 100 + i;
  }
  peer_->Peripheral(kAddress, {{"32", {{"payload", window}}}, {"37", {{"payload", window}}}});
  ASSERT_EQ(vcp2trans_eeprom_raw_0012_read(handle_, kAddress, nullptr, 10, 0, 0, &data), 0);
  EXPECT_EQ(std::vector<int>(data, data + 22), window);
  std::free(data);

  // Asynchronous reads lend their callback the window.
  int context = 0;
  ASSERT_EQ(vcp2trans_eeprom_raw_0012_read_async(handle_, kAddress, &OnRawRead, &context, 10, 0, 0),
            0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  EXPECT_EQ(Taken()[0].values, std::vector<long long>(window.begin(), window.end()));

  // 100 bytes of a tag: five reads with advancing offsets, one frame each.
  LastCommand();
  const std::vector<std::string> sent = {
      "2507000016"
      "0000",
      "2507000016"
      "1600",
      "2507000016"
      "2c00",
      "2507000016"
      "4200",
      "250700000c"
      "5800"};
  std::size_t covered = 0;
  for (int call = 0; call < 5; ++call) {
    const int offset = 22 * call;
    const int size = call < 4 ? 22 : 12;
    ASSERT_EQ(vcp2trans_eeprom_partition_table_0013_read_tag(
                  handle_, kAddress, nullptr, 7, 0, static_cast<std::uint8_t>(size),
                  static_cast<std::uint16_t>(offset), &data),
              0);
    std::free(data);
    EXPECT_EQ(LastCommand().substr(0, 14), sent[call]);
    covered += size;
  }
  EXPECT_EQ(covered, 100u);
}

// One event class of each family: printing defaults, replacement by the
// first user callback, the event id filter and unregistration.
struct EventCase {
  const char* printed;  // the default line's prefix
  std::vector<int> payload;
  std::vector<long long> values;
  std::function<int(void*, vcp2_address)> register_default;
  std::function<int(void*, vcp2_address, void*)> register_user;
  std::function<int(void*, vcp2_address)> unregister;
  std::function<int(void*, vcp2_address, void*)> unregister_with_context;
};

// Names and prints a case by its event class (the callbacks would print as
// addresses, which change from build to build).
std::string EventCaseName(const EventCase& c) {
  std::string name = c.printed;
  std::replace_if(
      name.begin(), name.end(),
      [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
}

void PrintTo(const EventCase& c, std::ostream* out) {
  *out << c.printed;
}

class DeviceEventTest : public DeviceTransactionTest,
                        public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeviceEventTest, DefaultsPrintUntilUserCallbacksReplaceThem) {
  const EventCase& c = GetParam();
  peer_->Peripheral(kAddress, {{"3", {{"payload", {0, 0}}}}});
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(c.register_default(handle_, kAddress), 0);
  ASSERT_EQ(c.register_default(handle_, kAddress), 0);  // still one printer
  EXPECT_EQ(peer_->Event(kAddress, 0x20, c.payload), 1);
  EXPECT_EQ(peer_->Event(kAddress, 0x21, c.payload), 1);  // no event of the class
  RoundTrip();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            std::string(c.printed) + " fired at peripheral address 0x0021 context 0x21\n");

  int first = 1, second = 2, other = 3;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(c.register_user(handle_, kAddress, &first), 0);
  EXPECT_EQ(peer_->Event(kAddress, 0x20, c.payload), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  RoundTrip();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const Seen user = Taken()[0];
  EXPECT_EQ(user.address, kAddress);
  EXPECT_EQ(user.values, c.values);
  EXPECT_EQ(user.context, &first);

  ASSERT_EQ(c.register_user(handle_, kAddress, &second), 0);
  struct Step {
    const char* what;
    std::function<int()> unregister;
    std::vector<void*> left;
  };
  const std::vector<Step> steps = {
      {"other context",
       [&] { return c.unregister_with_context(handle_, kAddress, &other); },
       {&first, &second}},
      {"without context: the first pair",
       [&] { return c.unregister(handle_, kAddress); },
       {&second}},
      {"with the second context",
       [&] { return c.unregister_with_context(handle_, kAddress, &second); },
       {}},
      {"nothing left", [&] { return c.unregister(handle_, kAddress); }, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.unregister(), 0);
    EXPECT_EQ(peer_->Event(kAddress, 0x20, c.payload), 1);
    RoundTrip();
    ASSERT_TRUE(WaitFor([&] { return SeenCount() >= step.left.size(); }));
    std::vector<void*> contexts;
    for (const auto& s : Taken()) {
      contexts.push_back(s.context);
    }
    EXPECT_EQ(contexts, step.left);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, DeviceEventTest,
    ::testing::Values(
        EventCase{"button_0002:state_change",
                  {4, 1},
                  {4, 1},
                  vcp2trans_button_0002_register_default_callbacks,
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_button_0002_state_change_register_callback(h, a, &OnButton, c);
                  },
                  [](void* h, vcp2_address a) {
                    return vcp2trans_button_0002_state_change_unregister_callback(h, a, &OnButton);
                  },
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_button_0002_state_change_unregister_callback_with_context(
                        h, a, &OnButton, c);
                  }},
        EventCase{
            "eeprom_partition_table_0013:lock_time_out",
            {3},
            {3},
            vcp2trans_eeprom_partition_table_0013_register_default_callbacks,
            [](void* h, vcp2_address a, void* c) {
              return vcp2trans_eeprom_partition_table_0013_lock_time_out_register_callback(
                  h, a, &OnLockTimeOut, c);
            },
            [](void* h, vcp2_address a) {
              return vcp2trans_eeprom_partition_table_0013_lock_time_out_unregister_callback(
                  h, a, &OnLockTimeOut);
            },
            [](void* h, vcp2_address a, void* c) {
              return vcp2trans_eeprom_partition_table_0013_lock_time_out_unregister_callback_with_context(
                  h, a, &OnLockTimeOut, c);
            }},
        EventCase{
            "relay_0019:trigger_sequence_complete",
            {2},
            {2},
            vcp2trans_relay_0019_register_default_callbacks,
            [](void* h, vcp2_address a, void* c) {
              return vcp2trans_relay_0019_trigger_sequence_complete_register_callback(
                  h, a, &OnSequenceComplete, c);
            },
            [](void* h, vcp2_address a) {
              return vcp2trans_relay_0019_trigger_sequence_complete_unregister_callback(
                  h, a, &OnSequenceComplete);
            },
            [](void* h, vcp2_address a, void* c) {
              return vcp2trans_relay_0019_trigger_sequence_complete_unregister_callback_with_context(
                  h, a, &OnSequenceComplete, c);
            }},
        EventCase{"heater_000a:state_change",
                  {1},
                  {1},
                  vcp2trans_heater_000a_register_default_callbacks,
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_heater_000a_state_change_register_callback(h, a, &OnHeater, c);
                  },
                  [](void* h, vcp2_address a) {
                    return vcp2trans_heater_000a_state_change_unregister_callback(h, a, &OnHeater);
                  },
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_heater_000a_state_change_unregister_callback_with_context(
                        h, a, &OnHeater, c);
                  }},
        EventCase{"power_monitor_002e:alert",
                  {1, 1, 0x18, 0xFC, 0xFF, 0xFF},
                  {1, 1, -1000},
                  vcp2trans_power_monitor_002e_register_default_callbacks,
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_power_monitor_002e_alert_register_callback(h, a, &OnAlert, c);
                  },
                  [](void* h, vcp2_address a) {
                    return vcp2trans_power_monitor_002e_alert_unregister_callback(h, a, &OnAlert);
                  },
                  [](void* h, vcp2_address a, void* c) {
                    return vcp2trans_power_monitor_002e_alert_unregister_callback_with_context(
                        h, a, &OnAlert, c);
                  }}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return EventCaseName(info.param); });

TEST_F(DeviceTransactionTest, EventKeysCarryNoClass) {
  peer_->Peripheral(kAddress, {{"3", {{"payload", {0, 0}}}}});
  int button = 1, swtch = 2, illuminator = 3, fan = 4;
  ASSERT_EQ(
      vcp2trans_button_0002_state_change_register_callback(handle_, kAddress, &OnButton, &button),
      0);
  // Button and switch keep separate lists: the switch list at this address
  // is empty, so the event reaches the button callback once.
  EXPECT_EQ(peer_->Event(kAddress, 0x20, {1, 1}), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  RoundTrip();
  auto seen = Taken();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].context, &button);
  ASSERT_EQ(vcp2trans_button_0002_state_change_unregister_callback(handle_, kAddress, &OnButton),
            0);
  ASSERT_EQ(
      vcp2trans_switch_0027_state_change_register_callback(handle_, kAddress, &OnSwitch, &swtch),
      0);
  EXPECT_EQ(peer_->Event(kAddress, 0x20, {1, 0}), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  RoundTrip();
  seen = Taken();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].context, &swtch);
  EXPECT_EQ(seen[0].values, (std::vector<long long>{1, 0, 0x5157}));
  ASSERT_EQ(vcp2trans_switch_0027_state_change_unregister_callback(handle_, kAddress, &OnSwitch),
            0);

  // A fan's state_change reaches an illuminator callback at its address,
  // decoded with the illuminator layout (the fan's reserved byte as state).
  ASSERT_EQ(vcp2trans_ir_illuminator_0008_state_change_register_callback(
                handle_, kAddress, &OnIlluminator, &illuminator),
            0);
  EXPECT_EQ(peer_->Event(kAddress, 0x20, {9, 1, 0xB8, 0x0B, 0}), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  seen = Taken();
  EXPECT_EQ(seen[0].context, &illuminator);
  EXPECT_EQ(seen[0].values, (std::vector<long long>{9}));
  ASSERT_EQ(vcp2trans_ir_illuminator_0008_state_change_unregister_callback(handle_, kAddress,
                                                                           &OnIlluminator),
            0);
  // The fan's own callback sees state, rpm and stall in order.
  ASSERT_EQ(vcp2trans_fan_000b_state_change_register_callback(handle_, kAddress, &OnFan, &fan), 0);
  EXPECT_EQ(peer_->Event(kAddress, 0x20, {9, 1, 0xB8, 0x0B, 1}), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  EXPECT_EQ(Taken()[0].values, (std::vector<long long>{1, 3000, 1}));
}

TEST_F(DeviceTransactionTest, ClassesWithoutEventsRegisterTheCommonDefaults) {
  peer_->Peripheral(kAddress, {{"3", {{"payload", {0, 0}}}}});
  const std::vector<std::function<int(void*, vcp2_address)>> registrations = {
      vcp2trans_led_0001_register_default_callbacks,
      vcp2trans_eeprom_0003_register_default_callbacks,
      vcp2trans_power_policy_0014_register_default_callbacks};
  for (const auto& registration : registrations) {
    EXPECT_EQ(registration(handle_, kAddress), 0);
    EXPECT_EQ(registration(nullptr, kAddress),
              vcp2trans_common_register_default_callbacks(nullptr, kAddress));
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(peer_->Event(kAddress, 0x00, {5, 0}), 1);
  RoundTrip();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "common:reset_occurred fired at peripheral address 0x0021 context 0x21\n");
}

TEST_F(DeviceTransactionTest, WhatACallbackThrowsIsLoggedUnderTheOperationName) {
  vmark::core::_vmark_core_logCookie cookie("vcp2trans-test", false);
  void* logged = nullptr;
  ASSERT_EQ(vcp2trans_init(nullptr, &cookie, &logged), 0);
  peer_->Peripheral(kAddress, {{"36", {{"payload", {1, 0, 0, 0}}}}, {"3", {{"payload", {0, 0}}}}});
  vmark::test::TakeCapturedLines();
  ASSERT_EQ(vcp2trans_heater_000a_get_power_async(logged, kAddress, &ThrowingPower, nullptr, 0), 0);
  ASSERT_EQ(
      vcp2trans_fan_000b_state_change_register_callback(logged, kAddress, &ThrowingFan, nullptr),
      0);
  EXPECT_EQ(peer_->Event(kAddress, 0x20, {0, 1, 0, 0, 0}), 1);
  std::vector<std::string> texts;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& line : vmark::test::TakeCapturedLines()) {
      texts.push_back(line.text);
    }
    return texts.size() >= 2;
  }));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Failed calling callback for get_power",
                                             "Failed calling callback for state_change"}));
  std::uint16_t fault = 0;
  EXPECT_EQ(vcp2trans_common_get_fault(logged, kAddress, nullptr, &fault), 0);
  EXPECT_EQ(vcp2trans_fan_000b_state_change_unregister_callback(logged, kAddress, &ThrowingFan), 0);
  EXPECT_EQ(vcp2trans_deinit(logged), 0);
}

}  // namespace
