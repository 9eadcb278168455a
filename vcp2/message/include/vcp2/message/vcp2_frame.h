#pragma once

// The 32-byte peripheral frame and its three initialisers.
//
// Every structure here is byte-packed and mirrors the wire layout; multi-byte
// values are little-endian on the wire and read and written byte by byte by
// the codec, so the frame may be copied to and from a socket as it is.
//
// All functions are reentrant: they touch only the frames passed in. Builders
// return nothing and ignore a NULL frame.

#include <stdint.h>

#ifdef __cplusplus
#define VCP2_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define VCP2_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define VCP2_PACKED __attribute__((packed))

typedef uint16_t vcp2_address;
typedef uint32_t vcp2_uuid;
typedef uint8_t vcp2_message_type;
typedef uint8_t vcp2_cre_command_opcode;
typedef uint8_t vcp2_cre_response_error;
typedef uint16_t vcp2_cre_response_error_id;
typedef uint8_t vcp2_cre_event_id;
typedef uint16_t vcp2_peripheral_id;
typedef uint32_t vcp2_peripheral_device_id;
typedef uint16_t vcp2_fault_id;
typedef uint16_t vcp2_capabilities_mask;
typedef uint8_t vcp2_queue_depth;
typedef uint8_t vcp2_device_count;
typedef uint8_t vcp2_location;
typedef uint16_t vcp2_alias_count;

// Values of route.type.
#define VCP2_MESSAGE_TYPE_COMMAND 0
#define VCP2_MESSAGE_TYPE_RESPONSE 1
#define VCP2_MESSAGE_TYPE_EVENT 2

#define VCP2_MESSAGE_SIZE 32
#define VCP2_MESSAGE_PAYLOAD_SIZE 22
#define VCP2_MESSAGE_ERROR_INFO_PAYLOAD_SIZE 18
#define VCP2_ERROR_RECORD_SIZE 22

#define VCP2_PROTOCOL_VERSION_MAJOR 0
#define VCP2_PROTOCOL_VERSION_MINOR 19
#define VCP2_ROUTER_PERIPHERAL_ADDRESS 0

typedef struct VCP2_PACKED vcp2_version {
  uint8_t major;
  uint8_t minor;
} vcp2_version;

typedef struct VCP2_PACKED vcp2_message_routing {
  vcp2_address application_address;
  vcp2_address peripheral_address;
  vcp2_uuid uuid;
  vcp2_message_type type;
} vcp2_message_routing;

typedef struct VCP2_PACKED vcp2_message_cre_c {
  vcp2_cre_command_opcode opcode;
  uint8_t payload[VCP2_MESSAGE_PAYLOAD_SIZE];
} vcp2_message_cre_c;

typedef struct VCP2_PACKED vcp2_error_info {
  vcp2_address peripheral_address;
  vcp2_cre_response_error_id id;
  uint8_t payload[VCP2_MESSAGE_ERROR_INFO_PAYLOAD_SIZE];
} vcp2_error_info;

typedef union VCP2_PACKED vcp2_message_cre_r_pei {
  uint8_t payload[VCP2_MESSAGE_PAYLOAD_SIZE];
  vcp2_error_info ei;
} vcp2_message_cre_r_pei;

typedef struct VCP2_PACKED vcp2_message_cre_r {
  vcp2_cre_response_error error;
  vcp2_message_cre_r_pei pei;
} vcp2_message_cre_r;

typedef struct VCP2_PACKED vcp2_message_cre_e {
  vcp2_cre_event_id id;
  uint8_t payload[VCP2_MESSAGE_PAYLOAD_SIZE];
} vcp2_message_cre_e;

typedef union VCP2_PACKED vcp2_message_cre {
  uint8_t dummy[VCP2_MESSAGE_PAYLOAD_SIZE + 1];
  vcp2_message_cre_c c;
  vcp2_message_cre_r r;
  vcp2_message_cre_e e;
} vcp2_message_cre;

typedef struct VCP2_PACKED vcp2_message {
  vcp2_message_routing route;
  vcp2_message_cre cre;
} vcp2_message;

// One device of a peripheral: its address and device index.
typedef struct VCP2_PACKED vcp2_device_address {
  vcp2_address address;
  uint8_t index;
} vcp2_device_address;

VCP2_STATIC_ASSERT(sizeof(vcp2_message) == VCP2_MESSAGE_SIZE, "the frame is 32 bytes");
VCP2_STATIC_ASSERT(sizeof(vcp2_message_routing) == 9, "the route is 9 bytes");
VCP2_STATIC_ASSERT(sizeof(vcp2_error_info) == VCP2_ERROR_RECORD_SIZE, "error info is 22 bytes");
VCP2_STATIC_ASSERT(sizeof(vcp2_version) == 2, "a version is 2 bytes");

extern const vcp2_version vcp2_protocol_version;

// Zeroes the frame, then sets the peripheral address, the type and byte 9:
// the opcode (the event id for an EVENT), or 0 for a RESPONSE whatever opcode
// is given.
void vcp2_initialize_message_struct(vcp2_message* message, vcp2_address peripheral_address,
                                    vcp2_message_type type, vcp2_cre_command_opcode opcode);

// Zeroes the response and copies application address, peripheral address and
// uuid from the command; type and byte 9 as above. Nothing happens when either
// frame is NULL.
void vcp2_initialize_message_response_struct(const vcp2_message* command, vcp2_message* response,
                                             vcp2_message_type type,
                                             vcp2_cre_command_opcode opcode);

// A RESPONSE built from the command with error 1, the error's peripheral
// address and id; the detail bytes stay zero for the caller to fill.
void vcp2_initialize_message_error_response_struct(const vcp2_message* command,
                                                   vcp2_message* response,
                                                   vcp2_address error_peripheral_address,
                                                   vcp2_cre_response_error_id error_id);

#ifdef __cplusplus
}  // extern "C"
#endif
