#pragma once

// A simulated USB alarm and relay board behind a device node that is a Unix
// socket (see DeviceLayer.h): it answers the board's fourteen requests from
// its own state and sends 12-byte event records to the openers registered for
// their type. Every request number and record size is checked against the
// request table (an unknown number answers ENOTTY, a wrong size EINVAL); an
// index out of range answers EINVAL.
//
// Thread-safe; serves its clients on a thread of its own, stopped and joined
// by the destructor.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik::platform {

class SimulatedUsbBoard {
 public:
  struct Alarm {
    std::array<char, 16> name{};  // not necessarily terminated
    std::uint32_t value = 0;
    std::uint32_t flags = 0;
    std::uint32_t parameter = 0;
    bool active = false;
  };
  struct Relay {
    std::array<char, 16> name{};
    std::uint32_t value = 0;
    std::uint32_t param1 = 0, param2 = 0, param3 = 0;
    bool on = false;
    std::uint32_t triggers = 0;
  };
  struct Request {
    std::uint32_t number;
    std::vector<std::uint8_t> record;
  };

  // Creates the node (replacing a stale one) and starts serving. Throws
  // std::runtime_error when the node cannot be bound.
  SimulatedUsbBoard(std::string node, std::vector<Alarm> alarms, std::vector<Relay> relays);
  ~SimulatedUsbBoard();
  SimulatedUsbBoard(const SimulatedUsbBoard&) = delete;
  SimulatedUsbBoard& operator=(const SimulatedUsbBoard&) = delete;

  // Sets the alarm's state and reports it ({1, index, state}) to the openers
  // registered for alarms; their count.
  int RaiseAlarm(std::uint32_t index, bool active);
  // Sends {type, index, state} to the openers registered for the type (every
  // opener for a type nobody can register); their count.
  int SendEvent(std::uint32_t type, std::uint32_t index, std::uint32_t state);
  // Makes the next request with this number fail with -1 and the errno.
  void FailNext(std::uint32_t number, int error);

  // The requests received since the last call, oldest first.
  std::vector<Request> TakeRequests();
  // How many openers are registered for the event type now.
  int Listeners(std::uint32_t type);
  // How many openers are connected now.
  int Clients();
  Alarm alarm(std::uint32_t index);
  Relay relay(std::uint32_t index);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A name field filled from text (cut to 16 bytes, unterminated when full).
std::array<char, 16> BoardName(const std::string& text);

}  // namespace tavik::platform
