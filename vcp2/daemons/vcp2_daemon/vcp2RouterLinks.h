#pragma once

// The two narrow views that the router daemon's transport and route table
// have of each other, so that neither needs the other's class: the program
// (main) builds both and links them with setTransport and setRouteTable.
// Frames run one way through them: the transport's receiving handlers hand
// them to the route table, which sends through the transport's sending side.

#include <cstdint>

#include "vcp2/message/vcp2_frame.h"

// What the route table sends through: the transport's endpoints.
//
// Every operation may be called from any thread.
class IFrameSender {
 public:
  virtual ~IFrameSender() = default;
  // Sends a response or event to the application of the frame's application
  // address.
  virtual void applicationMessageSend(const vcp2_message* frame) = 0;
  // Sends a command to the peripheral daemon that registered the frame's
  // peripheral address.
  virtual void ipcPeripheralCommandSend(const vcp2_message* frame) = 0;
  // Binds the TCP endpoints once; false when binding failed.
  virtual bool enableTcp() = 0;
};

// What the transport hands its frames to: the route table.
//
// Called on the transport's poll thread; an implementation must be
// thread-safe.
class IFrameRouter {
 public:
  virtual ~IFrameRouter() = default;
  // A command from an application, its application address stamped in.
  virtual void commandReceived(vcp2_message* frame) = 0;
  // A response or event from a peripheral daemon.
  virtual void messageSend(vcp2_message* frame) = 0;
  // A peripheral daemon registered the address.
  virtual bool addIpcRoute(uint16_t pa) = 0;
};

// The router's answer to a command that cannot be delivered: the common error
// errorId from the router's address, detail in payload bytes 0-1
// (little-endian). Both the route table and the transport answer with it.
inline vcp2_message vcp2UndeliverableAnswer(const vcp2_message* command, uint16_t errorId,
                                            uint16_t detail) {
  vcp2_message answer;
  vcp2_initialize_message_error_response_struct(command, &answer, VCP2_ROUTER_PERIPHERAL_ADDRESS,
                                                errorId);
  answer.cre.r.pei.ei.payload[0] = static_cast<uint8_t>(detail & 0xFF);
  answer.cre.r.pei.ei.payload[1] = static_cast<uint8_t>(detail >> 8);
  return answer;
}
