#include "vcp2Led.h"

#include <cstring>

#include "vmark/core/Settings.h"

namespace {

const char kSysfsLeds[] = "/sys/class/leds/";
const char kInitialize[] = "void vcp2Led::initializeLedVector()";

}  // namespace

vcp2LedImplementation::vcp2LedImplementation(void* logCookie, const std::string&, int32_t deviceId)
    : _logCookie(logCookie), _deviceId(deviceId) {}

vcp2LedImplementation::~vcp2LedImplementation() = default;

sysfsLedImplementation::sysfsLedImplementation(void* logCookie, const std::string& name,
                                               int32_t deviceId)
    : vcp2LedImplementation(logCookie, name, deviceId), _dir(kSysfsLeds + name + "/") {}

bool sysfsLedImplementation::getState(uint16_t& on, uint16_t& dutyCycleOnMs,
                                      uint16_t& dutyCycleOffMs) {
  on = dutyCycleOnMs = dutyCycleOffMs = 0;
  if (!_dir.getValue("brightness", on)) {
    return false;
  }
  _dir.getValue("delay_on", dutyCycleOnMs);
  _dir.getValue("delay_off", dutyCycleOffMs);
  return true;
}

bool sysfsLedImplementation::setState(uint16_t on, uint16_t dutyCycleOnMs,
                                      uint16_t dutyCycleOffMs) {
  // The delays exist only while the timer trigger is set, so it goes first.
  // Every write is attempted; a failed one makes the answer false rather than
  // a success the LED never saw.
  bool written = true;
  if (on != 0 && dutyCycleOnMs != 0 && dutyCycleOffMs != 0) {
    written &= _dir.setValue("trigger", "timer");
    written &= _dir.setValue("delay_on", dutyCycleOnMs);
    written &= _dir.setValue("delay_off", dutyCycleOffMs);
  } else {
    written &= _dir.setValue("trigger", "none");
    written &= _dir.setValue("brightness", on != 0 ? 1 : 0);
  }
  return written;
}

fakeLedImplementation::fakeLedImplementation(void* logCookie, const std::string& name,
                                             int32_t deviceId)
    : vcp2LedImplementation(logCookie, name, deviceId) {}

bool fakeLedImplementation::getState(uint16_t& on, uint16_t& dutyCycleOnMs,
                                     uint16_t& dutyCycleOffMs) {
  on = _on;
  dutyCycleOnMs = _dutyCycleOnMs;
  dutyCycleOffMs = _dutyCycleOffMs;
  return true;
}

bool fakeLedImplementation::setState(uint16_t on, uint16_t dutyCycleOnMs, uint16_t dutyCycleOffMs) {
  _on = on;
  _dutyCycleOnMs = dutyCycleOnMs;
  _dutyCycleOffMs = dutyCycleOffMs;
  return true;
}

vcp2Led::vcp2Led(void* logCookie, void* transport, uint16_t address)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x0001, vcp2_led_0001_api_version,
                                vcp2_version{0, 2}, 0, 0, 0) {
  initializeLedVector();
  setDeviceCount(static_cast<uint8_t>(_leds.size()));
  addCommand(0x20, &vcp2Led::commandGetState);
  addCommand(0x21, &vcp2Led::commandSetState);
}

vcp2Led::~vcp2Led() = default;

void vcp2Led::initializeLedVector() {
  if (vmark_core_configuration_init("vcp2_led_0001") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open vcp2_led_0001 configuration",
             kInitialize);
    return;
  }
  vcp2::daemons::ConfigStrings names, implementations;
  vcp2::daemons::ConfigInts ids;
  if (!names.read("led_names") || !implementations.read("led_implementations") ||
      !ids.read("led_peripheral_device_ids")) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't get led_names or led_implementations or led_peripheral_device_ids",
             kInitialize);
  } else if (!names.present() || !implementations.present() || !ids.present() ||
             names.count() == 0 || implementations.count() != names.count() ||
             ids.count() != names.count()) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't get led_names configuration",
             kInitialize);
  } else {
    for (int i = 0; i < names.count(); ++i) {
      std::shared_ptr<vcp2LedImplementation> led;
      if (std::strcmp(implementations[i], "fake") == 0) {
        led = std::make_shared<fakeLedImplementation>(_logCookie, names[i], ids[i]);
      } else if (std::strcmp(implementations[i], "sysfs") == 0) {
        led = std::make_shared<sysfsLedImplementation>(_logCookie, names[i], ids[i]);
      }
      _leds.push_back(led);
    }
  }
  vmark_core_configuration_deinit();
}

void vcp2Led::commandGetPeripheralDeviceId(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_common_retrieve_get_peripheral_device_id_command(frame, &index);
  auto* led = vcp2::daemons::DeviceAt(*this, _leds, frame, index, 0);
  if (led == nullptr) {
    return;
  }
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_device_id_response(
      frame, &response, static_cast<vcp2_peripheral_device_id>(led->deviceId()));
  messageSend(&response);
}

void vcp2Led::commandGetState(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_led_0001_retrieve_get_state_command(frame, &index);
  auto* led = vcp2::daemons::DeviceAt(*this, _leds, frame, index, 0);
  if (led == nullptr) {
    return;
  }
  uint16_t on = 0, dutyOn = 0, dutyOff = 0;
  if (!led->getState(on, dutyOn, dutyOff)) {
    errorCommunicationFailure(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_led_0001_initialize_get_state_response(frame, &response, on, dutyOn, dutyOff);
  messageSend(&response);
}

void vcp2Led::commandSetState(vcp2_message* frame) {
  uint8_t index = 0;
  uint16_t on = 0, dutyOn = 0, dutyOff = 0;
  vcp2_led_0001_retrieve_set_state_command(frame, &index, &on, &dutyOn, &dutyOff);
  auto* led = vcp2::daemons::DeviceAt(*this, _leds, frame, index, 1);
  if (led == nullptr) {
    return;
  }
  if (!led->setState(on, dutyOn, dutyOff)) {
    errorCommunicationFailure(frame, 1);
    return;
  }
  vcp2_message response;
  vcp2_led_0001_initialize_set_state_response(frame, &response);
  messageSend(&response);
}
