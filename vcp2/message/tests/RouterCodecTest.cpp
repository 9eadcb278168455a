// The router class codec against the bytes the router speaks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "TestFrames.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using vcp2::test::Bytes;
using vcp2::test::Dirty;
using vcp2::test::FrameBytes;
using vcp2::test::FrameOf;
using vcp2::test::Padded;
using vcp2::test::PayloadBytes;

TEST(RouterCodecTest, CommandsCarryTheirOpcodeAndPayloadBytes) {
  const struct {
    std::string name;
    std::function<void(vcp2_message*)> build;
    std::uint8_t opcode;
    Bytes payload;
  } kCases[] = {
      {"get_count",
       [](vcp2_message* m) { vcp2_router_0000_initialize_get_count_command(m, 0); },
       0x20,
       {}},
      // The route index is 16 bits wide.
      {"get_route",
       [](vcp2_message* m) { vcp2_router_0000_initialize_get_route_command(m, 0, 0x0102); },
       0x21,
       {0x02, 0x01}},
      {"add_route",
       [](vcp2_message* m) { vcp2_router_0000_initialize_add_route_command(m, 0, 0x0010, 0x0001); },
       0x22,
       {0x10, 0x00, 0x01, 0x00}},
      {"register_event",
       [](vcp2_message* m) { vcp2_router_0000_initialize_register_event_command(m, 0, 0x0012); },
       0x23,
       {0x12, 0x00}},
      {"unregister_event",
       [](vcp2_message* m) { vcp2_router_0000_initialize_unregister_event_command(m, 0, 0xABCD); },
       0x24,
       {0xCD, 0xAB}},
      {"reserve",
       [](vcp2_message* m) { vcp2_router_0000_initialize_reserve_command(m, 0, 5); },
       0x25,
       {0x05, 0x00}},
      {"release",
       [](vcp2_message* m) { vcp2_router_0000_initialize_release_command(m, 0, 5); },
       0x26,
       {0x05, 0x00}},
      {"tcp", [](vcp2_message* m) { vcp2_router_0000_initialize_tcp_command(m, 0); }, 0x27, {}},
      {"enable_transport",
       [](vcp2_message* m) {
         vcp2_router_0000_initialize_enable_transport_command(
             m, 0, 1, VCP2_ROUTER_TRANSPORT_POSIX_MESSAGE_QUEUE);
       },
       0x28,
       {0x01, 0x00, 0x02, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vcp2_message frame = Dirty();
    c.build(&frame);
    Bytes head = {0, 0, 0, 0, 0, 0, 0, 0, VCP2_MESSAGE_TYPE_COMMAND, c.opcode};
    head = vcp2::test::Concat(head, c.payload);
    EXPECT_EQ(FrameBytes(frame), Padded(head, 32));
  }
}

TEST(RouterCodecTest, PeripheralSideReadsCommandsAndAnswers) {
  vcp2_message command = Dirty();
  vcp2_router_0000_initialize_enable_transport_command(&command, 0, 0x0100, 0x01020304);
  command.route.application_address = 0x0007;
  command.route.uuid = 0x11223344;
  std::uint16_t enabled = 0;
  std::uint32_t transport = 0;
  vcp2_router_0000_retrieve_enable_transport_command(&command, &enabled, &transport);
  EXPECT_EQ(enabled, 0x0100);
  EXPECT_EQ(transport, 0x01020304u);

  vcp2_message response = Dirty();
  vcp2_router_0000_initialize_get_route_response(&command, &response, 0x0012, 0x0001);
  EXPECT_EQ(FrameBytes(response), Padded({0x07, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x01,
                                          0x00, 0x12, 0x00, 0x01, 0x00},
                                         32));
  vcp2_address routed = 0, through = 0;
  ASSERT_EQ(vcp2_router_0000_retrieve_get_route_response(&response, &routed, &through), 0);
  EXPECT_EQ(routed, 0x0012);
  EXPECT_EQ(through, 0x0001);

  vcp2_router_0000_initialize_get_count_response(&command, &response, 3);
  std::uint16_t count = 0;
  ASSERT_EQ(vcp2_router_0000_retrieve_get_count_response(&response, &count), 0);
  EXPECT_EQ(count, 3);
}

TEST(RouterCodecTest, ErrorResponsesDecodeThroughTheRecord) {
  const vcp2_message command = FrameOf({0x02, 0x00, 0x00, 0x00, 0x09, 0, 0, 0, 0x00, 0x25});
  vcp2_message response = Dirty();
  vcp2_common_initialize_reservation_exists_error(&command, &response, 0x0000, 0x0003);
  EXPECT_EQ(PayloadBytes(response), Padded({0x00, 0x00, 0x04, 0x00, 0x03, 0x00}, 22));

  vcp2_error_router_0000_error record{};
  ASSERT_EQ(vcp2_router_0000_retrieve_error(&response, &record), 0);
  EXPECT_EQ(record.error_peripheral_address, 0);
  EXPECT_EQ(record.id, VCP2_COMMON_ERROR_RESERVATION_EXISTS);
  EXPECT_EQ((Bytes{record.data.payload[0], record.data.payload[1], record.data.payload[2]}),
            (Bytes{0x03, 0x00, 0x00}));
  EXPECT_EQ(vcp2_router_0000_retrieve_reserve_response(&response), -1);
  std::uint16_t count = 0x7777;
  EXPECT_EQ(vcp2_router_0000_retrieve_get_count_response(&response, &count), -1);
  EXPECT_EQ(count, 0x7777);

  // The router defines no class error: an id from 32 leaves data alone and
  // still answers 0.
  const vcp2_message unknown =
      FrameOf({0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x00, 0x00, 0x21, 0x00, 0x99, 0x99});
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(vcp2_router_0000_retrieve_error(&unknown, &record), 0);
  EXPECT_EQ(record.id, 33);
  EXPECT_EQ(record.data.payload[0], 0x5A);
  EXPECT_EQ(record.data.payload[17], 0x5A);

  EXPECT_EQ(vcp2_router_0000_retrieve_error(nullptr, &record), -1);
}

TEST(RouterCodecTest, ConstantsAndVersion) {
  EXPECT_EQ(VCP2_ROUTER_0000_PERIPHERAL_ID, 0);
  EXPECT_EQ(VCP2_ROUTER_PERIPHERAL_ADDRESS, 0);
  EXPECT_EQ(vcp2_router_0000_api_version.major, 0);
  EXPECT_EQ(vcp2_router_0000_api_version.minor, 7);
  EXPECT_EQ(VCP2_ROUTER_TRANSPORT_SPI, 1);
}

}  // namespace
