// The SNMP sub-agent that snmpd loads: the main object, the trap sender, the
// provider base, the device identity and the environment providers.
#pragma once

// The agent headers need their configuration first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <cstdint>
#include <queue>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::interfaces {
class ITemperatureV2Provider;
class IVoltageV2Provider;
class IPowerV2Provider;
class IAlarmV3Provider;
class IFanV2Provider;
}  // namespace tavik::interfaces

#define VANTREL_SNMP_HANDLER_ARGS                                      \
  netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo, \
      netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests

// The module's OID constants, in the agent library's sub-identifier type.
struct VantrelSnmpOid {
  static const oid oid_modelNo[11], oid_modelName[11], oid_serialNo[11], oid_fwVersion[11],
      oid_swVersion[11], oid_hwVersion[11], oid_temperature[11], oid_power[11], oid_voltage[11],
      oid_rebootDevice[11];
  static const oid oid_globalMaxModules[13];
  static const oid oid_moduleNumber[15], oid_moduleDeviceNode[15], oid_moduleMake[15],
      oid_moduleModel[15], oid_moduleVersion[15], oid_moduleType[15];
  static const oid oid_systemCameraFeatureControl[13], oid_systemCameraFeatureStatus[13],
      oid_systemCameraEquipped[13], oid_alarmStatus[13];
  static const oid oid_snmpTrap[11];
  static const oid oid_alarm[10], oid_relay[10];

  // Writes ".a.b.c" into a new buffer, stores it in *text and returns it;
  // the caller frees it with free().
  static char* OidString(const oid* name, size_t length, char** text);
};

// One record of the scalar registration table.
struct VantrelSnmpScalar {
  uint32_t oidLength;
  Netsnmp_Node_Handler* handler;
  char name[32];
  int32_t result;
  const oid* oidValue;
  bool enabled;
  int access;
};

extern VantrelSnmpScalar vantrelSnmpScalars[];
extern const size_t vantrelSnmpScalarCount;
void enable_sensor_scalars(VantrelSnmpScalar* table, size_t count);

class VantrelSnmpMain {
 public:
  VantrelSnmpMain();
  ~VantrelSnmpMain();
  static VantrelSnmpMain* GetInstance() { return _pInstance; }
  static tavik::core::Logger* GetLogger() { return _pInstance->_logger; }

 private:
  tavik::core::Logger* _logger;
  static VantrelSnmpMain* _pInstance;
};

class VantrelSnmpTrapSend {
 public:
  VantrelSnmpTrapSend();
  ~VantrelSnmpTrapSend();
  static VantrelSnmpTrapSend* GetInstance() { return _pInstance; }
  int send_v2trap(netsnmp_variable_list* list);
  static void snmpMainCallback(int fd, void* data);
  void CallSnmpSendTrap();

 private:
  tavik::core::Logger* _logger;
  int _readFd = -1;
  int _writeFd = -1;
  tavik::osa::Mutex _lock{"TrapSend"};
  std::queue<netsnmp_variable_list*> _queue;
  static VantrelSnmpTrapSend* _pInstance;
};

void VantrelSnmpResetLogging();

template <typename T>
class VantrelSnmpBaseProvider {
 public:
  VantrelSnmpBaseProvider() : _logger(tavik::core::Logger::GetLogger("VantrelSnmp")) {
    VantrelSnmpResetLogging();
    if (_pInstance != nullptr) {
      _logger->Error("%s: Duplicate instance, exiting!", "VantrelSnmpBaseProvider");
      throw tavik::osa::Exception(std::string("Duplicate Instance"));
    }
    _pInstance = static_cast<T*>(this);
  }
  virtual ~VantrelSnmpBaseProvider() {
    _logger = nullptr;
    if (_pInstance == static_cast<T*>(this))
      _pInstance = nullptr;
  }
  VantrelSnmpBaseProvider(const VantrelSnmpBaseProvider&) = delete;
  VantrelSnmpBaseProvider& operator=(const VantrelSnmpBaseProvider&) = delete;

  static T* GetInstance() { return _pInstance; }

  virtual void SendTrap(const oid* trapOid, size_t oidLength, int value) {
    netsnmp_variable_list* list = nullptr;
    snmp_varlist_add_variable(&list, VantrelSnmpOid::oid_snmpTrap, 11, ASN_OBJECT_ID,
                              reinterpret_cast<const u_char*>(trapOid), oidLength * sizeof(oid));
    uint32_t gauge = static_cast<uint32_t>(value);
    snmp_varlist_add_variable(&list, trapOid, oidLength, ASN_GAUGE,
                              reinterpret_cast<const u_char*>(&gauge), sizeof(gauge));
    VantrelSnmpTrapSend* sender = VantrelSnmpTrapSend::GetInstance();
    if (sender == nullptr) {
      snmp_free_varbind(list);
      return;
    }
    sender->send_v2trap(list);
    _logger->Information("%s: trap sent to TrapSend object.", "SendTrap");
  }

  static int MibIntHandler(VANTREL_SNMP_HANDLER_ARGS) {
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

 protected:
  tavik::core::Logger* _logger;

 private:
  static inline T* _pInstance = nullptr;
};

class VantrelSnmpTemp : public VantrelSnmpBaseProvider<VantrelSnmpTemp> {
 public:
  explicit VantrelSnmpTemp(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpTemp() override;
  int GetMibIntData(int& value, unsigned char& type) const;
  void SendTemperatureTrap(int sensor, int degrees);

 private:
  tavik::interfaces::ITemperatureV2Provider* _client;
};

class VantrelSnmpVoltage : public VantrelSnmpBaseProvider<VantrelSnmpVoltage> {
 public:
  explicit VantrelSnmpVoltage(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpVoltage() override;
  int GetMibIntData(int& value, unsigned char& type) const;
  void SendVoltageTrap(int status);

 private:
  tavik::interfaces::IVoltageV2Provider* _client;
};

class VantrelSnmpPower : public VantrelSnmpBaseProvider<VantrelSnmpPower> {
 public:
  explicit VantrelSnmpPower(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpPower() override;
  int GetMibIntData(int& value, unsigned char& type) const;
  void SendPowerTrap(int status);

 private:
  tavik::interfaces::IPowerV2Provider* _client;
};

class VantrelSnmpPressure : public VantrelSnmpBaseProvider<VantrelSnmpPressure> {
 public:
  explicit VantrelSnmpPressure(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpPressure() override;
  int GetAlarmState(bool& state) const;
  static int handle_alarmStatus(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::interfaces::IAlarmV3Provider* _client;
};

class VantrelSnmpWiper : public VantrelSnmpBaseProvider<VantrelSnmpWiper> {
 public:
  explicit VantrelSnmpWiper(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpWiper() override;
  static int handle_systemCameraFeatureControl(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_systemCameraFeatureStatus(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_systemCameraEquipped(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::interfaces::IFanV2Provider* _client;
  uint8_t _featureControl[2] = {0, 0};
  uint8_t _equipped = 0;
};

std::string trim(const std::string& text, const std::string& chars);

class VantrelSnmpDevice {
 public:
  VantrelSnmpDevice();
  virtual ~VantrelSnmpDevice();
  static VantrelSnmpDevice* GetInstance() { return _pInstance; }

  std::string GetModelName() const { return _modelName; }
  std::string GetManufacturer() const { return _manufacturer; }
  std::string GetModelNumber() const { return _modelNumber; }
  std::string GetSerialNumber() const { return _serialNumber; }
  std::string GetAssyId() const { return _assyId; }
  std::string GetAssyVer() const { return _assyVer; }
  std::string GetFwVer() const { return _fwVersion; }
  std::string GetHwVer() const { return _hwVersion; }
  std::string GetModuleVersion() const { return _moduleVersion; }

  void ReloadConfigs() const;
  std::string myname(const char* option);
  void LoadModelInfo();
  void LoadFwVersion();
  void LoadHwVersion();
  void LoadModuleVersion();
  std::string ReadSetting(const char* locator) const;

 private:
  tavik::msgbus::MsgBus _bus;
  tavik::core::Logger* _logger;
  tavik::settings::TavikSettingsClient _settings;
  std::string _settingsGroup;
  std::string _modelName, _modelNumber, _serialNumber, _assyId, _assyVer, _fwVersion, _hwVersion,
      _manufacturer, _moduleVersion;
  static VantrelSnmpDevice* _pInstance;
};

// Path of the firmware version file; a test build may point it elsewhere.
const char* VantrelSnmpVersionPath();

extern "C" {
int init_vantrelsnmp(void);
int handle_modelNumber(VANTREL_SNMP_HANDLER_ARGS);
int handle_modelName(VANTREL_SNMP_HANDLER_ARGS);
int handle_serialNumber(VANTREL_SNMP_HANDLER_ARGS);
int handle_fwVersion(VANTREL_SNMP_HANDLER_ARGS);
int handle_hwVersion(VANTREL_SNMP_HANDLER_ARGS);
int handle_rebootDevice(VANTREL_SNMP_HANDLER_ARGS);
int handle_globalMaxModules(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleNumber(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleDeviceNode(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleMake(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleModel(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleVersion(VANTREL_SNMP_HANDLER_ARGS);
int handle_moduleType(VANTREL_SNMP_HANDLER_ARGS);
}
