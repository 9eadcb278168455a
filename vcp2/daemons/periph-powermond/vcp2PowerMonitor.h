#pragma once

// The power_monitor class (0x000f): one device per configured monitor, read
// from the ina2xx hardware-monitoring driver in sysfs ("sysfs_ina2xx") or
// fixed values ("fake"), anew at every command. A sysfs monitor's alert line
// is watched through the sysfs GPIO interface and reported as the alert
// event, always with index 0.
//
// Commands run on the transport's poll thread, alerts on each monitor's watch
// thread; both send through the transport, which serialises sends.

#include <memory>
#include <string>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/peripheral/sysfsDir.h"
#include "vcp2/peripheral/sysfsGpio.h"
#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"

class vcp2PowerMonitorImplementation {
 public:
  explicit vcp2PowerMonitorImplementation(void* logCookie) : _logCookie(logCookie) {}
  virtual ~vcp2PowerMonitorImplementation();
  virtual bool getBusVoltage(int32_t* value) = 0;
  virtual bool getCurrent(int32_t* value) = 0;
  virtual bool getPower(int32_t* value) = 0;
  virtual bool getShuntVoltage(int32_t* value) = 0;
  // Publishes the alert callback and its context together (null: drop).
  virtual void setCallback(void (*callback)(bool active, void* context), void* context);
  // Drops alerts from now on and stops watching the alert line.
  virtual void stopAlerts();

 protected:
  void* _logCookie;
  vcp2::daemons::CallbackSlot<bool> _callback;
};

// "/sys/bus/i2c/drivers/ina2xx/<name>/" with its alert line.
class sysfsIna2xxPowerMonitorImplementation : public vcp2PowerMonitorImplementation {
 public:
  sysfsIna2xxPowerMonitorImplementation(void* logCookie, const std::string& name, unsigned gpio,
                                        sysfsGpio::sysfsGpioInterruptEdge edge);
  ~sysfsIna2xxPowerMonitorImplementation() override;
  bool getBusVoltage(int32_t* value) override;
  bool getCurrent(int32_t* value) override;
  bool getPower(int32_t* value) override;
  bool getShuntVoltage(int32_t* value) override;
  void stopAlerts() override;

  static void gpioCallback(unsigned gpio, bool value, void* context);

 private:
  vmark::lib::sysfsDir _dir;
  std::unique_ptr<sysfsGpio> _gpio;
};

// 1000 mV bus and shunt, 1000 mA, 1000000 uW; never alerts.
class fakePowerMonitorImplementation : public vcp2PowerMonitorImplementation {
 public:
  fakePowerMonitorImplementation(void* logCookie, const std::string& name, unsigned gpio);
  bool getBusVoltage(int32_t* value) override;
  bool getCurrent(int32_t* value) override;
  bool getPower(int32_t* value) override;
  bool getShuntVoltage(int32_t* value) override;
};

class vcp2PowerMonitor : public vcp2ApplicationPeripheral {
 public:
  vcp2PowerMonitor(void* logCookie, void* transport, uint16_t address);
  // Stops every alert line before the monitors go.
  ~vcp2PowerMonitor() override;

  virtual void commandGetVoltages(vcp2_message* frame);
  virtual void commandGetCurrent(vcp2_message* frame);
  virtual void commandGetPower(vcp2_message* frame);

  void eventAlert(bool active);
  static void alertCallback(bool active, void* context);
  void stopEvents();

 private:
  void initializePowerMonitorVector();
  bool readOne(vcp2_message* frame, uint8_t index,
               bool (vcp2PowerMonitorImplementation::*getter)(int32_t*), int32_t& value);

  std::vector<std::shared_ptr<vcp2PowerMonitorImplementation>> _powerMonitors;
};

class vcp2PowerMonitorMain : public vcp2::daemons::DeviceMain<vcp2PowerMonitor> {
 public:
  explicit vcp2PowerMonitorMain(uint16_t address)
      : DeviceMain(address, "virtual bool vcp2PowerMonitorMain::init(void*, void*)") {}
};
