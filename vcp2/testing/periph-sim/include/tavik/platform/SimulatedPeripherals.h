#pragma once

// The simulated far ends of the router daemon's links:
//
// SimulatedMicrocontroller serves a spidev node that is a Unix socket (see
// tavik/platform/DeviceLayer.h): every transfer clocks 32 bytes in and out.
// Commands for its addresses are answered by the common class (a response,
// errors, reset's event); answers and events are queued and clocked out by
// later transfers (zeros when nothing waits), and while frames wait each one
// is signalled by an edge ('1') on its interrupt line's FIFO, if it has one.
//
// SimulatedQueuePeer is the program behind the two POSIX message queues: it
// creates "/VCP2_Commands" and "/VCP2_ResponseEvents" and answers the
// commands for its addresses with the common class.
//
// Both are thread-safe and serve on a thread of their own, stopped by their
// destructors.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcp2/message/vcp2_frame.h"

namespace tavik::platform {

using Frame = std::array<std::uint8_t, 32>;

class SimulatedMicrocontroller {
 public:
  struct Options {
    std::string node;       // the spidev node to create
    std::string line_fifo;  // the interrupt line's value FIFO; "" for none
    std::vector<std::uint16_t> addresses;
    // Also serves the imaging, optics and positioning classes at their fixed
    // addresses (image control 0x0006, day/night 0x000E, ..., see
    // ImagingAddresses).
    bool imaging = false;
  };
  // A command as it was clocked in, with the CLOCK_MONOTONIC time in
  // microseconds.
  struct Received {
    std::uint64_t time_us;
    Frame frame;
  };
  // Throws std::runtime_error when the node cannot be bound.
  explicit SimulatedMicrocontroller(Options options);
  ~SimulatedMicrocontroller();
  SimulatedMicrocontroller(const SimulatedMicrocontroller&) = delete;
  SimulatedMicrocontroller& operator=(const SimulatedMicrocontroller&) = delete;

  // Queues an event from the address (raising the line).
  void Event(std::uint16_t address, std::uint8_t id, const std::vector<std::uint8_t>& payload);
  // Queues any frame as it is.
  void Queue(const Frame& frame);
  // Silent: commands are taken but never answered.
  void SetSilent(bool silent);
  // Makes every transfer fail with the errno (0: work again).
  void SetFailure(int error);
  // The non-zero frames clocked in since the last call.
  std::vector<Frame> TakeReceived();
  // The same with their times; both calls take from one record.
  std::vector<Received> TakeReceivedWithTimes();
  // The next command of the opcode at the address is answered with the
  // payload (a success), or with the error id and detail, whatever the
  // peripheral would have answered. Answers queue up per address and opcode.
  void Answer(std::uint16_t address, std::uint8_t opcode, const std::vector<std::uint8_t>& payload);
  void AnswerError(std::uint16_t address, std::uint8_t opcode, std::uint16_t id,
                   const std::vector<std::uint8_t>& detail = {});
  // Address and class id of each imaging peripheral served with imaging on.
  static std::vector<std::pair<std::uint16_t, std::uint16_t>> ImagingAddresses();
  int Transfers();
  // Frames waiting to be clocked out.
  std::size_t Queued();
  // Speed and word size of the last transfer.
  std::pair<std::uint32_t, std::uint8_t> LastTransferSettings();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

class SimulatedQueuePeer {
 public:
  struct Options {
    std::vector<std::uint16_t> addresses;
    long response_message_size = 32;  // the response queue's mq_msgsize
    int stale = 0;                    // responses waiting before the router starts
  };
  // Creates both queues anew. Throws std::runtime_error on failure.
  explicit SimulatedQueuePeer(Options options);
  // Stops serving and removes both queues.
  ~SimulatedQueuePeer();
  SimulatedQueuePeer(const SimulatedQueuePeer&) = delete;
  SimulatedQueuePeer& operator=(const SimulatedQueuePeer&) = delete;

  // Sends an event from the address; a message of the response queue's size
  // (filled with 0xEE after the frame).
  void Event(std::uint16_t address, std::uint8_t id, const std::vector<std::uint8_t>& payload);
  void Send(const Frame& frame);
  void SetSilent(bool silent);
  std::vector<Frame> TakeReceived();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::platform
