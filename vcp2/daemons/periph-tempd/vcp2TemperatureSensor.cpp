#include "vcp2TemperatureSensor.h"

#include <cstring>

#include "vmark/core/Settings.h"

namespace {

const char kInitialize[] = "void vcp2TemperatureSensor::initializeTemperatureSensorVector()";

}  // namespace

vcp2TemperatureImplementation::~vcp2TemperatureImplementation() = default;

sysfsLm75TemperatureImplementation::sysfsLm75TemperatureImplementation(void* logCookie,
                                                                       const std::string& name)
    : vcp2TemperatureImplementation(logCookie), _dir("/sys/bus/i2c/drivers/lm75/" + name + "/") {}

bool sysfsLm75TemperatureImplementation::getMillidegreeCelsius(int32_t* value) {
  return _dir.getValue("temp1_input", *value);
}

bool fakeTemperatureImplementation::getMillidegreeCelsius(int32_t* value) {
  *value = 22001;
  return true;
}

vcp2TemperatureSensor::vcp2TemperatureSensor(void* logCookie, void* transport, uint16_t address)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x0009,
                                vcp2_temperature_sensor_0009_api_version, vcp2_version{0, 2}, 0, 0,
                                0) {
  initializeTemperatureSensorVector();
  addCommand(0x20, &vcp2TemperatureSensor::commandGetMillidegreeCelsius);
}

vcp2TemperatureSensor::~vcp2TemperatureSensor() = default;

void vcp2TemperatureSensor::initializeTemperatureSensorVector() {
  if (vmark_core_configuration_init("vcp2_temperature_sensor_0009") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: couldn't open vcp2_temperature_sensor_0009 configuration", kInitialize);
  } else {
    vcp2::daemons::ConfigStrings names, implementations;
    if (!names.read("temperature_names") || !implementations.read("temperature_implementations")) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: couldn't get temperature_names or temperature_implementations", kInitialize);
    } else if (!names.present() || !implementations.present() || names.count() == 0 ||
               implementations.count() != names.count()) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: couldn't get temperature_names configuration", kInitialize);
    } else {
      for (int i = 0; i < names.count(); ++i) {
        std::shared_ptr<vcp2TemperatureImplementation> sensor;
        if (std::strcmp(implementations[i], "sysfs_lm75") == 0) {
          sensor = std::make_shared<sysfsLm75TemperatureImplementation>(_logCookie, names[i]);
        } else if (std::strcmp(implementations[i], "fake") == 0) {
          sensor = std::make_shared<fakeTemperatureImplementation>(_logCookie);
        }
        _temperatureSensors.push_back(sensor);
      }
    }
    vmark_core_configuration_deinit();
  }
  setDeviceCount(static_cast<uint8_t>(_temperatureSensors.size()));
}

void vcp2TemperatureSensor::commandGetMillidegreeCelsius(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_temperature_sensor_0009_retrieve_get_millidegree_celsius_command(frame, &index);
  auto* sensor = vcp2::daemons::DeviceAt(*this, _temperatureSensors, frame, index, 0);
  if (sensor == nullptr) {
    return;
  }
  int32_t value = 0;
  if (!sensor->getMillidegreeCelsius(&value)) {
    errorCommunicationFailure(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_temperature_sensor_0009_initialize_get_millidegree_celsius_response(frame, &response, value);
  messageSend(&response);
}
