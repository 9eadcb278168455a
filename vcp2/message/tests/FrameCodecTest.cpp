// The frame initialisers and the common class codec, against the bytes the
// protocol fixes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "TestFrames.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using vcp2::test::Bytes;
using vcp2::test::Dirty;
using vcp2::test::FrameBytes;
using vcp2::test::FrameOf;
using vcp2::test::Padded;
using vcp2::test::PayloadBytes;

TEST(FrameCodecTest, FrameAndRecordsHaveTheirWireSizes) {
  EXPECT_EQ(sizeof(vcp2_message), 32u);
  EXPECT_EQ(sizeof(vcp2_error_common_error), 22u);
  EXPECT_EQ(offsetof(vcp2_message, cre), 9u);
  EXPECT_EQ(vcp2_protocol_version.major, 0);
  EXPECT_EQ(vcp2_protocol_version.minor, 19);
  EXPECT_EQ(vcp2_common_api_version.minor, 19);
}

TEST(FrameCodecTest, InitialiserZeroesAndWritesRouteTypeAndByteNine) {
  const struct {
    vcp2_message_type type;
    vcp2_cre_command_opcode opcode;
    Bytes head;
  } kCases[] = {
      {VCP2_MESSAGE_TYPE_COMMAND, 0x21, {0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0x21}},
      // A response's byte 9 is its error flag, never the opcode.
      {VCP2_MESSAGE_TYPE_RESPONSE, 0x21, {0, 0, 0x02, 0x01, 0, 0, 0, 0, 1, 0}},
      {VCP2_MESSAGE_TYPE_EVENT, 0x20, {0, 0, 0x02, 0x01, 0, 0, 0, 0, 2, 0x20}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    vcp2_message frame = Dirty();
    vcp2_initialize_message_struct(&frame, 0x0102, c.type, c.opcode);
    EXPECT_EQ(FrameBytes(frame), Padded(c.head, 32));
  }
}

TEST(FrameCodecTest, ResponseCopiesApplicationPeripheralAndUuid) {
  const vcp2_message command =
      FrameOf({0x56, 0x34, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x21, 0x99, 0x98, 0x97});
  const Bytes expected = Padded({0x56, 0x34, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00}, 32);

  vcp2_message response = Dirty();
  vcp2_initialize_message_response_struct(&command, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0x21);
  EXPECT_EQ(FrameBytes(response), expected);

  // Built over its own command.
  vcp2_message in_place = command;
  vcp2_initialize_message_response_struct(&in_place, &in_place, VCP2_MESSAGE_TYPE_RESPONSE, 0x21);
  EXPECT_EQ(FrameBytes(in_place), expected);

  vcp2_message reply = Dirty();
  vcp2_common_initialize_get_fault_response(&command, &reply, 0x0203);
  EXPECT_EQ(FrameBytes(reply),
            Padded({0x56, 0x34, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00, 0x03, 0x02}, 32));
}

TEST(FrameCodecTest, BuildersIgnoreNullFrames) {
  vcp2_message frame = Dirty();
  const vcp2_message before = frame;
  vcp2_initialize_message_struct(nullptr, 1, VCP2_MESSAGE_TYPE_COMMAND, 0);
  vcp2_initialize_message_response_struct(nullptr, &frame, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  vcp2_initialize_message_error_response_struct(nullptr, &frame, 1, 8);
  vcp2_common_initialize_echo_command(nullptr, 1, nullptr);
  vcp2_common_initialize_get_fault_response(&frame, nullptr, 1);
  vcp2_common_initialize_invalid_payload_error(nullptr, &frame, 1, 2);
  vcp2_common_initialize_reset_occurred_event(nullptr, 1, 2);
  EXPECT_EQ(FrameBytes(frame), FrameBytes(before));
}

TEST(FrameCodecTest, ErrorResponseReadsBackThroughTheCommonDecoderOnly) {
  const vcp2_message command = FrameOf({0x01, 0x00, 0x02, 0x01, 0x07, 0, 0, 0, 0x00, 0x03});
  vcp2_message response = Dirty();
  vcp2_common_initialize_invalid_payload_error(&command, &response, 0x0102, 3);
  EXPECT_EQ(FrameBytes(response), Padded({0x01, 0x00, 0x02, 0x01, 0x07, 0, 0, 0, 0x01, 0x01, 0x02,
                                          0x01, 0x08, 0x00, 0x03, 0x00},
                                         32));

  vcp2_error_common_error record{};
  EXPECT_EQ(vcp2_common_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.error_peripheral_address, 0x0102);
  EXPECT_EQ(record.id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(record.data.invalid_payload.payload_index, 3);

  vcp2_fault_id fault = 0x5555;
  EXPECT_EQ(vcp2_common_retrieve_get_fault_response(&response, &fault), -1);
  EXPECT_EQ(fault, 0x5555);
  EXPECT_EQ(vcp2_common_retrieve_reset_response(&response), -1);
}

TEST(FrameCodecTest, CommonDecoderCopiesTheDetailOfItsIdsOnly) {
  const struct {
    std::uint16_t id;
    int result;
    Bytes data;  // record bytes 4 to 7; the record holds 0x5A before
  } kCases[] = {
      {1, 0, {0x5A, 0x5A, 0x5A, 0x5A}},   {2, 0, {0x34, 0x12, 0x5A, 0x5A}},
      {3, 0, {0x5A, 0x5A, 0x5A, 0x5A}},   {4, 0, {0x34, 0x12, 0x5A, 0x5A}},
      {6, 0, {0x34, 0x12, 0x5A, 0x5A}},   {8, 0, {0x34, 0x12, 0x5A, 0x5A}},
      {9, 0, {0x34, 0x5A, 0x5A, 0x5A}},   {11, 0, {0x34, 0x5A, 0x5A, 0x5A}},
      {12, 0, {0x5A, 0x5A, 0x5A, 0x5A}},  {31, 0, {0x5A, 0x5A, 0x5A, 0x5A}},
      {32, -1, {0x5A, 0x5A, 0x5A, 0x5A}}, {0x1234, -1, {0x5A, 0x5A, 0x5A, 0x5A}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const vcp2_message frame =
        FrameOf({0, 0, 0x05, 0, 0, 0, 0, 0, 0x01, 0x01, 0x05, 0x00, static_cast<std::uint8_t>(c.id),
                 static_cast<std::uint8_t>(c.id >> 8), 0x34, 0x12, 0x78, 0x56});
    vcp2_error_common_error record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(vcp2_common_retrieve_error(&frame, &record), c.result);
    // Address and id are written even when the id is a class's.
    EXPECT_EQ(record.error_peripheral_address, 0x0005);
    EXPECT_EQ(record.id, c.id);
    Bytes data(4);
    std::memcpy(data.data(), reinterpret_cast<const std::uint8_t*>(&record) + 4, 4);
    EXPECT_EQ(data, c.data);
  }
}

TEST(FrameCodecTest, SuccessZeroesTheRecordAndNullArgumentsAreRefused) {
  const vcp2_message success = FrameOf({0, 0, 0x05, 0, 0, 0, 0, 0, 0x01, 0x00, 0x11, 0x22});
  vcp2_error_common_error record;
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(vcp2_common_retrieve_error(&success, &record), 0);
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  EXPECT_EQ(bytes, Bytes(22, 0));

  EXPECT_EQ(vcp2_common_retrieve_error(nullptr, &record), -1);
  EXPECT_EQ(vcp2_common_retrieve_error(&success, nullptr), -1);
}

TEST(FrameCodecTest, PeripheralInfoResponseBytes) {
  const vcp2_message command = FrameOf({0, 0, 0x10, 0, 0, 0, 0, 0, 0x00, 0x00});
  vcp2_message response = Dirty();
  vcp2_common_initialize_get_peripheral_info_response(&command, &response, 0x0001, {0, 6}, {1, 2},
                                                      {0, 19}, 0x0001, 4, 2, 0);
  EXPECT_EQ(
      PayloadBytes(response),
      Padded({0x01, 0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x13, 0x01, 0x00, 0x04, 0x02, 0x00}, 22));

  vcp2_peripheral_id id = 0;
  vcp2_version api{}, implementation{}, protocol{};
  vcp2_capabilities_mask mask = 0;
  vcp2_queue_depth depth = 0;
  vcp2_device_count count = 0;
  vcp2_location location = 9;
  ASSERT_EQ(vcp2_common_retrieve_get_peripheral_info_response(
                &response, &id, &api, &implementation, &protocol, &mask, &depth, &count, &location),
            0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ((Bytes{api.major, api.minor, implementation.major, implementation.minor, protocol.major,
                   protocol.minor}),
            (Bytes{0, 6, 1, 2, 0, 19}));
  EXPECT_EQ(mask, VCP2_GPI_CAPABILITIES_QUEUED);
  EXPECT_EQ(depth, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(location, VCP2_GPI_LOCATION_MAIN_PROCESSOR_BOARD);
}

TEST(FrameCodecTest, ArraysTravelWholeAndReservedBytesAreNeverReturned) {
  const vcp2_message command = FrameOf({0, 0, 0x10, 0, 0, 0, 0, 0, 0x00, 0x04});

  Bytes echo(22);
  for (std::size_t i = 0; i < echo.size(); ++i) {
    echo[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  vcp2_message frame = Dirty();
  vcp2_common_initialize_echo_command(&frame, 0x10, echo.data());
  EXPECT_EQ(PayloadBytes(frame), echo);
  EXPECT_EQ(FrameBytes(frame)[9], VCP2_COMMON_COMMAND_ECHO);
  Bytes echoed(22, 0);
  vcp2_common_retrieve_echo_command(&frame, echoed.data());
  EXPECT_EQ(echoed, echo);

  const vcp2_address aliases[10] = {0x0101, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFF};
  vcp2_common_initialize_get_aliases_response(&command, &frame, 10, aliases);
  EXPECT_EQ(PayloadBytes(frame), (Bytes{0x0A, 0, 0x01, 0x01, 2, 0, 3, 0, 4, 0,    5,
                                        0,    6, 0,    7,    0, 8, 0, 9, 0, 0xFF, 0xFF}));
  vcp2_alias_count count = 0;
  vcp2_address read[10] = {};
  ASSERT_EQ(vcp2_common_retrieve_get_aliases_response(&frame, &count, read), 0);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(read[0], 0x0101);
  EXPECT_EQ(read[9], 0xFFFF);

  // Two reserved bytes, then the device id.
  vcp2_common_initialize_get_peripheral_device_id_response(
      &command, &frame, VCP2_PERIPHERAL_DEVICE_ID_EEPROM_PARTITION_TABLE_IMAGER_3_BOARD);
  EXPECT_EQ(PayloadBytes(frame), Padded({0, 0, 36, 0, 0, 0}, 22));
  vcp2_peripheral_device_id device = 0;
  ASSERT_EQ(vcp2_common_retrieve_get_peripheral_device_id_response(&frame, &device), 0);
  EXPECT_EQ(device, 36u);
}

TEST(FrameCodecTest, CommonEventsAndCommandsCarryTheirFields) {
  vcp2_message frame = Dirty();
  Bytes detail(18, 0);
  detail[0] = 0x77;
  detail[17] = 0x88;
  vcp2_common_initialize_spontaneous_error_event(&frame, 0x0033, 0x0044, 0x0009, detail.data());
  EXPECT_EQ(FrameBytes(frame)[8], VCP2_MESSAGE_TYPE_EVENT);
  EXPECT_EQ(FrameBytes(frame)[9], VCP2_COMMON_EVENT_SPONTANEOUS_ERROR);
  Bytes expected = {0x44, 0x00, 0x09, 0x00};
  expected = vcp2::test::Concat(expected, detail);
  EXPECT_EQ(PayloadBytes(frame), expected);

  // Event readers never look at byte 9.
  frame.cre.e.id = 0x7F;
  vcp2_address address = 0;
  std::uint16_t id = 0;
  Bytes read(18, 0);
  vcp2_common_retrieve_spontaneous_error_event(&frame, &address, &id, read.data());
  EXPECT_EQ(address, 0x44);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(read, detail);

  vcp2_common_initialize_nop_command(&frame, 0x0102, 3);
  EXPECT_EQ(FrameBytes(frame), Padded({0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0x08, 0x03}, 32));
  vcp2_common_initialize_last_command(&frame, 0x0102);
  EXPECT_EQ(FrameBytes(frame), Padded({0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0x1F}, 32));
}

}  // namespace
