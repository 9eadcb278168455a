// The generator's shapes, through the codec generated from the test-only
// class description shapes_7ff0.toml.
#include <gtest/gtest.h>

#include <cstring>

#include "TestFrames.h"
#include "vcp2/message/vcp2_shapes_7ff0.h"

namespace {

using vcp2::test::Bytes;
using vcp2::test::Dirty;
using vcp2::test::FrameBytes;
using vcp2::test::FrameOf;
using vcp2::test::Padded;
using vcp2::test::PayloadBytes;

Bytes Sequence(std::size_t n, std::uint8_t first) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first + i);
  }
  return bytes;
}

TEST(ShapesCodecTest, StructuresArePackedAtTheirSizes) {
  EXPECT_EQ(sizeof(vcp2_command_payload_shapes_7ff0_write_block), 17u);
  EXPECT_EQ(sizeof(vcp2_command_payload_shapes_7ff0_get_name), 2u);
  EXPECT_EQ(sizeof(vcp2_response_payload_shapes_7ff0_get_name), 21u);
  EXPECT_EQ(sizeof(vcp2_response_payload_shapes_7ff0_read_window), 22u);
  EXPECT_EQ(sizeof(vcp2_command_payload_shapes_7ff0_set_offsets), 16u);
  EXPECT_EQ(offsetof(vcp2_command_payload_shapes_7ff0_set_offsets, tail), 12u);
  EXPECT_EQ(sizeof(vcp2_event_payload_shapes_7ff0_moved), 7u);
  EXPECT_EQ(sizeof(vcp2_error_payload_shapes_7ff0_out_of_range), 6u);
  EXPECT_EQ(sizeof(vcp2_error_shapes_7ff0_error), 22u);
  EXPECT_EQ(VCP2_SHAPES_7FF0_PERIPHERAL_ID, 0x7ff0);
  EXPECT_EQ(VCP2_SHAPES_BLOCK_SIZE, 16);
  EXPECT_EQ(vcp2_shapes_7ff0_api_version.minor, 14);
}

TEST(ShapesCodecTest, ByteArraysOfEverySizeAreCopiedWhole) {
  vcp2_message frame = Dirty();
  const Bytes block = Sequence(16, 0x40);
  vcp2_shapes_7ff0_initialize_write_block_command(&frame, 0x0A0B, 2, block.data());
  Bytes payload = {0x02};
  payload = vcp2::test::Concat(payload, block);
  EXPECT_EQ(PayloadBytes(frame), Padded(payload, 22));
  std::uint8_t index = 0;
  Bytes read(16, 0);
  vcp2_shapes_7ff0_retrieve_write_block_command(&frame, &index, read.data());
  EXPECT_EQ(index, 2);
  EXPECT_EQ(read, block);

  const vcp2_message command = FrameOf({0, 0, 0x0B, 0x0A, 0, 0, 0, 0, 0, 0x21, 0, 1});
  const Bytes name = Sequence(21, 0x61);
  vcp2_shapes_7ff0_initialize_get_name_response(&command, &frame, name.data());
  EXPECT_EQ(PayloadBytes(frame), Padded(name, 22));
  Bytes name_read(22, 0xEE);  // one byte more than the field: left alone
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_get_name_response(&frame, name_read.data()), 0);
  EXPECT_EQ(Bytes(name_read.begin(), name_read.begin() + 21), name);
  EXPECT_EQ(name_read[21], 0xEE);

  const Bytes window = Sequence(22, 0x80);
  vcp2_shapes_7ff0_initialize_read_window_response(&command, &frame, window.data());
  EXPECT_EQ(PayloadBytes(frame), window);
  Bytes window_read(22, 0);
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_read_window_response(&frame, window_read.data()), 0);
  EXPECT_EQ(window_read, window);
}

TEST(ShapesCodecTest, ReservedFieldsAreZeroAndSignedValuesRoundTrip) {
  vcp2_message frame = Dirty();
  // A reserved byte at the start: the index follows it.
  vcp2_shapes_7ff0_initialize_get_name_command(&frame, 1, 7);
  EXPECT_EQ(PayloadBytes(frame), Padded({0x00, 0x07}, 22));
  std::uint8_t index = 0;
  vcp2_shapes_7ff0_retrieve_get_name_command(&frame, &index);
  EXPECT_EQ(index, 7);

  // Reserved fields in the middle.
  vcp2_shapes_7ff0_initialize_set_offsets_command(&frame, 1, 3, -2, -100000, {4, 5}, 0xA1B2C3D4);
  EXPECT_EQ(PayloadBytes(frame), Padded({0x03, 0x00, 0xFE, 0xFF, 0x60, 0x79, 0xFE, 0xFF, 0x04, 0x05,
                                         0x00, 0x00, 0xD4, 0xC3, 0xB2, 0xA1},
                                        22));
  std::int16_t delta = 0;
  std::int32_t total = 0;
  vcp2_version firmware{};
  std::uint32_t tail = 0;
  vcp2_shapes_7ff0_retrieve_set_offsets_command(&frame, &index, &delta, &total, &firmware, &tail);
  EXPECT_EQ(delta, -2);
  EXPECT_EQ(total, -100000);
  EXPECT_EQ(firmware.major, 4);
  EXPECT_EQ(firmware.minor, 5);
  EXPECT_EQ(tail, 0xA1B2C3D4u);

  const vcp2_message answer = FrameOf(
      {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xAA, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x34, 0x12});
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_set_offsets_response(&answer, &delta, &total, nullptr), 0);
  EXPECT_EQ(delta, -32768);
  EXPECT_EQ(total, 0x7FFFFFFF);
}

TEST(ShapesCodecTest, CommandWithoutPayloadAndEvents) {
  vcp2_message frame = Dirty();
  vcp2_shapes_7ff0_initialize_ping_command(&frame, 0x0304);
  EXPECT_EQ(FrameBytes(frame), Padded({0, 0, 0x04, 0x03, 0, 0, 0, 0, 0, 0x7F}, 32));

  vcp2_shapes_7ff0_initialize_moved_event(&frame, 0x0304, -1, 0x8001);
  EXPECT_EQ(FrameBytes(frame), Padded({0, 0, 0x04, 0x03, 0, 0, 0, 0, 2, 0x20, 0x00, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0x01, 0x80},
                                      32));
  std::int32_t position = 0;
  std::uint16_t mask = 0;
  vcp2_shapes_7ff0_retrieve_moved_event(&frame, &position, &mask);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(mask, 0x8001);
  vcp2_shapes_7ff0_retrieve_moved_event(nullptr, &position, &mask);

  vcp2_shapes_7ff0_initialize_tick_event(&frame, 9);
  EXPECT_EQ(FrameBytes(frame), Padded({0, 0, 9, 0, 0, 0, 0, 0, 2, 0x21}, 32));
}

TEST(ShapesCodecTest, ClassErrorsWithAndWithoutDetail) {
  const vcp2_message command = FrameOf({0x01, 0x00, 0x0B, 0x0A, 0x02, 0, 0, 0, 0, 0x23});
  vcp2_message response = Dirty();
  vcp2_shapes_7ff0_initialize_out_of_range_error(&command, &response, 0x0A0B, 0x0102, -5, 0x0304);
  EXPECT_EQ(FrameBytes(response),
            Padded({0x01, 0x00, 0x0B, 0x0A, 0x02, 0,    0,    0,    0x01, 0x01,
                    0x0B, 0x0A, 33,   0x00, 0x02, 0x01, 0xFB, 0xFF, 0x04, 0x03},
                   32));
  vcp2_error_shapes_7ff0_error record;
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.error_peripheral_address, 0x0A0B);
  EXPECT_EQ(record.id, VCP2_SHAPES_7FF0_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(record.data.out_of_range.value, 0x0102);
  EXPECT_EQ(record.data.out_of_range.min, -5);
  EXPECT_EQ(record.data.out_of_range.max, 0x0304);
  EXPECT_EQ(record.data.payload[6], 0x5A);  // past the detail: as it was
  // The common decoder answers -1 for a class id, after the address and id.
  vcp2_error_common_error common{};
  EXPECT_EQ(vcp2_common_retrieve_error(&response, &common), -1);
  EXPECT_EQ(common.id, 33);

  vcp2_shapes_7ff0_initialize_jammed_error(&command, &response, 0x0A0B);
  std::memset(&record, 0x5A, sizeof record);
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.id, VCP2_SHAPES_7FF0_ERROR_JAMMED);
  EXPECT_EQ(record.data.payload[0], 0x5A);

  // A common error through the class record gets the common detail.
  vcp2_common_initialize_fault_exists_error(&command, &response, 0x0A0B, 0x0BAD);
  std::memset(&record, 0, sizeof record);
  ASSERT_EQ(vcp2_shapes_7ff0_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.id, VCP2_COMMON_ERROR_FAULT_EXISTS);
  EXPECT_EQ((Bytes{record.data.payload[0], record.data.payload[1]}), (Bytes{0xAD, 0x0B}));

  std::int16_t delta = 11;
  EXPECT_EQ(vcp2_shapes_7ff0_retrieve_set_offsets_response(&response, &delta, nullptr, nullptr),
            -1);
  EXPECT_EQ(delta, 11);
}

}  // namespace
