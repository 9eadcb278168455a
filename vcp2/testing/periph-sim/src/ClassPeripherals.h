#pragma once

// The imaging, optics and positioning peripherals of the simulated
// microcontroller, each at its fixed address (kImagingPeripherals), and the
// answers a test or a person at the control socket scripts for any address.
//
// Not thread-safe: the microcontroller calls everything with its own mutex
// held. What a peripheral sends goes to the sink in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tavik/platform/SimulatedPeripherals.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/peripheral/vcp2Peripheral.h"

namespace tavik::platform {

using FrameSink = std::function<void(const Frame&)>;

// A one-shot answer to the next command of an opcode at an address.
struct ScriptedAnswer {
  bool error = false;
  std::uint16_t error_id = 0;
  std::vector<std::uint8_t> payload;  // response payload, or the error's detail
};

// State shared by the classes of one microcontroller (the back focus is
// calibrated by the image control's move to the z calibration position, the
// day/night state moves the filter that the image control reports).
struct ImagingState;

// A peripheral of one class at one address: the common class, the class's
// own behaviour where the simulation has one, an empty success otherwise.
class ClassPeripheral : public vcp2Peripheral {
 public:
  ClassPeripheral(
      std::uint16_t address, std::uint16_t class_id, FrameSink sink,
      std::shared_ptr<ImagingState> state,
      std::shared_ptr<std::map<std::pair<std::uint16_t, std::uint8_t>, std::deque<ScriptedAnswer>>>
          scripts);
  void command(vcp2_message* frame) override;
  int messageSend(vcp2_message* frame) override;

 private:
  void Respond(const vcp2_message* command, const std::vector<std::uint8_t>& payload);
  void RespondError(const vcp2_message* command, std::uint16_t id,
                    const std::vector<std::uint8_t>& detail = {});
  void Event(std::uint16_t address, std::uint8_t id, const std::vector<std::uint8_t>& payload);
  bool ImageControl(vcp2_message* frame);
  bool DayNight(vcp2_message* frame);
  bool AutoBackFocus(vcp2_message* frame);
  bool Positioning(vcp2_message* frame);
  bool FocusActuator(vcp2_message* frame);

  FrameSink sink_;
  std::shared_ptr<ImagingState> state_;
  std::shared_ptr<std::map<std::pair<std::uint16_t, std::uint8_t>, std::deque<ScriptedAnswer>>>
      scripts_;
};

// Address and class id of every peripheral the microcontroller serves beside
// the addresses it is given.
extern const std::vector<std::pair<std::uint16_t, std::uint16_t>> kImagingPeripherals;

std::shared_ptr<ImagingState> NewImagingState();

}  // namespace tavik::platform
