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
    ROW(oid_rangeMaximumPreset, VantrelSnmpPresets::handle_rangeMaximumPreset,
        "rangeMaximumPreset", RO),
    ROW(oid_rangePanLeftLimit, VantrelSnmpPan::handle_rangePanLeftLimit, "rangePanLeftLimit", RO),
    ROW(oid_rangePanRightLimit, VantrelSnmpPan::handle_rangePanRightLimit, "rangePanRightLimit",
        RO),
    ROW(oid_rangePanHomePosition, VantrelSnmpPan::handle_rangePanHomePosition,
        "rangePanHomePosition", RO),
    ROW(oid_rangeTrueNorthOffset, VantrelSnmpPan::handle_rangeTrueNorthOffset,
        "rangeTrueNorthOffset", RW),
    ROW(oid_rangeTiltUpLimit, VantrelSnmpTilt::handle_rangeTiltUpLimit, "rangeTiltUpLimit", RO),
    ROW(oid_rangeTiltDownLimit, VantrelSnmpTilt::handle_rangeTiltDownLimit, "rangeTiltDownLimit",
        RO),
    ROW(oid_rangeZoomLimit, VantrelSnmpZoom::handle_rangeZoomLimit, "rangeZoomLimit", RO),
    ROW(oid_rangeFocusLimit, VantrelSnmpFocus::handle_rangeFocusLimit, "rangeFocusLimit", RO),
    ROW(oid_rangeIrisLimit, VantrelSnmpIris::handle_rangeIrisLimit, "rangeIrisLimit", RO),
    ROW(oid_rangeMinimumPanStepAngle, VantrelSnmpPan::handle_rangeMinimumPanStepAngle,
        "rangeMinimumPanStepAngle", RO),
    ROW(oid_rangeMinimumTiltStepAngle, VantrelSnmpTilt::handle_rangeMinimumTiltStepAngle,
        "rangeMinimumTiltStepAngle", RO),
    ROW(oid_timeoutPan, VantrelSnmpPan::handle_timeoutPan, "timeoutPan", RW),
    ROW(oid_timeoutTilt, VantrelSnmpTilt::handle_timeoutTilt, "timeoutTilt", RW),
    ROW(oid_timeoutZoom, VantrelSnmpZoom::handle_timeoutZoom, "timeoutZoom", RW),
    ROW(oid_timeoutFocus, VantrelSnmpFocus::handle_timeoutFocus, "timeoutFocus", RW),
    ROW(oid_timeoutIris, VantrelSnmpIris::handle_timeoutIris, "timeoutIris", RW),
    ROW(oid_presetGotoPosition, VantrelSnmpPresets::handle_presetGotoPosition,
        "presetGotoPosition", RW),
    ROW(oid_presetStorePosition, VantrelSnmpPresets::handle_presetStorePosition,
        "presetStorePosition", RW),
    ROW(oid_positionPan, VantrelSnmpPan::handle_positionPan, "positionPan", RW),
    ROW(oid_positionTilt, VantrelSnmpTilt::handle_positionTilt, "positionTilt", RW),
    ROW(oid_positionZoomLens, VantrelSnmpZoom::handle_positionZoomLens, "positionZoomLens", RW),
    ROW(oid_positionFocusLens, VantrelSnmpFocus::handle_positionFocusLens, "positionFocusLens",
        RW),
    ROW(oid_positionIrisLens, VantrelSnmpIris::handle_positionIrisLens, "positionIrisLens", RW),
    ROW(oid_systemCameraFeatureControl, VantrelSnmpWiper::handle_systemCameraFeatureControl,
        "systemCameraFeatureControl", RW),
    ROW(oid_systemCameraFeatureStatus, VantrelSnmpWiper::handle_systemCameraFeatureStatus,
        "systemCameraFeatureStatus", RO),
    ROW(oid_systemCameraEquipped, VantrelSnmpWiper::handle_systemCameraEquipped,
        "systemCameraEquipped", RW),
    ROW(oid_systemLensFeatureControl, VantrelSnmpFocus::handle_systemLensFeatureControl,
        "systemLensFeatureControl", RW),
    ROW(oid_systemLensFeatureStatus, VantrelSnmpFocus::handle_systemLensFeatureStatus,
        "systemLensFeatureStatus", RO),
    ROW(oid_systemLensEquipped, VantrelSnmpFocus::handle_systemLensEquipped, "systemLensEquipped",
        RW),
    ROW(oid_alarmStatus, VantrelSnmpPressure::handle_alarmStatus, "alarmStatus", RO),
    ROW(oid_inputStatus, VantrelSnmpAlarm::handle_inputStatus, "inputStatus", RO),
    ROW(oid_outputStatus, VantrelSnmpRelay::handle_outputStatus, "outputStatus", RO),
    ROW(oid_outputControl, VantrelSnmpRelay::handle_outputControl, "outputControl", RW),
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
  // The defaults first: the device object applies the stored log settings,
  // and nothing created after it may undo them.
  VantrelSnmpResetLogging();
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
  // The tables; their results do not end the start.
  if (VantrelSnmpAlarm* alarm = VantrelSnmpAlarm::GetInstance())
    alarm->init_alarmTable(false);
  if (VantrelSnmpRelay* relay = VantrelSnmpRelay::GetInstance())
    relay->init_relayTable(false);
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
