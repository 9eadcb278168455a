#pragma once

// The temperature_sensor class (0x0009): one device per configured sensor,
// read from the lm75 hardware-monitoring driver in sysfs ("sysfs_lm75") or a
// fixed value ("fake"), anew at every command.
//
// Commands run on the transport's poll thread; the device takes no locks.

#include <memory>
#include <string>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/peripheral/sysfsDir.h"
#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"

class vcp2TemperatureImplementation {
 public:
  explicit vcp2TemperatureImplementation(void* logCookie) : _logCookie(logCookie) {}
  virtual ~vcp2TemperatureImplementation();
  virtual bool getMillidegreeCelsius(int32_t* value) = 0;

 protected:
  void* _logCookie;
};

// "/sys/bus/i2c/drivers/lm75/<name>/temp1_input", passed on unchanged.
class sysfsLm75TemperatureImplementation : public vcp2TemperatureImplementation {
 public:
  sysfsLm75TemperatureImplementation(void* logCookie, const std::string& name);
  bool getMillidegreeCelsius(int32_t* value) override;

 private:
  vmark::lib::sysfsDir _dir;
};

// Always 22001 (22.001 degrees Celsius).
class fakeTemperatureImplementation : public vcp2TemperatureImplementation {
 public:
  explicit fakeTemperatureImplementation(void* logCookie)
      : vcp2TemperatureImplementation(logCookie) {}
  bool getMillidegreeCelsius(int32_t* value) override;
};

class vcp2TemperatureSensor : public vcp2ApplicationPeripheral {
 public:
  vcp2TemperatureSensor(void* logCookie, void* transport, uint16_t address);
  ~vcp2TemperatureSensor() override;

  virtual void commandGetMillidegreeCelsius(vcp2_message* frame);
  // Sensors send nothing on their own.
  void stopEvents() {}

 private:
  void initializeTemperatureSensorVector();

  std::vector<std::shared_ptr<vcp2TemperatureImplementation>> _temperatureSensors;
};

class vcp2TemperatureMain : public vcp2::daemons::DeviceMain<vcp2TemperatureSensor> {
 public:
  explicit vcp2TemperatureMain(uint16_t address)
      : DeviceMain(address, "virtual bool vcp2TemperatureMain::init(void*, void*)") {}
};
