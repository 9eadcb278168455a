#pragma once

// What every device daemon (LEDs, temperature sensors, power monitors,
// buttons, ...) shares: the program main that reads the peripheral address
// from the daemon's configuration component, the main object that creates the
// one device in init and hands it every command, the device lookup of a
// command's index, the parallel configuration arrays, and the callback slot
// through which watch threads reach the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/peripheral/vcp2Peripheral.h"
#include "vcp2/peripheral/vcp2PeripheralMain.h"

namespace vcp2::daemons {

// The program main of a device daemon:
//  1. opens the configuration component (failure: "ERROR:
//     vmark_core_configuration_init failed", "ERRNO=5", exit 1);
//  2. reads address_key as an int (failure: missing_text on standard error,
//     "READY=1", exit 0);
//  3. closes the configuration, builds the list {address, 0} from the low 16
//     bits and runs vcp2_peripheral_main with the component as the name and
//     the main object make gives.
int RunDeviceDaemon(int argc, char** argv, const char* component, const char* address_key,
                    const char* missing_text,
                    const std::function<std::unique_ptr<vcp2PeripheralMain>(uint16_t)>& make);

// An array setting of the open configuration store; released on destruction.
class ConfigStrings {
 public:
  ConfigStrings() = default;
  ~ConfigStrings();
  ConfigStrings(const ConfigStrings&) = delete;
  ConfigStrings& operator=(const ConfigStrings&) = delete;
  // False when the key is missing or holds another type.
  bool read(const char* key);
  bool present() const { return _values != nullptr; }
  int count() const { return _count; }
  const char* operator[](int i) const { return _values[i]; }

 private:
  char** _values = nullptr;
  int _count = 0;
};

class ConfigInts {
 public:
  ConfigInts() = default;
  ~ConfigInts();
  ConfigInts(const ConfigInts&) = delete;
  ConfigInts& operator=(const ConfigInts&) = delete;
  bool read(const char* key);
  bool present() const { return _values != nullptr; }
  int count() const { return _count; }
  int operator[](int i) const { return *_values[i]; }

 private:
  int** _values = nullptr;
  int _count = 0;
};

// A callback and its context, published to a watch thread together: call()
// runs the callback under the slot's lock, so once clear() returns no call is
// running or will run until the next set(). Reports while the slot is empty
// are dropped.
template <typename... Args>
class CallbackSlot {
 public:
  using Function = void (*)(Args..., void*);
  void set(Function function, void* context) {
    std::lock_guard<std::mutex> lock(_mutex);
    _function = function;
    _context = context;
  }
  void clear() { set(nullptr, nullptr); }
  // False when dropped.
  bool call(Args... args) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_function == nullptr || _context == nullptr) {
      return false;
    }
    _function(args..., _context);
    return true;
  }

 private:
  std::mutex _mutex;
  Function _function = nullptr;  // Guarded by _mutex.
  void* _context = nullptr;      // Guarded by _mutex.
};

// The implementation serving a command's device index, or null after the
// error answer: invalid_payload (position 0) for an index not below the
// count, communication_failure with failure_type for a slot whose
// configuration named no known implementation.
template <typename Implementation>
Implementation* DeviceAt(vcp2Peripheral& peripheral,
                         const std::vector<std::shared_ptr<Implementation>>& devices,
                         vcp2_message* frame, uint8_t index, uint16_t failure_type) {
  if (index >= devices.size()) {
    peripheral.errorInvalidPayload(frame, 0);
    return nullptr;
  }
  if (devices[index] == nullptr) {
    peripheral.errorCommunicationFailure(frame, failure_type);
    return nullptr;
  }
  return devices[index].get();
}

// The main object of a device daemon: Device is built in init on (log cookie,
// transport, address) and gets every command; its stopEvents() runs when the
// program begins to end. init_name is the text logged with "%s: init failed".
template <typename Device>
class DeviceMain : public vcp2PeripheralMain {
 public:
  DeviceMain(uint16_t address, const char* init_name) : _address(address), _initName(init_name) {}
  ~DeviceMain() override = default;

  bool init(void* logCookie, void* transport) override {
    try {
      _device = std::make_shared<Device>(logCookie, transport, _address);
      return true;
    } catch (...) {
      vcp2_log(logCookie, VCP2_LOG_PRIORITY_ERR, "%s: init failed", _initName);
      return false;
    }
  }
  void commandReceived(vcp2_message* frame) override {
    if (_device != nullptr) {
      _device->command(frame);
    }
  }
  void stopping() override {
    if (_device != nullptr) {
      _device->stopEvents();
    }
  }

 protected:
  uint16_t _address;
  const char* _initName;
  std::shared_ptr<Device> _device;
};

}  // namespace vcp2::daemons
