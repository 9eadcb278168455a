#pragma once

// A simulated input event device (as "/dev/input/event0") behind a node that
// is a Unix socket (see DeviceLayer.h), and the simulated sysfs attributes of
// LEDs and hardware monitors.
//
// Each press, release or auto-repeat goes to every opener as one packet
// holding a key record and the synchronisation record after it, in the
// platform's native `struct input_event` layout, so a reader takes whole
// records, two per key report. The key-state request EVIOCGKEY(n) answers the
// bitmap of the keys held down; any other request answers ENOTTY.
//
// Thread-safe; serves its openers on a thread of its own, stopped and joined
// by the destructor.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tavik::platform {

class SimulatedInputDevice {
 public:
  // Creates the node (replacing a stale one) and starts serving. Throws
  // std::runtime_error when the node cannot be bound.
  explicit SimulatedInputDevice(std::string node);
  ~SimulatedInputDevice();
  SimulatedInputDevice(const SimulatedInputDevice&) = delete;
  SimulatedInputDevice& operator=(const SimulatedInputDevice&) = delete;

  // A key report (value 0 release, 1 press, 2 auto-repeat); the key state
  // follows it. Returns how many openers it reached.
  int Key(std::uint16_t code, std::int32_t value);
  // A lone key record without its synchronisation record (a short report).
  int LoneRecord(std::uint16_t code, std::int32_t value);
  // Openers that have their data end.
  int Openers();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// root/sys/class/leds/<name>/ with "brightness" 0, "trigger" "none",
// "delay_on" and "delay_off" 0. Returns the directory with a trailing slash.
std::string AddLed(const std::string& root, const std::string& name);

// root/sys/bus/i2c/drivers/<driver>/<name>/ with the attributes and values.
std::string AddHwmon(const std::string& root, const std::string& driver, const std::string& name,
                     const std::map<std::string, std::string>& attributes);

// Writes (replacing) one file under root/sys/; false when the path leaves
// root/sys/ (".." parts) or cannot be written.
bool SetSysfsValue(const std::string& root, const std::string& relative, const std::string& value);

}  // namespace tavik::platform
