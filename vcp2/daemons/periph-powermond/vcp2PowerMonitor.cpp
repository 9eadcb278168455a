#include "vcp2PowerMonitor.h"

#include <cstring>
#include <map>

#include "vmark/core/Settings.h"

namespace {

const char kInitialize[] = "void vcp2PowerMonitor::initializePowerMonitorVector()";

}  // namespace

vcp2PowerMonitorImplementation::~vcp2PowerMonitorImplementation() = default;

void vcp2PowerMonitorImplementation::setCallback(void (*callback)(bool, void*), void* context) {
  _callback.set(callback, context);
}

void vcp2PowerMonitorImplementation::stopAlerts() {
  _callback.clear();
}

sysfsIna2xxPowerMonitorImplementation::sysfsIna2xxPowerMonitorImplementation(
    void* logCookie, const std::string& name, unsigned gpio, sysfsGpio::sysfsGpioInterruptEdge edge)
    : vcp2PowerMonitorImplementation(logCookie),
      _dir("/sys/bus/i2c/drivers/ina2xx/" + name + "/"),
      _gpio(std::make_unique<sysfsGpio>(
          logCookie, gpio, edge, &sysfsIna2xxPowerMonitorImplementation::gpioCallback, this)) {}

sysfsIna2xxPowerMonitorImplementation::~sysfsIna2xxPowerMonitorImplementation() {
  stopAlerts();
}

void sysfsIna2xxPowerMonitorImplementation::stopAlerts() {
  _callback.clear();
  _gpio.reset();
}

void sysfsIna2xxPowerMonitorImplementation::gpioCallback(unsigned, bool value, void* context) {
  if (context != nullptr) {
    // A line that reads low is an active alert.
    static_cast<sysfsIna2xxPowerMonitorImplementation*>(context)->_callback.call(!value);
  }
}

bool sysfsIna2xxPowerMonitorImplementation::getBusVoltage(int32_t* value) {
  return _dir.getValue("in1_input", *value);
}

bool sysfsIna2xxPowerMonitorImplementation::getCurrent(int32_t* value) {
  return _dir.getValue("curr1_input", *value);
}

bool sysfsIna2xxPowerMonitorImplementation::getPower(int32_t* value) {
  return _dir.getValue("power1_input", *value);
}

bool sysfsIna2xxPowerMonitorImplementation::getShuntVoltage(int32_t* value) {
  return _dir.getValue("in0_input", *value);
}

fakePowerMonitorImplementation::fakePowerMonitorImplementation(void* logCookie, const std::string&,
                                                               unsigned)
    : vcp2PowerMonitorImplementation(logCookie) {}

bool fakePowerMonitorImplementation::getBusVoltage(int32_t* value) {
  *value = 1000;
  return true;
}

bool fakePowerMonitorImplementation::getCurrent(int32_t* value) {
  *value = 1000;
  return true;
}

bool fakePowerMonitorImplementation::getPower(int32_t* value) {
  *value = 1000000;
  return true;
}

bool fakePowerMonitorImplementation::getShuntVoltage(int32_t* value) {
  *value = 1000;
  return true;
}

vcp2PowerMonitor::vcp2PowerMonitor(void* logCookie, void* transport, uint16_t address)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x000f,
                                vcp2_power_monitor_000f_api_version, vcp2_version{0, 2}, 0, 0, 0) {
  initializePowerMonitorVector();
  addCommand(0x20, &vcp2PowerMonitor::commandGetVoltages);
  addCommand(0x21, &vcp2PowerMonitor::commandGetCurrent);
  addCommand(0x22, &vcp2PowerMonitor::commandGetPower);
}

vcp2PowerMonitor::~vcp2PowerMonitor() {
  stopEvents();
}

void vcp2PowerMonitor::stopEvents() {
  for (auto& monitor : _powerMonitors) {
    if (monitor != nullptr) {
      monitor->stopAlerts();
    }
  }
}

void vcp2PowerMonitor::initializePowerMonitorVector() {
  if (vmark_core_configuration_init("vcp2_power_monitor_000f") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't open vcp2_power_monitor_000f configuration", kInitialize);
  } else {
    const std::map<std::string, sysfsGpio::sysfsGpioInterruptEdge> edges = {
        {"rising", sysfsGpio::sysfsGpioInterruptEdgeRising},
        {"falling", sysfsGpio::sysfsGpioInterruptEdgeFalling},
        {"both", sysfsGpio::sysfsGpioInterruptEdgeBoth}};
    vcp2::daemons::ConfigStrings names, implementations, gpioEdges;
    vcp2::daemons::ConfigInts gpios;
    if (!names.read("power_monitor_names") ||
        !implementations.read("power_monitor_implementations") ||
        !gpios.read("power_monitor_gpios") || !gpioEdges.read("power_monitor_gpio_edges")) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: couldn't get power_monitor_names or power_monitor_implementations",
               kInitialize);
    } else if (!names.present() || !implementations.present() || !gpios.present() ||
               !gpioEdges.present() || names.count() == 0 ||
               implementations.count() != names.count() || gpios.count() != names.count() ||
               gpioEdges.count() != names.count()) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: couldn't get power_monitor_names configuration", kInitialize);
    } else {
      for (int i = 0; i < names.count(); ++i) {
        auto edge = edges.find(gpioEdges[i]);
        if (edge == edges.end()) {
          vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown gpio edge type %s", kInitialize,
                   gpioEdges[i]);
          break;
        }
        const unsigned gpio = static_cast<unsigned>(gpios[i]);
        std::shared_ptr<vcp2PowerMonitorImplementation> monitor;
        if (std::strcmp(implementations[i], "sysfs_ina2xx") == 0) {
          monitor = std::make_shared<sysfsIna2xxPowerMonitorImplementation>(_logCookie, names[i],
                                                                            gpio, edge->second);
        } else if (std::strcmp(implementations[i], "fake") == 0) {
          monitor = std::make_shared<fakePowerMonitorImplementation>(_logCookie, names[i], gpio);
        }
        _powerMonitors.push_back(monitor);
      }
    }
    vmark_core_configuration_deinit();
  }
  setDeviceCount(static_cast<uint8_t>(_powerMonitors.size()));
  for (auto& monitor : _powerMonitors) {
    if (monitor != nullptr) {
      monitor->setCallback(&vcp2PowerMonitor::alertCallback, this);
    }
  }
}

bool vcp2PowerMonitor::readOne(vcp2_message* frame, uint8_t index,
                               bool (vcp2PowerMonitorImplementation::*getter)(int32_t*),
                               int32_t& value) {
  auto* monitor = vcp2::daemons::DeviceAt(*this, _powerMonitors, frame, index, 0);
  if (monitor == nullptr) {
    return false;
  }
  value = 0;
  if (!(monitor->*getter)(&value)) {
    errorCommunicationFailure(frame, 0);
    return false;
  }
  return true;
}

void vcp2PowerMonitor::commandGetVoltages(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_power_monitor_000f_retrieve_get_voltages_command(frame, &index);
  auto* monitor = vcp2::daemons::DeviceAt(*this, _powerMonitors, frame, index, 0);
  if (monitor == nullptr) {
    return;
  }
  int32_t bus = 0, shunt = 0;
  if (!monitor->getBusVoltage(&bus) || !monitor->getShuntVoltage(&shunt)) {
    errorCommunicationFailure(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_power_monitor_000f_initialize_get_voltages_response(frame, &response, shunt, bus);
  messageSend(&response);
}

void vcp2PowerMonitor::commandGetCurrent(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_power_monitor_000f_retrieve_get_current_command(frame, &index);
  int32_t value = 0;
  if (readOne(frame, index, &vcp2PowerMonitorImplementation::getCurrent, value)) {
    vcp2_message response;
    vcp2_power_monitor_000f_initialize_get_current_response(frame, &response, value);
    messageSend(&response);
  }
}

void vcp2PowerMonitor::commandGetPower(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_power_monitor_000f_retrieve_get_power_command(frame, &index);
  int32_t value = 0;
  if (readOne(frame, index, &vcp2PowerMonitorImplementation::getPower, value)) {
    vcp2_message response;
    vcp2_power_monitor_000f_initialize_get_power_response(frame, &response, value);
    messageSend(&response);
  }
}

void vcp2PowerMonitor::alertCallback(bool active, void* context) {
  if (context != nullptr) {
    static_cast<vcp2PowerMonitor*>(context)->eventAlert(active);
  }
}

void vcp2PowerMonitor::eventAlert(bool active) {
  // Index 0 whichever monitor's line moved: peers know the alert by its
  // peripheral address alone.
  vcp2_message event;
  vcp2_power_monitor_000f_initialize_alert_event(&event, _peripheralAddress, 0, active ? 1 : 0);
  messageSend(&event);
}
