#include <cstdlib>
#include <cstring>

#include "VantrelSnmp.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/interfaces/IFanV2Provider.h"
#include "tavik/interfaces/IPowerV2Provider.h"
#include "tavik/interfaces/ITemperatureV2Provider.h"
#include "tavik/interfaces/IVoltageV2Provider.h"

namespace {
const uint8_t kCameraFeatureStatus = 0;

void LogOid(const char* name, netsnmp_request_info* requests) {
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  char* text = nullptr;
  VantrelSnmpOid::OidString(requests->requestvb->name, requests->requestvb->name_length, &text);
  log->Debug("%s: Received OID %s", name, text);
  free(text);
}

// Refuses a written value that is not an OCTET STRING of at least `minLength`
// bytes; true when the request may go on.
bool CheckOctets(const char* name, netsnmp_agent_request_info* reqinfo,
                 netsnmp_request_info* requests, size_t minLength) {
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  if (requests->requestvb->type != ASN_OCTET_STR) {
    log->Information("%s: Wrong type, must be octet string...", name);
    netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGTYPE);
    return false;
  }
  if (requests->requestvb->val_len < minLength) {
    log->Information("%s: value too short", name);
    netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGLENGTH);
    return false;
  }
  return true;
}
}  // namespace

// The integer scalars' handler of the base (declared there), served here for
// the three providers that read one integer each.
template <typename T>
int VantrelSnmpBaseProvider<T>::MibIntHandler(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler;
  (void)reginfo;
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  log->Trace("%s: Enter.", "MibIntHandler");
  char* text = nullptr;
  VantrelSnmpOid::OidString(requests->requestvb->name, requests->requestvb->name_length, &text);
  log->Trace("%s: Received OID %s", "MibIntHandler", text);
  free(text);
  if (reqinfo->mode != MODE_GET) {
    log->Error("%s: unknown mode (%d)", "MibIntHandler", reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  int status = SNMP_ERR_NOERROR;
  int value = 0;
  unsigned char type = ASN_INTEGER;
  T* self = GetInstance();
  if (self != nullptr && self->GetMibIntData(value, type) >= 0) {
    snmp_set_var_typed_value(requests->requestvb, type, &value, sizeof(value));
  } else {
    log->Error("%s: Exception in GetMibIntData call", "MibIntHandler");
    status = SNMP_ERR_GENERR;
  }
  log->Trace("%s: Done.", "MibIntHandler");
  return status;
}

template int VantrelSnmpBaseProvider<VantrelSnmpTemp>::MibIntHandler(VANTREL_SNMP_HANDLER_ARGS);
template int VantrelSnmpBaseProvider<VantrelSnmpVoltage>::MibIntHandler(VANTREL_SNMP_HANDLER_ARGS);
template int VantrelSnmpBaseProvider<VantrelSnmpPower>::MibIntHandler(VANTREL_SNMP_HANDLER_ARGS);

// ---- temperature ----
VantrelSnmpTemp::VantrelSnmpTemp(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpTemp");
  _client = tavik::interfaces::ITemperatureV2Provider::CreateClient(&bus);
  _client->OnTemperatureChange().AddDelegate(
      tavik::core::CreateDelegate(this, &VantrelSnmpTemp::SendTemperatureTrap));
  _logger->Trace("%s: Done.", "VantrelSnmpTemp");
}

VantrelSnmpTemp::~VantrelSnmpTemp() {
  delete _client;
}

int VantrelSnmpTemp::GetMibIntData(int& value, unsigned char& type) const {
  _logger->Trace("%s: Enter.", "GetMibIntData");
  type = ASN_GAUGE;
  try {
    value = _client->GetTemperatureDegreesCelsius(0);
    _logger->Information("%s: GetTemperatureDegreesCelsius returned %d.", "GetMibIntData", value);
  } catch (const std::exception&) {
    _logger->Error("Exception while GetTemperatureDegreesCelsius");
    return -1;
  }
  _logger->Trace("%s: Done.", "GetMibIntData");
  return 0;
}

void VantrelSnmpTemp::SendTemperatureTrap(int sensor, int degrees) {
  if (sensor != 0) {
    _logger->Error("%s: Temp Change on sensor %d, only sensor 0 supported", "SendTemperatureTrap",
                   sensor);
    return;
  }
  SendTrap(VantrelSnmpOid::oid_temperature, 11, degrees);
}

// ---- voltage ----
VantrelSnmpVoltage::VantrelSnmpVoltage(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpVoltage");
  _client = tavik::interfaces::IVoltageV2Provider::CreateClient(&bus);
  _client->OnVoltageStatusChange().AddDelegate(
      tavik::core::CreateDelegate(this, &VantrelSnmpVoltage::SendVoltageTrap));
  _logger->Trace("%s: Done.", "VantrelSnmpVoltage");
}

VantrelSnmpVoltage::~VantrelSnmpVoltage() {
  delete _client;
}

int VantrelSnmpVoltage::GetMibIntData(int& value, unsigned char& type) const {
  _logger->Trace("%s: Enter.", "GetMibIntData");
  type = ASN_INTEGER;
  try {
    value = _client->GetVoltageStatus();
    _logger->Information("%s: GetVoltageStatus returned %d.", "GetMibIntData", value);
  } catch (const std::exception&) {
    _logger->Error("%s: Exception in GetVoltageStatus call", "GetMibIntData");
    return -1;
  }
  _logger->Trace("%s: Done.", "GetMibIntData");
  return 0;
}

void VantrelSnmpVoltage::SendVoltageTrap(int status) {
  SendTrap(VantrelSnmpOid::oid_voltage, 11, status);
}

// ---- power ----
VantrelSnmpPower::VantrelSnmpPower(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpPower");
  _client = tavik::interfaces::IPowerV2Provider::CreateClient(&bus);
  _client->OnPowerStatusChange().AddDelegate(
      tavik::core::CreateDelegate(this, &VantrelSnmpPower::SendPowerTrap));
  _logger->Trace("%s: Done.", "VantrelSnmpPower");
}

VantrelSnmpPower::~VantrelSnmpPower() {
  delete _client;
}

int VantrelSnmpPower::GetMibIntData(int& value, unsigned char& type) const {
  _logger->Trace("%s: Enter.", "GetMibIntData");
  type = ASN_INTEGER;
  try {
    value = _client->GetPowerStatus();
    _logger->Information("%s: GetPowerStatus returned %d.", "GetMibIntData", value);
  } catch (const std::exception&) {
    _logger->Error("%s: Exception in GetPowerStatus call", "GetMibIntData");
    return -1;
  }
  return 0;
}

void VantrelSnmpPower::SendPowerTrap(int status) {
  SendTrap(VantrelSnmpOid::oid_power, 11, status);
}

// ---- pressure: the alarm status byte ----
VantrelSnmpPressure::VantrelSnmpPressure(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpPressure");
  _client = tavik::interfaces::IAlarmV3Provider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpPressure");
}

VantrelSnmpPressure::~VantrelSnmpPressure() {
  delete _client;
}

int VantrelSnmpPressure::GetAlarmState(bool& state) const {
  _logger->Trace("%s: Enter.", "GetAlarmState");
  try {
    state = _client->GetAlarmState("VCP2", 0);
    _logger->Information("%s: bankName=VCP2 alarmId=0 state=%d", "GetAlarmState", state ? 1 : 0);
  } catch (const std::exception&) {
    _logger->Error("Exception while GetAlarmState");
    return -1;
  }
  _logger->Trace("%s: Done.", "GetAlarmState");
  return 0;
}

int VantrelSnmpPressure::handle_alarmStatus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_alarmStatus";
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  log->Trace("%s: Enter.", name);
  LogOid(name, requests);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  uint8_t status = 0;
  bool state = false;
  VantrelSnmpPressure* self = GetInstance();
  if (self != nullptr && self->GetAlarmState(state) == 0 && state)
    status |= 0x10;
  log->Information("%s: alarmTemp=%s", name, (status & 0x10) ? "TRUE" : "FALSE");
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &status, 1);
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

// ---- wiper: the camera feature objects, stored only ----
VantrelSnmpWiper::VantrelSnmpWiper(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpWiper");
  _client = tavik::interfaces::IFanV2Provider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpWiper");
}

VantrelSnmpWiper::~VantrelSnmpWiper() {
  delete _client;
}

int VantrelSnmpWiper::handle_systemCameraFeatureControl(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemCameraFeatureControl";
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  VantrelSnmpWiper* self = GetInstance();
  log->Trace("%s: Enter.", name);
  LogOid(name, requests);
  log->Information("%s: last=%02x %02x", name, self->_featureControl[0], self->_featureControl[1]);
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      CheckOctets(name, reqinfo, requests, 2);
      break;
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
    case MODE_GETNEXT:
      break;
    case MODE_SET_COMMIT:
      memcpy(self->_featureControl, requests->requestvb->val.string, 2);
      break;
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, self->_featureControl, 2);
      break;
    default:
      log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
      status = SNMP_ERR_GENERR;
  }
  log->Trace("%s: Done.", name);
  return status;
}

int VantrelSnmpWiper::handle_systemCameraFeatureStatus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemCameraFeatureStatus";
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  log->Trace("%s: Enter.", name);
  LogOid(name, requests);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &kCameraFeatureStatus, 1);
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpWiper::handle_systemCameraEquipped(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemCameraEquipped";
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  VantrelSnmpWiper* self = GetInstance();
  log->Trace("%s: Enter.", name);
  LogOid(name, requests);
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      CheckOctets(name, reqinfo, requests, 1);
      break;
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
      break;
    case MODE_SET_COMMIT:
      self->_equipped = requests->requestvb->val.string[0];
      status = SNMP_ERR_GENERR;
      break;
    case MODE_GET:
    case MODE_GETNEXT:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &self->_equipped, 1);
      break;
    default:
      log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
      status = SNMP_ERR_GENERR;
  }
  log->Trace("%s: Done.", name);
  return status;
}
