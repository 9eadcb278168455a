#include <cstring>

#include "Codec.h"
#include "vcp2/message/vcp2_frame.h"

using vcp2::codec::Bytes;
using vcp2::codec::Put16;

const vcp2_version vcp2_protocol_version = {VCP2_PROTOCOL_VERSION_MAJOR,
                                            VCP2_PROTOCOL_VERSION_MINOR};

namespace {

void SetTypeAndCode(std::uint8_t* b, vcp2_message_type type, vcp2_cre_command_opcode opcode) {
  b[8] = type;
  // A response's byte 9 is its error flag: a builder never sets it from an
  // opcode.
  b[9] = type == VCP2_MESSAGE_TYPE_RESPONSE ? 0 : opcode;
}

}  // namespace

extern "C" void vcp2_initialize_message_struct(vcp2_message* message,
                                               vcp2_address peripheral_address,
                                               vcp2_message_type type,
                                               vcp2_cre_command_opcode opcode) {
  if (message == nullptr) {
    return;
  }
  std::uint8_t* b = Bytes(message);
  std::memset(b, 0, VCP2_MESSAGE_SIZE);
  Put16(b, 2, peripheral_address);
  SetTypeAndCode(b, type, opcode);
}

extern "C" void vcp2_initialize_message_response_struct(const vcp2_message* command,
                                                        vcp2_message* response,
                                                        vcp2_message_type type,
                                                        vcp2_cre_command_opcode opcode) {
  if (command == nullptr || response == nullptr) {
    return;
  }
  // Application address, peripheral address and uuid: bytes 0 to 7. Copied
  // first, so that a response built over its own command keeps them.
  std::uint8_t route[8];
  std::memcpy(route, Bytes(command), sizeof route);
  std::uint8_t* b = Bytes(response);
  std::memset(b, 0, VCP2_MESSAGE_SIZE);
  std::memcpy(b, route, sizeof route);
  SetTypeAndCode(b, type, opcode);
}

extern "C" void vcp2_initialize_message_error_response_struct(const vcp2_message* command,
                                                              vcp2_message* response,
                                                              vcp2_address error_peripheral_address,
                                                              vcp2_cre_response_error_id error_id) {
  if (command == nullptr || response == nullptr) {
    return;
  }
  vcp2_initialize_message_response_struct(command, response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  std::uint8_t* b = Bytes(response);
  b[9] = 1;
  Put16(b, 10, error_peripheral_address);
  Put16(b, 12, error_id);
}
