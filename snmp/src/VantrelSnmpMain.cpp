#include <cstring>
#include <exception>

#include "VantrelSnmp.h"

#define RO HANDLER_CAN_RONLY
#define RW HANDLER_CAN_RWRITE
#define ROW(oidName, handler, name, access)                                                   \
  {                                                                                           \
    sizeof(VantrelSnmpOid::oidName) / sizeof(oid), handler, name, 0, VantrelSnmpOid::oidName, \
        true, access                                                                          \
  }
#define SENSOR(oidName, handler, name)                                                        \
  {                                                                                           \
    sizeof(VantrelSnmpOid::oidName) / sizeof(oid), handler, name, 0, VantrelSnmpOid::oidName, \
        false, RO                                                                             \
  }

// The scalars, in registration order.
VantrelSnmpScalar vantrelSnmpScalars[] = {
    ROW(oid_modelNo, handle_modelNumber, "modelNumber", RO),
    ROW(oid_modelName, handle_modelName, "modelName", RO),
    ROW(oid_serialNo, handle_serialNumber, "serialNumber", RO),
    ROW(oid_fwVersion, handle_fwVersion, "fwVersion", RO),
    ROW(oid_swVersion, handle_fwVersion, "swVersion", RO),
    ROW(oid_hwVersion, handle_hwVersion, "hwVersion", RO),
    SENSOR(oid_temperature, VantrelSnmpBaseProvider<VantrelSnmpTemp>::MibIntHandler, "temperature"),
    SENSOR(oid_power, VantrelSnmpBaseProvider<VantrelSnmpPower>::MibIntHandler, "power"),
    SENSOR(oid_voltage, VantrelSnmpBaseProvider<VantrelSnmpVoltage>::MibIntHandler, "voltage"),
    ROW(oid_globalMaxModules, handle_globalMaxModules, "globalMaxModules", RO),
    ROW(oid_moduleNumber, handle_moduleNumber, "moduleNumber", RO),
    ROW(oid_moduleDeviceNode, handle_moduleDeviceNode, "moduleDeviceNode", RO),
    ROW(oid_moduleMake, handle_moduleMake, "moduleMake", RO),
    ROW(oid_moduleModel, handle_moduleModel, "moduleModel", RO),
    ROW(oid_moduleVersion, handle_moduleVersion, "moduleVersion", RO),
    ROW(oid_moduleType, handle_moduleType, "moduleType", RO),
    ROW(oid_systemCameraFeatureControl, VantrelSnmpWiper::handle_systemCameraFeatureControl,
        "systemCameraFeatureControl", RW),
    ROW(oid_systemCameraFeatureStatus, VantrelSnmpWiper::handle_systemCameraFeatureStatus,
        "systemCameraFeatureStatus", RO),
    ROW(oid_systemCameraEquipped, VantrelSnmpWiper::handle_systemCameraEquipped,
        "systemCameraEquipped", RW),
    ROW(oid_alarmStatus, VantrelSnmpPressure::handle_alarmStatus, "alarmStatus", RO),
};
const size_t vantrelSnmpScalarCount = sizeof(vantrelSnmpScalars) / sizeof(vantrelSnmpScalars[0]);

VantrelSnmpMain* VantrelSnmpMain::_pInstance = nullptr;

void VantrelSnmpResetLogging() {
  tavik::core::Logger::ClearAppenders();
  tavik::core::IniFile ini;
  ini.SetValue("log", "log.stdout", "true");
  ini.SetValue("log", "log.level", "3");
  tavik::core::Logger::ConfigureLogging(ini, "log");
}

VantrelSnmpMain::VantrelSnmpMain() : _logger(tavik::core::Logger::GetLogger("VantrelSnmp")) {
  if (_pInstance != nullptr) {
    _logger->Error("%s: Duplicate instance, exiting!", "VantrelSnmpMain");
    throw tavik::osa::Exception(std::string("Duplicate Instance"));
  }
  _pInstance = this;
  _logger->Trace("%s: Enter", "VantrelSnmpMain");
  new VantrelSnmpTrapSend();
  new VantrelSnmpDevice();
}

VantrelSnmpMain::~VantrelSnmpMain() {
  _logger = nullptr;
}

void enable_sensor_scalars(VantrelSnmpScalar* table, size_t count) {
  int value = -1;
  unsigned char type = 0;
  VantrelSnmpPower* power = VantrelSnmpPower::GetInstance();
  bool havePower = power != nullptr && power->GetMibIntData(value, type) != -1 && value != -1;
  value = -1;
  VantrelSnmpVoltage* voltage = VantrelSnmpVoltage::GetInstance();
  bool haveVoltage = voltage != nullptr && voltage->GetMibIntData(value, type) != -1 && value != -1;
  VantrelSnmpTemp* temp = VantrelSnmpTemp::GetInstance();
  bool haveTemp = temp != nullptr && temp->GetMibIntData(value, type) != -1;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(table[i].name, "temperature", 11) == 0)
      table[i].enabled = haveTemp;
    if (strncmp(table[i].name, "voltage", 7) == 0)
      table[i].enabled = haveVoltage;
    if (strncmp(table[i].name, "power", 5) == 0)
      table[i].enabled = havePower;
  }
}

extern "C" int init_vantrelsnmp(void) {
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  // Nothing may leave this function into the agent's C code.
  try {
    new VantrelSnmpMain();
  } catch (const std::exception& e) {
    log->Error("%s: could not start: %s", "init_vantrelsnmp", e.what());
    return -1;
  } catch (...) {
    log->Error("%s: could not start", "init_vantrelsnmp");
    return -1;
  }
  log->Trace("%s: Enter.", "init_vantrelsnmp");
  enable_sensor_scalars(vantrelSnmpScalars, vantrelSnmpScalarCount);
  for (size_t i = 0; i < vantrelSnmpScalarCount; ++i) {
    VantrelSnmpScalar& s = vantrelSnmpScalars[i];
    if (!s.enabled)
      continue;
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(s.name, s.handler, s.oidValue, s.oidLength, s.access);
    s.result = reg == nullptr ? MIB_REGISTRATION_FAILED : netsnmp_register_instance(reg);
    if (s.result != 0) {
      log->Error("%s: Registration for %s OID not OK", "init_vantrelsnmp", s.name);
      return -1;
    }
    log->Information("%s: Registration for %s OID OK", "init_vantrelsnmp", s.name);
  }
  int result = 0;
  netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
      "rebootDevice", handle_rebootDevice, VantrelSnmpOid::oid_rebootDevice, 11, RW);
  int rc = reg == nullptr ? MIB_REGISTRATION_FAILED : netsnmp_register_instance(reg);
  if (rc != 0) {
    log->Error("%s: Registration for rebootDevice OID not OK", "init_vantrelsnmp");
    result = -1;
  } else {
    log->Information("%s: Registration for rebootDevice OID OK", "init_vantrelsnmp");
  }
  log->Trace("%s: Done.", "init_vantrelsnmp");
  return result;
}
