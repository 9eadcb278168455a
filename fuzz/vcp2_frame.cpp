// Frames from peers through the decoders of the common and router classes and
// of the device classes with arrays, signed values and error details:
// the first 32 input bytes are the frame (missing bytes are zero).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vcp2/message/vcp2_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vcp2_message frame;
  std::memset(&frame, 0, sizeof frame);
  std::memcpy(&frame, data, size < sizeof frame ? size : sizeof frame);

  vcp2_error_common_error common;
  std::memset(&common, 0, sizeof common);
  vcp2_common_retrieve_error(&frame, &common);
  vcp2_error_router_0000_error router;
  std::memset(&router, 0, sizeof router);
  vcp2_router_0000_retrieve_error(&frame, &router);

  vcp2_peripheral_id id;
  vcp2_version versions[3];
  vcp2_capabilities_mask mask;
  std::uint8_t bytes[VCP2_MESSAGE_PAYLOAD_SIZE];
  vcp2_address aliases[VCP2_MAX_ALIASES];
  std::uint16_t u16[2];
  std::uint32_t u32;
  std::uint8_t u8[3];
  vcp2_common_retrieve_get_peripheral_info_response(&frame, &id, &versions[0], &versions[1],
                                                    &versions[2], &mask, &u8[0], &u8[1], &u8[2]);
  vcp2_common_retrieve_get_fault_response(&frame, &u16[0]);
  vcp2_common_retrieve_echo_response(&frame, bytes);
  vcp2_common_retrieve_get_aliases_response(&frame, &u16[0], aliases);
  vcp2_common_retrieve_get_peripheral_device_id_response(&frame, &u32);
  vcp2_common_retrieve_reset_occurred_event(&frame, &u16[0]);
  vcp2_common_retrieve_spontaneous_error_event(&frame, &u16[0], &u16[1], bytes);
  vcp2_common_retrieve_echo_command(&frame, bytes);
  vcp2_common_retrieve_self_test_command(&frame, &u8[0]);
  vcp2_common_retrieve_get_peripheral_device_id_command(&frame, &u8[0]);
  vcp2_router_0000_retrieve_get_count_response(&frame, &u16[0]);
  vcp2_router_0000_retrieve_get_route_response(&frame, &u16[0], &u16[1]);
  vcp2_router_0000_retrieve_get_route_command(&frame, &u16[0]);
  vcp2_router_0000_retrieve_add_route_command(&frame, &u16[0], &u16[1]);
  vcp2_router_0000_retrieve_enable_transport_command(&frame, &u16[0], &u32);

  vcp2_error_calibration_0015_error calibration;
  std::memset(&calibration, 0, sizeof calibration);
  vcp2_calibration_0015_retrieve_error(&frame, &calibration);
  vcp2_error_eeprom_partition_table_0013_error partition;
  std::memset(&partition, 0, sizeof partition);
  vcp2_eeprom_partition_table_0013_retrieve_error(&frame, &partition);
  std::int32_t s32[3];
  std::uint32_t u32s[5];
  vcp2_eeprom_raw_0012_retrieve_read_response(&frame, bytes);
  vcp2_positioning_002a_retrieve_get_position_response(&frame, &u32s[0], &s32[0], &u16[0]);
  vcp2_power_monitor_000f_retrieve_get_voltages_response(&frame, &s32[1], &s32[2]);
  vcp2_linear_actuator_0028_retrieve_get_position_response(&frame, &u32s[0], &u32s[1], &u32s[2],
                                                           &u32s[3], &u32s[4]);
  vcp2_bulk_dump_000c_retrieve_get_frame_command(&frame, &u8[0], bytes);

  vcp2_message response;
  vcp2_initialize_message_response_struct(&frame, &response, VCP2_MESSAGE_TYPE_RESPONSE,
                                          frame.cre.c.opcode);
  vcp2_common_initialize_invalid_payload_error(&frame, &response, frame.route.peripheral_address,
                                               0);
  return 0;
}
