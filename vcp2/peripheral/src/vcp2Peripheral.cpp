#include "vcp2/peripheral/vcp2Peripheral.h"

#include <cstring>

#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"
#include "vcp2/transport/vcp2_transport.h"

vcp2Peripheral::vcp2Peripheral(void* logCookie, void* transport, uint16_t peripheralAddress,
                               uint16_t id, const vcp2_version& api,
                               const vcp2_version& implementation, uint16_t capabilitiesMask,
                               uint8_t queueDepth, uint8_t location)
    : _logCookie(logCookie),
      _transport(transport),
      _peripheralAddress(peripheralAddress),
      _id(id),
      _protocolVersion(vcp2_protocol_version),
      _apiVersion(api),
      _implementationVersion(implementation),
      _capabilitiesMask(capabilitiesMask),
      _queueDepth(queueDepth),
      _deviceCount(1),
      _location(location) {
  addCommand(VCP2_COMMON_COMMAND_GET_PERIPHERAL_INFO, &vcp2Peripheral::commandGetPeripheralInfo);
  addCommand(VCP2_COMMON_COMMAND_RESET, &vcp2Peripheral::commandReset);
  addCommand(VCP2_COMMON_COMMAND_CLEAR_FAULT, &vcp2Peripheral::commandClearFault);
  addCommand(VCP2_COMMON_COMMAND_GET_FAULT, &vcp2Peripheral::commandGetFault);
  addCommand(VCP2_COMMON_COMMAND_ECHO, &vcp2Peripheral::commandEcho);
  addCommand(VCP2_COMMON_COMMAND_GET_ALIASES, &vcp2Peripheral::commandGetAliases);
  addCommand(VCP2_COMMON_COMMAND_SELF_TEST, &vcp2Peripheral::commandSelfTest);
  addCommand(VCP2_COMMON_COMMAND_GET_PERIPHERAL_DEVICE_ID,
             &vcp2Peripheral::commandGetPeripheralDeviceId);
  addCommand(VCP2_COMMON_COMMAND_NOP, &vcp2Peripheral::commandNop);
}

vcp2Peripheral::vcp2Peripheral(void* logCookie, void* transport)
    : _logCookie(logCookie),
      _transport(transport),
      _peripheralAddress(0),
      _id(0),
      _protocolVersion(vcp2_protocol_version),
      _apiVersion{0, 0},
      _implementationVersion{0, 0},
      _capabilitiesMask(0),
      _queueDepth(0),
      _deviceCount(1),
      _location(0) {}

vcp2Peripheral::~vcp2Peripheral() = default;

void vcp2Peripheral::addCommand(uint8_t opcode, commandHandler handler) {
  _commands.emplace(opcode, handler);
}

void vcp2Peripheral::command(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  auto found = _commands.find(frame->cre.c.opcode);
  if (found == _commands.end()) {
    errorUnknownCommand(frame);
    return;
  }
  (this->*(found->second))(frame);
}

void vcp2Peripheral::logTransportStatistics() {}

void vcp2Peripheral::eventResetOccurred(uint16_t type) {
  vcp2_message event;
  vcp2_common_initialize_reset_occurred_event(&event, _peripheralAddress, type);
  messageSend(&event);
}

// Each common handler answers with a response that copies the command's route
// and uuid.
#define VCP2_RESPOND(frame, ...) \
  do {                           \
    if ((frame) == nullptr)      \
      return;                    \
    vcp2_message response;       \
    __VA_ARGS__;                 \
    messageSend(&response);      \
  } while (0)

void vcp2Peripheral::commandGetPeripheralInfo(vcp2_message* frame) {
  VCP2_RESPOND(frame,
               vcp2_common_initialize_get_peripheral_info_response(
                   frame, &response, _id, _apiVersion, _implementationVersion, _protocolVersion,
                   _capabilitiesMask, _queueDepth, _deviceCount, _location));
}

void vcp2Peripheral::commandReset(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  VCP2_RESPOND(frame, vcp2_common_initialize_reset_response(frame, &response));
  eventResetOccurred(2);
}

void vcp2Peripheral::commandClearFault(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_clear_fault_response(frame, &response));
}

void vcp2Peripheral::commandGetFault(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_get_fault_response(frame, &response, 0));
}

void vcp2Peripheral::commandEcho(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_echo_response(frame, &response, frame->cre.c.payload));
}

void vcp2Peripheral::commandGetAliases(vcp2_message* frame) {
  uint16_t aliases[VCP2_MAX_ALIASES] = {_peripheralAddress};
  VCP2_RESPOND(frame, vcp2_common_initialize_get_aliases_response(frame, &response, 1, aliases));
}

void vcp2Peripheral::commandSelfTest(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_self_test_response(frame, &response));
}

void vcp2Peripheral::commandGetPeripheralDeviceId(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_get_peripheral_device_id_response(
                          frame, &response, VCP2_PERIPHERAL_DEVICE_ID_NONE));
}

void vcp2Peripheral::commandNop(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_nop_response(frame, &response));
}

void vcp2Peripheral::errorNoError(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_no_error_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorBusy(vcp2_message* frame) {
  VCP2_RESPOND(frame, vcp2_common_initialize_busy_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorFaultExists(vcp2_message* frame, uint16_t faultId) {
  VCP2_RESPOND(frame, vcp2_common_initialize_fault_exists_error(frame, &response,
                                                                _peripheralAddress, faultId));
}

void vcp2Peripheral::errorAlreadyQueued(vcp2_message* frame) {
  VCP2_RESPOND(frame,
               vcp2_common_initialize_already_queued_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorReservationExists(vcp2_message* frame, uint16_t applicationAddress) {
  VCP2_RESPOND(frame, vcp2_common_initialize_reservation_exists_error(
                          frame, &response, _peripheralAddress, applicationAddress));
}

void vcp2Peripheral::errorUnknownPeripheral(vcp2_message* frame) {
  VCP2_RESPOND(
      frame, vcp2_common_initialize_unknown_peripheral_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorCommunicationFailure(vcp2_message* frame, uint16_t type) {
  VCP2_RESPOND(frame, vcp2_common_initialize_communication_failure_error(frame, &response,
                                                                         _peripheralAddress, type));
}

void vcp2Peripheral::errorUnknownCommand(vcp2_message* frame) {
  VCP2_RESPOND(frame,
               vcp2_common_initialize_unknown_command_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorInvalidPayload(vcp2_message* frame, uint16_t payloadIndex) {
  VCP2_RESPOND(frame, vcp2_common_initialize_invalid_payload_error(
                          frame, &response, _peripheralAddress, payloadIndex));
}

void vcp2Peripheral::errorInvalidSequence(vcp2_message* frame, uint8_t opcode) {
  VCP2_RESPOND(frame, vcp2_common_initialize_invalid_sequence_error(frame, &response,
                                                                    _peripheralAddress, opcode));
}

void vcp2Peripheral::errorNoResources(vcp2_message* frame) {
  VCP2_RESPOND(frame,
               vcp2_common_initialize_no_resources_error(frame, &response, _peripheralAddress));
}

void vcp2Peripheral::errorDebounceFilterGlitch(vcp2_message* frame, uint8_t index) {
  VCP2_RESPOND(frame, vcp2_common_initialize_debounce_filter_glitch_error(
                          frame, &response, _peripheralAddress, index));
}

void vcp2Peripheral::errorSelfTest(vcp2_message* frame) {
  VCP2_RESPOND(frame,
               vcp2_common_initialize_self_test_failed_error(frame, &response, _peripheralAddress));
}

vcp2ApplicationPeripheral::vcp2ApplicationPeripheral(void* logCookie, void* transport,
                                                     uint16_t peripheralAddress, uint16_t id,
                                                     const vcp2_version& api,
                                                     const vcp2_version& implementation,
                                                     uint16_t capabilitiesMask, uint8_t queueDepth,
                                                     uint8_t location)
    : vcp2Peripheral(logCookie, transport, peripheralAddress, id, api, implementation,
                     capabilitiesMask, queueDepth, location) {}

vcp2ApplicationPeripheral::~vcp2ApplicationPeripheral() = default;

int vcp2ApplicationPeripheral::messageSend(vcp2_message* frame) {
  return vcp2_transport_peripheral_send_message(_transport, frame);
}
