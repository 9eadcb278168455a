#pragma once

// The base of every peripheral a peripheral program serves: it answers the
// common operations (opcodes 0x00 to 0x08) and dispatches each received
// command frame to the handler its opcode selects.
//
// Confined to the poll thread of the transport that delivers the frames (the
// base holds no lock). Sending goes through messageSend, whose result every
// handler and error operation ignores.

#include <cstdint>
#include <map>

#include "vcp2/message/vcp2_message.h"

class vcp2Peripheral {
 public:
  // A handler is a member function of the peripheral taking the received
  // frame; handlers of virtual members dispatch to the most derived override.
  typedef void (vcp2Peripheral::*commandHandler)(vcp2_message*);

  // Full form: the nine common handlers, device count 1, protocol version
  // vcp2_protocol_version whatever the arguments.
  vcp2Peripheral(void* logCookie, void* transport, uint16_t peripheralAddress, uint16_t id,
                 const vcp2_version& api, const vcp2_version& implementation,
                 uint16_t capabilitiesMask, uint8_t queueDepth, uint8_t location);
  // Short form: everything 0, device count 1 and an empty opcode table.
  vcp2Peripheral(void* logCookie, void* transport);
  virtual ~vcp2Peripheral();
  vcp2Peripheral(const vcp2Peripheral&) = delete;
  vcp2Peripheral& operator=(const vcp2Peripheral&) = delete;

  // Inserts the opcode's handler; an opcode already in the table keeps its
  // handler.
  void addCommand(uint8_t opcode, commandHandler handler);
  template <typename Derived>
  void addCommand(uint8_t opcode, void (Derived::*handler)(vcp2_message*)) {
    addCommand(opcode, static_cast<commandHandler>(handler));
  }

  // Dispatches by opcode; unknown opcodes draw unknown_command. A NULL frame
  // is ignored.
  virtual void command(vcp2_message* frame);
  // Sends a response or event; 0, or -1 when it could not be sent.
  virtual int messageSend(vcp2_message* frame) = 0;
  // Hook for derived classes; the base does nothing.
  virtual void logTransportStatistics();

  virtual void commandGetPeripheralInfo(vcp2_message* frame);
  virtual void commandReset(vcp2_message* frame);
  virtual void commandClearFault(vcp2_message* frame);
  virtual void commandGetFault(vcp2_message* frame);
  virtual void commandEcho(vcp2_message* frame);
  virtual void commandGetAliases(vcp2_message* frame);
  virtual void commandSelfTest(vcp2_message* frame);
  virtual void commandGetPeripheralDeviceId(vcp2_message* frame);
  virtual void commandNop(vcp2_message* frame);

  uint16_t peripheralAddress() const { return _peripheralAddress; }
  uint8_t deviceCount() const { return _deviceCount; }
  // Derived classes that serve several devices report their count.
  void setDeviceCount(uint8_t count) { _deviceCount = count; }

  // Sends the common event reset_occurred with the type.
  void eventResetOccurred(uint16_t type);

  // Error responses to a received command (NULL frames are ignored); the
  // error's peripheral address is this peripheral's.
  void errorNoError(vcp2_message* frame);
  void errorBusy(vcp2_message* frame);
  void errorFaultExists(vcp2_message* frame, uint16_t faultId);
  void errorAlreadyQueued(vcp2_message* frame);
  void errorReservationExists(vcp2_message* frame, uint16_t applicationAddress);
  void errorUnknownPeripheral(vcp2_message* frame);
  void errorCommunicationFailure(vcp2_message* frame, uint16_t type);
  void errorUnknownCommand(vcp2_message* frame);
  void errorInvalidPayload(vcp2_message* frame, uint16_t payloadIndex);
  void errorInvalidSequence(vcp2_message* frame, uint8_t opcode);
  void errorNoResources(vcp2_message* frame);
  void errorDebounceFilterGlitch(vcp2_message* frame, uint8_t index);
  void errorSelfTest(vcp2_message* frame);

 protected:
  void* _logCookie;
  void* _transport;
  uint16_t _peripheralAddress;
  uint16_t _id;
  vcp2_version _protocolVersion;
  vcp2_version _apiVersion;
  vcp2_version _implementationVersion;
  uint16_t _capabilitiesMask;
  uint8_t _queueDepth;
  uint8_t _deviceCount;
  uint8_t _location;
  std::map<uint8_t, commandHandler> _commands;
};
