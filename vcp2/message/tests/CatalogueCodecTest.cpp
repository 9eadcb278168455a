// The device classes' codec against the byte examples of their catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestFrames.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using vcp2::test::Bytes;
using vcp2::test::Concat;
using vcp2::test::Dirty;
using vcp2::test::FrameBytes;
using vcp2::test::FrameOf;
using vcp2::test::Padded;
using vcp2::test::PayloadBytes;

// The command that the response builders answer.
const vcp2_message kCommand =
    FrameOf({0x02, 0x10, 0x05, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x20, 0xFF, 0xFF});

struct Built {
  std::string name;
  std::function<void(vcp2_message*)> build;
  std::uint8_t type;
  std::uint8_t code;  // opcode, event id or 0 for a response
  Bytes payload;      // the leading payload bytes; the rest are zero
};

void ExpectBuilt(const std::vector<Built>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vcp2_message frame = Dirty();
    c.build(&frame);
    const Bytes bytes = FrameBytes(frame);
    EXPECT_EQ(bytes[8], c.type);
    EXPECT_EQ(bytes[9], c.code);
    EXPECT_EQ(PayloadBytes(frame), Padded(c.payload, 22));
    if (c.type == VCP2_MESSAGE_TYPE_RESPONSE) {
      // Route and uuid of the command.
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
                (Bytes{0x02, 0x10, 0x05, 0x00, 0x78, 0x56, 0x34, 0x12}));
    }
  }
}

constexpr std::uint8_t C = VCP2_MESSAGE_TYPE_COMMAND;
constexpr std::uint8_t R = VCP2_MESSAGE_TYPE_RESPONSE;
constexpr std::uint8_t E = VCP2_MESSAGE_TYPE_EVENT;

// A success response carrying the payload bytes.
vcp2_message Answer(const Bytes& payload) {
  return FrameOf(Concat({0, 0, 0x05, 0, 0, 0, 0, 0, R, 0}, payload));
}

// An error response with the id and detail bytes.
vcp2_message Failure(std::uint16_t id, const Bytes& detail = {}) {
  return FrameOf(Concat({0, 0, 0x05, 0, 0, 0, 0, 0, R, 1, 0x05, 0x00, static_cast<std::uint8_t>(id),
                         static_cast<std::uint8_t>(id >> 8)},
                        detail));
}

template <typename Record>
Bytes RecordBytes(const Record& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

Bytes Block(std::size_t n, std::uint8_t first) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first + i);
  }
  return bytes;
}

TEST(CatalogueCodecTest, LedButtonAndSwitch) {
  ExpectBuilt({
      {"led set_state: on behind index and reserved",
       [](vcp2_message* m) { vcp2_led_0001_initialize_set_state_command(m, 5, 2, 1, 500, 250); },
       C,
       0x21,
       {0x02, 0x00, 0x01, 0x00, 0xF4, 0x01, 0xFA, 0x00}},
      {"led get_state response: on as 16 bits at byte 0",
       [](vcp2_message* m) {
         vcp2_led_0001_initialize_get_state_response(&kCommand, m, 1, 500, 250);
       },
       R,
       0,
       {0x01, 0x00, 0xF4, 0x01, 0xFA, 0x00}},
      {"button state_change",
       [](vcp2_message* m) { vcp2_button_0002_initialize_state_change_event(m, 5, 1, 1); },
       E,
       0x20,
       {0x01, 0x01}},
      {"switch state_change",
       [](vcp2_message* m) { vcp2_switch_0027_initialize_state_change_event(m, 5, 1, 1); },
       E,
       0x20,
       {0x01, 0x01}},
  });
  vcp2_message frame;
  vcp2_led_0001_initialize_set_state_command(&frame, 5, 2, 0x0102, 3, 4);
  std::uint8_t index = 0;
  std::uint16_t on = 0, lit = 0, dark = 0;
  vcp2_led_0001_retrieve_set_state_command(&frame, &index, &on, &lit, &dark);
  EXPECT_EQ((std::vector<int>{index, on, lit, dark}), (std::vector<int>{2, 0x0102, 3, 4}));
}

TEST(CatalogueCodecTest, SensorsAndConverters) {
  const vcp2_message temperature = Answer({0x00, 0x00, 0x18, 0xFC, 0xFF, 0xFF});
  std::int32_t millidegrees = 0;
  ASSERT_EQ(vcp2_temperature_sensor_0009_retrieve_get_millidegree_celsius_response(&temperature,
                                                                                   &millidegrees),
            0);
  EXPECT_EQ(millidegrees, -1000);

  ExpectBuilt({
      {"converter get_value",
       [](vcp2_message* m) {
         vcp2_a_d_converter_0016_initialize_get_value_command(m, 0x0005, 1, 3);
       },
       C,
       0x21,
       {0x01, 0x03}},
      {"converter get_value response",
       [](vcp2_message* m) {
         vcp2_a_d_converter_0016_initialize_get_value_response(&kCommand, m, 0x0ABC);
       },
       R,
       0,
       {0xBC, 0x0A}},
      {"converter get_raw response",
       [](vcp2_message* m) {
         vcp2_a_d_converter_0029_initialize_get_raw_response(&kCommand, m, 1000, 0, 4095);
       },
       R,
       0,
       {0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00}},
  });

  // An error response: -1, outputs untouched, the common error decoded.
  const vcp2_message failure = Failure(6, {0x01, 0x00});
  millidegrees = 77;
  EXPECT_EQ(vcp2_temperature_sensor_0009_retrieve_get_millidegree_celsius_response(&failure,
                                                                                   &millidegrees),
            -1);
  EXPECT_EQ(millidegrees, 77);
  vcp2_error_temperature_sensor_0009_error record{};
  ASSERT_EQ(vcp2_temperature_sensor_0009_retrieve_error(&failure, &record), 0);
  EXPECT_EQ(record.id, 6);
  EXPECT_EQ(RecordBytes(record), Padded({0x05, 0x00, 0x06, 0x00, 0x01, 0x00}, 22));
}

TEST(CatalogueCodecTest, EepromAndBulkDump) {
  const Bytes window = Block(16, 0xA0);
  const Bytes name21 = Block(21, 'a');
  const Bytes name22 = Block(22, 'A');
  ExpectBuilt({
      {"eeprom_raw read: size first, index second",
       [](vcp2_message* m) { vcp2_eeprom_raw_0012_initialize_read_command(m, 5, 8, 0, 0x100); },
       C,
       0x20,
       {0x08, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"partition write copies all 16 bytes",
       [&](vcp2_message* m) {
         vcp2_eeprom_partition_table_0013_initialize_write_command(m, 5, 5, 2, 0x20, window.data());
       },
       C, 0x24, Concat({0x05, 0x02, 0x20, 0x00, 0x00, 0x00}, window)},
      {"read_tag",
       [](vcp2_message* m) {
         vcp2_eeprom_partition_table_0013_initialize_read_tag_command(m, 5, 0x0102, 1, 10, 4);
       },
       C,
       0x25,
       {0x02, 0x01, 0x01, 0x0A, 0x04, 0x00}},
      {"append_tag",
       [](vcp2_message* m) {
         vcp2_eeprom_partition_table_0013_initialize_append_tag_command(m, 5, 0x0010, 0x0040, 3);
       },
       C,
       0x27,
       {0x10, 0x00, 0x40, 0x00, 0x03}},
      {"lock",
       [](vcp2_message* m) {
         vcp2_eeprom_partition_table_0013_initialize_lock_command(m, 5, 5000, 3);
       },
       C,
       0x28,
       {0x88, 0x13, 0x03}},
      {"format_eeprom",
       [](vcp2_message* m) {
         vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(m, 5);
       },
       C,
       0x2B,
       {}},
      {"get_frame: the name block behind bayer",
       [&](vcp2_message* m) {
         vcp2_bulk_dump_000c_initialize_get_frame_command(m, 5, 1, name21.data());
       },
       C, 0x24, Concat({0x01}, name21)},
      {"delete_file fills the payload",
       [&](vcp2_message* m) {
         vcp2_bulk_dump_000c_initialize_delete_file_command(m, 5, name22.data());
       },
       C, 0x20, name22},
      {"delete_all_files",
       [](vcp2_message* m) { vcp2_bulk_dump_000c_initialize_delete_all_files_command(m, 5); },
       C,
       0x21,
       {}},
      {"http_port",
       [](vcp2_message* m) { vcp2_bulk_dump_000c_initialize_http_port_command(m, 5); },
       C,
       0x23,
       {}},
      {"eeprom_raw size response: two zero bytes, then the size",
       [](vcp2_message* m) {
         vcp2_eeprom_raw_0012_initialize_size_response(&kCommand, m, 0x01020304);
       },
       R,
       0,
       {0x00, 0x00, 0x04, 0x03, 0x02, 0x01}},
  });
  EXPECT_EQ(VCP2_EPT_WRITE_SIZE, 16);
  EXPECT_EQ(VCP2_BULK_DUMP_GET_FRAME_FILENAME_SIZE, 21);

  // The read window is copied whole.
  const Bytes data = Block(22, 0x30);
  const vcp2_message read = Answer(data);
  Bytes out(22, 0);
  ASSERT_EQ(vcp2_eeprom_raw_0012_retrieve_read_response(&read, out.data()), 0);
  EXPECT_EQ(out, data);

  // tag_exists: address and id, no detail; every response decoder refuses.
  const vcp2_message exists = Failure(37);
  vcp2_error_eeprom_partition_table_0013_error record{};
  ASSERT_EQ(vcp2_eeprom_partition_table_0013_retrieve_error(&exists, &record), 0);
  EXPECT_EQ(RecordBytes(record), Padded({0x05, 0x00, 37, 0x00}, 22));
  out.assign(22, 0xEE);
  EXPECT_EQ(vcp2_eeprom_partition_table_0013_retrieve_read_response(&exists, out.data()), -1);
  EXPECT_EQ(out, Bytes(22, 0xEE));
  EXPECT_EQ(vcp2_eeprom_partition_table_0013_retrieve_lock_response(&exists), -1);

  // The event reader does not look at the event id.
  vcp2_message event = FrameOf({0, 0, 5, 0, 0, 0, 0, 0, E, 0x7E, 0x04});
  std::uint8_t partition = 0;
  vcp2_eeprom_partition_table_0013_retrieve_lock_time_out_event(&event, &partition);
  EXPECT_EQ(partition, 4);
}

TEST(CatalogueCodecTest, ActuatorsAndCalibration) {
  ExpectBuilt({
      {"move_steps: reserved, index, steps, block",
       [](vcp2_message* m) {
         vcp2_linear_actuator_000d_initialize_move_steps_command(m, 5, 1, -100, 1);
       },
       C,
       0x21,
       {0x00, 0x01, 0x9C, 0xFF, 0xFF, 0xFF, 0x01}},
      {"000d set_position",
       [](vcp2_message* m) {
         vcp2_linear_actuator_000d_initialize_set_position_command(m, 5, 0, 0x12345);
       },
       C,
       0x22,
       {0x00, 0x00, 0x45, 0x23, 0x01, 0x00}},
      {"000d get_position: index at byte 0",
       [](vcp2_message* m) { vcp2_linear_actuator_000d_initialize_get_position_command(m, 5, 7); },
       C,
       0x23,
       {0x07}},
      {"000d get_id",
       [](vcp2_message* m) { vcp2_linear_actuator_000d_initialize_get_id_command(m, 5); },
       C,
       0x20,
       {}},
      {"0028 set_position",
       [](vcp2_message* m) {
         vcp2_linear_actuator_0028_initialize_set_position_command(m, 5, 2, 1000, 50);
       },
       C,
       0x21,
       {0x02, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00}},
      {"0028 get_position response: home at bytes 18 to 21",
       [](vcp2_message* m) {
         vcp2_linear_actuator_0028_initialize_get_position_response(&kCommand, m, 1, 2, 3, 4,
                                                                    0x0A0B0C0D);
       },
       R,
       0,
       {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}},
      {"calibration focus range measurement",
       [](vcp2_message* m) {
         vcp2_calibration_0015_initialize_run_focus_range_home_measurement_command(m, 5, 200, 300,
                                                                                   0);
       },
       C,
       0x80,
       {0xC8, 0x00, 0x2C, 0x01, 0x00}},
  });
  std::uint16_t id = 0;
  const vcp2_message id_answer = Answer({0x34, 0x12});
  ASSERT_EQ(vcp2_linear_actuator_000d_retrieve_get_id_response(&id_answer, &id), 0);
  EXPECT_EQ(id, 0x1234);

  std::int16_t near = 0, far = 0;
  const vcp2_message deltas = Answer({0xFE, 0xFF, 0x05, 0x00});
  ASSERT_EQ(vcp2_calibration_0015_retrieve_run_focus_range_home_measurement_response(&deltas, &near,
                                                                                     &far),
            0);
  EXPECT_EQ(near, -2);
  EXPECT_EQ(far, 5);

  const Bytes detail = {0x10, 0x27, 0xE8, 0x03, 0x20, 0x4E};
  const vcp2_message efl = Failure(34, detail);
  vcp2_error_calibration_0015_error record;
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_calibration_0015_retrieve_error(&efl, &record), 0);
  EXPECT_EQ(record.id, 34);
  EXPECT_EQ(record.data.efl_out_of_range.efl_cal_value, 10000);
  EXPECT_EQ(record.data.efl_out_of_range.min, 1000);
  EXPECT_EQ(record.data.efl_out_of_range.max, 20000);

  const vcp2_message motor = Failure(33, detail);
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_calibration_0015_retrieve_error(&motor, &record), 0);
  EXPECT_EQ(record.id, 33);
  EXPECT_EQ(RecordBytes(record), Concat({0x05, 0x00, 33, 0x00}, Bytes(18, 0x5A)));

  const vcp2_message common = Failure(8, {0x03, 0x00});
  std::memset(&record, 0, sizeof record);
  ASSERT_EQ(vcp2_calibration_0015_retrieve_error(&common, &record), 0);
  EXPECT_EQ(RecordBytes(record), Padded({0x05, 0x00, 0x08, 0x00, 0x03, 0x00}, 22));

  vcp2_message frame = Dirty();
  vcp2_calibration_0015_initialize_z_cal_out_of_range_error(&kCommand, &frame, 0x0005, 1, 2, 3);
  EXPECT_EQ(PayloadBytes(frame), Padded({0x05, 0x00, 35, 0x00, 1, 0, 2, 0, 3, 0}, 22));
}

TEST(CatalogueCodecTest, AlarmsAndRelays) {
  ExpectBuilt({
      {"set_dwell_ds: index behind the value",
       [](vcp2_message* m) { vcp2_alarm_0004_initialize_set_dwell_ds_command(m, 5, 0x1234, 3); },
       C,
       0x23,
       {0x34, 0x12, 0x03}},
      {"set_debounce_ms",
       [](vcp2_message* m) { vcp2_alarm_0004_initialize_set_debounce_ms_command(m, 5, 0x1234, 3); },
       C,
       0x25,
       {0x34, 0x12, 0x03}},
      {"relay configuration read",
       [](vcp2_message* m) {
         vcp2_relay_0005_initialize_get_configuration_response(&kCommand, m, 0xE1, 0xC2, 0x11223344,
                                                               0x0D, 0x07, 0x0102, 0x0304);
       },
       R,
       0,
       {0xE1, 0xC2, 0x44, 0x33, 0x22, 0x11, 0x0D, 0x07, 0x02, 0x01, 0x04, 0x03}},
      {"relay configuration write",
       [](vcp2_message* m) {
         vcp2_relay_0005_initialize_set_configuration_command(m, 5, 0x05, 0xE1, 0x11223344, 0xC2,
                                                              0x0D, 0x0102, 0x0304, 0x07);
       },
       C,
       0x21,
       {0x05, 0xE1, 0x44, 0x33, 0x22, 0x11, 0xC2, 0x0D, 0x02, 0x01, 0x04, 0x03, 0x07}},
      {"relay 0019 trigger",
       [](vcp2_message* m) {
         vcp2_relay_0019_initialize_trigger_command(m, 5, 0, 1, 1000, 0, 0, 0);
       },
       C,
       0x22,
       {0x00, 0x01, 0xE8, 0x03, 0x00, 0x00}},
      {"alarm 0017 configuration read: byte 3 stays zero",
       [](vcp2_message* m) {
         vcp2_alarm_0017_initialize_get_configuration_response(&kCommand, m, 1, 1, 1, 0x0102,
                                                               0x0304, 0x0506);
       },
       R,
       0,
       {0x01, 0x01, 0x01, 0x00, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
  });
  EXPECT_EQ(VCP2_ALARM_0004_STATE_ACTIVE_TAMPERED, 2);
  EXPECT_EQ(VCP2_RELAY_0019_STATE_OPEN, 1);

  const vcp2_message failure = Failure(40, {0x01});
  std::uint8_t outputs[3] = {9, 9, 9};
  std::uint16_t times[3] = {9, 9, 9};
  EXPECT_EQ(vcp2_alarm_0017_retrieve_get_configuration_response(
                &failure, &outputs[0], &outputs[1], &outputs[2], &times[0], &times[1], &times[2]),
            -1);
  EXPECT_EQ((std::vector<int>{outputs[0], outputs[2], times[0], times[2]}),
            (std::vector<int>{9, 9, 9, 9}));
  vcp2_error_relay_0005_error record;
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_relay_0005_retrieve_error(&failure, &record), 0);
  EXPECT_EQ(RecordBytes(record), Concat({0x05, 0x00, 40, 0x00}, Bytes(18, 0x5A)));
  const vcp2_message success = Answer({0x01, 0x02});
  ASSERT_EQ(vcp2_relay_0005_retrieve_error(&success, &record), 0);
  EXPECT_EQ(RecordBytes(record), Bytes(22, 0));
}

TEST(CatalogueCodecTest, IlluminatorHeaterFan) {
  ExpectBuilt({
      {"illuminator set_pwm: index at byte 1",
       [](vcp2_message* m) {
         vcp2_ir_illuminator_0008_initialize_set_pwm_command(m, 5, 3, 25000, 50);
       },
       C,
       0x23,
       {0x00, 0x03, 0xA8, 0x61, 0x00, 0x00, 0x32, 0x00}},
      {"illuminator set_power",
       [](vcp2_message* m) {
         vcp2_ir_illuminator_0008_initialize_set_power_command(m, 5, 3, 25000);
       },
       C,
       0x25,
       {0x00, 0x03, 0xA8, 0x61, 0x00, 0x00}},
      {"fan set_speed",
       [](vcp2_message* m) { vcp2_fan_000b_initialize_set_speed_command(m, 5, 3, 3000); },
       C,
       0x25,
       {0x00, 0x03, 0xB8, 0x0B}},
      {"fan state_change: reserved byte first",
       [](vcp2_message* m) { vcp2_fan_000b_initialize_state_change_event(m, 5, 1, 3000, 0); },
       E,
       0x20,
       {0x00, 0x01, 0xB8, 0x0B, 0x00}},
      {"heater state_change: state at byte 0",
       [](vcp2_message* m) { vcp2_heater_000a_initialize_state_change_event(m, 5, 1); },
       E,
       0x20,
       {0x01}},
      {"fan get_pwm response: 20 bytes",
       [](vcp2_message* m) {
         vcp2_fan_000b_initialize_get_pwm_response(&kCommand, m, 0x01020304, 5, 6, 7, 8, 0x090A);
       },
       R,
       0,
       {0, 0, 4, 3, 2, 1, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 8, 0, 0x0A, 0x09}},
  });
  // get_speed has no reserved field; get_power has one.
  const vcp2_message speed = Answer({0xB8, 0x0B, 0x01, 0x00, 0x02, 0x00});
  std::uint16_t rpm = 0, min_rpm = 0, max_rpm = 0;
  ASSERT_EQ(vcp2_fan_000b_retrieve_get_speed_response(&speed, &rpm, &min_rpm, &max_rpm), 0);
  EXPECT_EQ((std::vector<int>{rpm, min_rpm, max_rpm}), (std::vector<int>{3000, 1, 2}));
  const vcp2_message power = Answer({0xFF, 0xFF, 0xE8, 0x03, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  std::uint32_t mw = 0, min_mw = 0, max_mw = 0;
  ASSERT_EQ(vcp2_heater_000a_retrieve_get_power_response(&power, &mw, &min_mw, &max_mw), 0);
  EXPECT_EQ((std::vector<std::uint32_t>{mw, min_mw, max_mw}),
            (std::vector<std::uint32_t>{1000, 1, 2}));

  const vcp2_message failure = Failure(2, {0x44, 0x00});
  EXPECT_EQ(vcp2_fan_000b_retrieve_set_speed_response(&failure), -1);
  rpm = 1;
  EXPECT_EQ(vcp2_fan_000b_retrieve_get_speed_response(&failure, &rpm, nullptr, nullptr), -1);
  EXPECT_EQ(rpm, 1);
  // Builders ignore NULL frames.
  vcp2_fan_000b_initialize_set_speed_command(nullptr, 5, 3, 3000);
  vcp2_fan_000b_initialize_get_speed_response(nullptr, nullptr, 1, 2, 3);
}

TEST(CatalogueCodecTest, PowerClasses) {
  const vcp2_message voltages =
      Answer({0x00, 0x00, 0xF4, 0xFF, 0xFF, 0xFF, 0xE0, 0x2E, 0x00, 0x00});
  std::int32_t shunt = 0, bus = 0;
  ASSERT_EQ(vcp2_power_monitor_000f_retrieve_get_voltages_response(&voltages, &shunt, &bus), 0);
  EXPECT_EQ(shunt, -12);
  EXPECT_EQ(bus, 12000);
  ExpectBuilt({
      {"power_pwm set_auto_power",
       [](vcp2_message* m) {
         vcp2_power_pwm_0025_initialize_set_auto_power_command(m, 5, 1, 1500);
       },
       C,
       0x25,
       {0x01, 0x00, 0xDC, 0x05, 0x00, 0x00}},
      {"power_policy 0014 get: no payload, opcode 0x21",
       [](vcp2_message* m) {
         vcp2_power_policy_0014_initialize_get_max_peripheral_power_command(m, 5);
       },
       C,
       0x21,
       {}},
      {"power_policy 002c get: opcode 0x20, index at byte 0",
       [](vcp2_message* m) {
         vcp2_power_policy_002c_initialize_get_max_peripheral_power_command(m, 5, 2);
       },
       C,
       0x20,
       {0x02}},
      {"power_policy 0014 set: the limit at byte 2",
       [](vcp2_message* m) {
         vcp2_power_policy_0014_initialize_set_max_peripheral_power_command(m, 5, 0x01020304);
       },
       C,
       0x20,
       {0x00, 0x00, 0x04, 0x03, 0x02, 0x01}},
      {"speed_pwm state_change: stall at byte 6",
       [](vcp2_message* m) {
         vcp2_speed_pwm_0026_initialize_state_change_event(m, 5, 1, 1, 3000, 1);
       },
       E,
       0x20,
       {0x01, 0x01, 0xB8, 0x0B, 0x00, 0x00, 0x01}},
  });
  const vcp2_message failure = Failure(8, {0x02, 0x00});
  shunt = 3;
  EXPECT_EQ(vcp2_power_monitor_000f_retrieve_get_voltages_response(&failure, &shunt, &bus), -1);
  EXPECT_EQ(shunt, 3);
  vcp2_error_power_monitor_000f_error record{};
  ASSERT_EQ(vcp2_power_monitor_000f_retrieve_error(&failure, &record), 0);
  EXPECT_EQ(record.data.payload[0], 0x02);
}

TEST(CatalogueCodecTest, ImageControlAndImaging) {
  ExpectBuilt({
      {"set_param: index at byte 6",
       [](vcp2_message* m) {
         vcp2_imgctrl_0006_initialize_set_param_command(m, 5, GENERAL_BRIGHTNESS, -2, 1);
       },
       C,
       0x21,
       {0x03, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x01}},
      {"get_param: index at byte 2",
       [](vcp2_message* m) { vcp2_imgctrl_0006_initialize_get_param_command(m, 5, 0xF008, 4); },
       C,
       0x20,
       {0x08, 0xF0, 0x04}},
      {"set_focus_region: index at byte 8",
       [](vcp2_message* m) {
         vcp2_imgctrl_0006_initialize_set_focus_region_command(m, 5, 1, 2, 3, 4, 9);
       },
       C,
       0x25,
       {1, 0, 2, 0, 3, 0, 4, 0, 9}},
      {"get_param response: q_bits at byte 18",
       [](vcp2_message* m) {
         vcp2_imgctrl_0006_initialize_get_param_response(&kCommand, m, 0x0103, -1, 2, -3, 4, 8);
       },
       R,
       0,
       {0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 8}},
      {"image statistics fill the payload",
       [](vcp2_message* m) {
         vcp2_imaging_pipe_statistics_0024_initialize_get_image_statistics_response(
             &kCommand, m, 1, 2, 3, 4, 0x05060708);
       },
       R,
       0,
       {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 8, 7, 6, 5}},
  });
  // The parameter names: consecutive within their groups.
  const struct {
    int value, expected;
  } kParams[] = {{GENERAL_MODE, 0x0100},           {GENERAL_ILLUMINANT, 0x0109},
                 {WB_MANUAL_OFFSET_B, 0x020F},     {EXP_REQ_FRAMERATE, 0x0303},
                 {EXP_SATURATION_ROLLOFF, 0x0327}, {EXP_LIGHT_CONTROL, 0x0343},
                 {EXP_FLICKER_CORRECTION, 0x0360}, {EXP_LL_AVG_TARGET, 0x0381},
                 {EXP_DN_NIGHT_FILTER, 0x0409},    {BKLIGHT_COMP_GAIN, 0x0501},
                 {TONE_YCC_ADJ, 0x0603},           {FOCUS_RGN_STOP_Y, 0x0708},
                 {ZOOM_POSITION, 0x0800},          {WINDOW_BLANKING, 0x0900},
                 {LOOP_ENABLE_BAYER, 0xF008}};
  for (const auto& p : kParams) {
    EXPECT_EQ(p.value, p.expected);
  }
  // The leading reserved u16 is not returned.
  const vcp2_message stats =
      Answer({0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5});
  std::uint32_t values[5] = {};
  ASSERT_EQ(vcp2_imgctrl_0006_retrieve_get_image_stats_response(&stats, &values[0], &values[1],
                                                                &values[2], &values[3], &values[4]),
            0);
  EXPECT_EQ((std::vector<std::uint32_t>(values, values + 5)),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  const vcp2_message failure = Failure(1);
  EXPECT_EQ(vcp2_spatial_noise_filter_0030_retrieve_set_enable_response(&failure), -1);
  EXPECT_EQ(vcp2_temporal_noise_filter_0031_retrieve_set_enable_response(&stats), 0);
}

TEST(CatalogueCodecTest, ExposureWhiteBalanceDayNight) {
  ExpectBuilt({
      {"set_auto_red_offset: signed behind a reserved byte",
       [](vcp2_message* m) {
         vcp2_white_balance_001b_initialize_set_auto_red_offset_command(m, 5, 0, -1);
       },
       C,
       0x23,
       {0x00, 0x00, 0xFF, 0xFF}},
      {"set_frame_rate: at bytes 2 and 3",
       [](vcp2_message* m) {
         vcp2_exposure_001c_initialize_set_frame_rate_command(m, 5, 0, 30000);
       },
       C,
       0x23,
       {0x00, 0x00, 0x30, 0x75}},
      {"day_night 0011 set_state before get_state",
       [](vcp2_message* m) { vcp2_day_night_0011_initialize_set_state_command(m, 5, 0, 1); },
       C,
       0x20,
       {0x00, 0x01}},
      {"day_night 0011 get_state",
       [](vcp2_message* m) { vcp2_day_night_0011_initialize_get_state_command(m, 5, 0); },
       C,
       0x21,
       {}},
  });
  const vcp2_message time = Answer({0xAA, 0xBB, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  std::uint32_t value = 0, min = 0, max = 0;
  ASSERT_EQ(
      vcp2_exposure_001c_retrieve_get_manual_exposure_time_response(&time, &value, &min, &max), 0);
  EXPECT_EQ((std::vector<std::uint32_t>{value, min, max}), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(VCP2_EXPOSURE_001C_CONVERGE_RATE_FAST, 2);
  EXPECT_EQ(VCP2_DAY_NIGHT_001D_AUTO_MODE_TRANSITION_LEVEL_DARKER, 2);
}

TEST(CatalogueCodecTest, LensPositioningOverlay) {
  ExpectBuilt({
      {"iris set_position: index at byte 1",
       [](vcp2_message* m) { vcp2_iris_0010_initialize_set_position_command(m, 5, 1, 0x12345); },
       C,
       0x20,
       {0x00, 0x01, 0x45, 0x23, 0x01, 0x00}},
      {"positioning set_position fills the payload",
       [](vcp2_message* m) {
         vcp2_positioning_002a_initialize_set_position_command(m, 5, 1, 2, -3, 4, 5, 6, 0x0807);
       },
       C,
       0x21,
       {1, 0, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 7, 8}},
      {"triangle positioning: pan at 6, zoom at 14",
       [](vcp2_message* m) {
         vcp2_triangle_overlay_002b_initialize_set_triangle_positioning_coordinates_command(
             m, 5, 1, 0x0203, 0x04050607, 0x08090A0B, 0x0C0D);
       },
       C,
       0x26,
       {0x00, 0x01, 0x03, 0x02, 0x00, 0x00, 7, 6, 5, 4, 0x0B, 0x0A, 9, 8, 0x0D, 0x0C}},
      {"get_triangle_count: index at byte 0",
       [](vcp2_message* m) {
         vcp2_triangle_overlay_002b_initialize_get_triangle_count_command(m, 5, 3);
       },
       C,
       0x20,
       {0x03}},
      {"get_triangle_positioning_coordinates: index at byte 1",
       [](vcp2_message* m) {
         vcp2_triangle_overlay_002b_initialize_get_triangle_positioning_coordinates_command(m, 5, 3,
                                                                                            2);
       },
       C,
       0x25,
       {0x00, 0x03, 0x02, 0x00}},
  });
  const vcp2_message position = Answer({0, 0, 0x10, 0, 0, 0, 0x38, 0x50, 0xFF, 0xFF, 0x20, 0});
  std::uint32_t pan = 0;
  std::int32_t tilt = 0;
  std::uint16_t zoom = 0;
  ASSERT_EQ(vcp2_positioning_002a_retrieve_get_position_response(&position, &pan, &tilt, &zoom), 0);
  EXPECT_EQ(pan, 0x10u);
  EXPECT_EQ(tilt, -45000);
  EXPECT_EQ(zoom, 0x20);

  const vcp2_message limits = Answer({1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
  std::uint16_t l[5] = {};
  std::uint8_t valid = 0;
  ASSERT_EQ(vcp2_positioning_002a_retrieve_get_implementation_zoom_limits_response(
                &limits, &l[0], &l[1], &l[2], &l[3], &l[4]),
            0);
  EXPECT_EQ((std::vector<int>(l, l + 5)), (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(vcp2_positioning_002a_retrieve_get_soft_zoom_limits_response(&limits, &valid, &l[0],
                                                                         &l[1], &l[2], &l[3]),
            0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ((std::vector<int>(l, l + 4)), (std::vector<int>{2, 3, 4, 5}));

  const vcp2_message overlay = Answer({0xFF, 0xFF, 4, 3, 2, 1, 8, 7, 6, 5, 0x0A, 0x09});
  std::uint32_t opan = 0, otilt = 0;
  ASSERT_EQ(vcp2_triangle_overlay_002b_retrieve_get_triangle_positioning_coordinates_response(
                &overlay, &opan, &otilt, &zoom),
            0);
  EXPECT_EQ(opan, 0x01020304u);
  EXPECT_EQ(otilt, 0x05060708u);  // unsigned
  EXPECT_EQ(zoom, 0x090A);

  const vcp2_message not_calibrated = Failure(32, {0x11, 0x22});
  vcp2_error_auto_back_focus_0020_error record;
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_auto_back_focus_0020_retrieve_error(&not_calibrated, &record), 0);
  EXPECT_EQ(RecordBytes(record), Concat({0x05, 0x00, 32, 0x00}, Bytes(18, 0x5A)));
  const vcp2_message invalid = Failure(8, {0x04, 0x00});
  std::memset(&record, 0, sizeof record);
  ASSERT_EQ(vcp2_auto_back_focus_0020_retrieve_error(&invalid, &record), 0);
  EXPECT_EQ(record.data.payload[0], 0x04);
}

}  // namespace
