#pragma once

// The led class (0x0001): one device per configured LED, driven through the
// Linux LED class in sysfs ("sysfs") or remembered in memory ("fake").
//
// Commands run on the transport's poll thread; the device takes no locks.

#include <memory>
#include <string>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/peripheral/sysfsDir.h"
#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"

class vcp2LedImplementation {
 public:
  vcp2LedImplementation(void* logCookie, const std::string& name, int32_t deviceId);
  virtual ~vcp2LedImplementation();
  virtual bool getState(uint16_t& on, uint16_t& dutyCycleOnMs, uint16_t& dutyCycleOffMs) = 0;
  virtual bool setState(uint16_t on, uint16_t dutyCycleOnMs, uint16_t dutyCycleOffMs) = 0;
  int32_t deviceId() const { return _deviceId; }

 protected:
  void* _logCookie;
  int32_t _deviceId;
};

// The LED's directory "/sys/class/leds/<name>/".
class sysfsLedImplementation : public vcp2LedImplementation {
 public:
  sysfsLedImplementation(void* logCookie, const std::string& name, int32_t deviceId);
  bool getState(uint16_t& on, uint16_t& dutyCycleOnMs, uint16_t& dutyCycleOffMs) override;
  // False when an attribute cannot be written.
  bool setState(uint16_t on, uint16_t dutyCycleOnMs, uint16_t dutyCycleOffMs) override;

 private:
  vmark::lib::sysfsDir _dir;
};

class fakeLedImplementation : public vcp2LedImplementation {
 public:
  fakeLedImplementation(void* logCookie, const std::string& name, int32_t deviceId);
  bool getState(uint16_t& on, uint16_t& dutyCycleOnMs, uint16_t& dutyCycleOffMs) override;
  bool setState(uint16_t on, uint16_t dutyCycleOnMs, uint16_t dutyCycleOffMs) override;

 private:
  uint16_t _on = 0;
  uint16_t _dutyCycleOnMs = 0;
  uint16_t _dutyCycleOffMs = 0;
};

class vcp2Led : public vcp2ApplicationPeripheral {
 public:
  vcp2Led(void* logCookie, void* transport, uint16_t address);
  ~vcp2Led() override;

  void commandGetPeripheralDeviceId(vcp2_message* frame) override;
  void commandGetState(vcp2_message* frame);
  void commandSetState(vcp2_message* frame);
  // LEDs send nothing on their own.
  void stopEvents() {}

 private:
  void initializeLedVector();

  std::vector<std::shared_ptr<vcp2LedImplementation>> _leds;
};

class vcp2LedMain : public vcp2::daemons::DeviceMain<vcp2Led> {
 public:
  explicit vcp2LedMain(uint16_t address)
      : DeviceMain(address, "virtual bool vcp2LedMain::init(void*, void*)") {}
};
