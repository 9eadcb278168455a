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
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::interfaces {
class IPanProvider;
class IAxisProvider;
class IPresetsProvider;
class IPresetsV2Provider;
class IZoomProvider;
class IFocusProvider;
class IFocusV2Provider;
class IIrisProvider;
class IRelayV3Provider;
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
  static const oid oid_rangeMaximumPreset[13], oid_rangePanLeftLimit[13],
      oid_rangePanRightLimit[13], oid_rangePanHomePosition[13], oid_rangeTrueNorthOffset[13],
      oid_rangeTiltUpLimit[13], oid_rangeTiltDownLimit[13], oid_rangeZoomLimit[13],
      oid_rangeFocusLimit[13], oid_rangeIrisLimit[13], oid_rangeMinimumPanStepAngle[13],
      oid_rangeMinimumTiltStepAngle[13], oid_timeoutPan[13], oid_timeoutTilt[13],
      oid_timeoutZoom[13], oid_timeoutFocus[13], oid_timeoutIris[13], oid_presetGotoPosition[13],
      oid_presetStorePosition[13], oid_positionPan[13], oid_positionTilt[13],
      oid_positionZoomLens[13], oid_positionFocusLens[13], oid_positionIrisLens[13],
      oid_systemLensFeatureControl[13], oid_systemLensFeatureStatus[13], oid_systemLensEquipped[13],
      oid_inputStatus[13], oid_outputStatus[13], oid_outputControl[13];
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

// Sets the module's default logging (standard output, errors); the main
// object does it once, before the device object applies the stored settings.
void VantrelSnmpResetLogging();

// Logs "<name>: Received OID <oid>" at debug level.
void VantrelSnmpLogOid(const char* name, netsnmp_request_info* requests);
// Refuses a written value that is not an OCTET STRING of at least
// `minLength` bytes (wrongType, wrongLength); true when the request may go on.
bool VantrelSnmpCheckOctets(const char* name, netsnmp_agent_request_info* reqinfo,
                            netsnmp_request_info* requests, size_t minLength);
// Serves INTEGER value to GET and GETNEXT; any other mode logs
// "<name>: unknown mode (<mode>)" and gives genErr.
int VantrelSnmpFixedInteger(const char* name, int value, netsnmp_agent_request_info* reqinfo,
                            netsnmp_request_info* requests);

template <typename T>
class VantrelSnmpBaseProvider {
 public:
  VantrelSnmpBaseProvider() : _logger(tavik::core::Logger::GetLogger("VantrelSnmp")) {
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

  // A net-snmp handler for a read-only integer scalar whose value T's
  // GetMibIntData(int& value, unsigned char& type) const reads on demand.
  // Defined, and instantiated, beside the providers it serves (temperature,
  // voltage and power), so this header needs nothing of them.
  static int MibIntHandler(VANTREL_SNMP_HANDLER_ARGS);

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

// ---- pan, tilt and presets ----

// The four bytes of a position command: mode, signed speed, 16-bit word
// (most significant byte first).
struct VantrelSnmpPosition {
  uint8_t mode;
  int8_t speed;
  uint16_t word;
  static VantrelSnmpPosition From(const uint8_t* bytes);
};

class VantrelSnmpPan : public VantrelSnmpBaseProvider<VantrelSnmpPan> {
 public:
  explicit VantrelSnmpPan(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpPan() override;
  uint32_t GetLastPan() const;
  // Position in hundredths of a degree, speed -127..127; 0 or -1.
  int SetPositionAtSpeed(int position, int speed) const;
  int SetRelativeVelocity(int speed) const;
  int GetPosition(int& position) const;
  static int handle_positionPan(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangePanLeftLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangePanRightLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangePanHomePosition(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangeTrueNorthOffset(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangeMinimumPanStepAngle(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_timeoutPan(VANTREL_SNMP_HANDLER_ARGS);
  uint8_t* LastCommand() { return _lastPan; }

 private:
  tavik::interfaces::IPanProvider* _client;
  uint8_t _lastPan[4] = {0, 0, 0, 0};
};

class VantrelSnmpTilt : public VantrelSnmpBaseProvider<VantrelSnmpTilt> {
 public:
  explicit VantrelSnmpTilt(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpTilt() override;
  uint32_t GetLastTilt() const;
  int SetPositionAtSpeed(int position, int speed) const;
  int SetRelativeVelocity(int speed) const;
  int GetPosition(int& position) const;
  static int handle_positionTilt(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangeTiltUpLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangeTiltDownLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_rangeMinimumTiltStepAngle(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_timeoutTilt(VANTREL_SNMP_HANDLER_ARGS);
  uint8_t* LastCommand() { return _lastTilt; }

 private:
  tavik::interfaces::IAxisProvider* _client;
  uint8_t _lastTilt[4] = {0, 0, 0, 0};
};

class VantrelSnmpPresets : public VantrelSnmpBaseProvider<VantrelSnmpPresets> {
 public:
  explicit VantrelSnmpPresets(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpPresets() override;
  static int handle_rangeMaximumPreset(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_presetGotoPosition(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_presetStorePosition(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::interfaces::IPresetsProvider* _client = nullptr;
  tavik::interfaces::IPresetsV2Provider* _clientV2 = nullptr;
};

// ---- zoom, focus and iris ----

class VantrelSnmpZoom : public VantrelSnmpBaseProvider<VantrelSnmpZoom> {
 public:
  explicit VantrelSnmpZoom(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpZoom() override;
  int SetMagnificationThousandthsX(unsigned int value) const;
  int SetMaxMagnificationThousandthsX(unsigned int value) const;
  int GetMagnificationThousandthsX(unsigned int& value) const;
  int GetMaxMagnificationThousandthsX(unsigned int& value) const;
  int GetMaxDigitalMagnificationThousandthsX(unsigned int& value) const;
  int GetMaxOpticalMagnificationThousandthsX(unsigned int& value) const;
  int ZoomRelative(int direction) const;
  // outMin + (outMax - outMin) * (value - inMin) / (inMax - inMin), truncated
  // toward zero; its absolute value.
  static int ScaleValues(uint32_t value, uint32_t inMin, uint32_t inMax, uint32_t outMin,
                         uint32_t outMax);
  static int handle_rangeZoomLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_timeoutZoom(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_positionZoomLens(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::interfaces::IZoomProvider* _client;
  uint8_t _lastZoom[4] = {0, 0, 0, 0};
};

class VantrelSnmpIris : public VantrelSnmpBaseProvider<VantrelSnmpIris> {
 public:
  explicit VantrelSnmpIris(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpIris() override;
  int MoveIris(int direction) const;
  uint32_t GetLastIris() const;
  void SetLastIris(uint32_t value);
  static int handle_rangeIrisLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_timeoutIris(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_positionIrisLens(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::interfaces::IIrisProvider* _client;
  uint8_t _lastIris[4] = {0, 0, 0, 0};
};

class VantrelSnmpFocus : public VantrelSnmpBaseProvider<VantrelSnmpFocus> {
 public:
  explicit VantrelSnmpFocus(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpFocus() override;
  int SetAutoFocusEnabled(bool on);
  int GetAutoFocusEnabled(bool& on) const;
  int SetAutoIrisEnabled(bool on) const;
  int GetAutoIrisEnabled(bool& on) const;
  int MoveFocus(int direction) const;
  int AutoFocus(bool on) const;
  int GetMinPosition(double& value) const;
  int GetMaxPosition(double& value) const;
  int GetMinTranslation(double& value) const;
  int GetMaxTranslation(double& value) const;
  int GetPosition(double& value) const;
  int SetPosition(double percent) const;
  int RelativeFocus(double amount) const;
  static int ScaleValues(uint32_t value, uint32_t inMin, uint32_t inMax, uint32_t outMin,
                         uint32_t outMax);
  static int handle_rangeFocusLimit(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_timeoutFocus(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_positionFocusLens(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_systemLensFeatureControl(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_systemLensFeatureStatus(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_systemLensEquipped(VANTREL_SNMP_HANDLER_ARGS);

 private:
  tavik::settings::TavikSettingsClient _settings;
  tavik::interfaces::IFocusProvider* _client = nullptr;
  tavik::interfaces::IFocusV2Provider* _clientV2 = nullptr;
  tavik::interfaces::IIrisProvider* _irisClient = nullptr;
  uint8_t _lastFocus[4] = {0, 0, 0, 0};
  uint8_t _featureControl[2] = {0, 0};
  uint8_t _equipped = 0x40;
};

// ---- relay and alarm tables ----

struct VantrelSnmpTableEntry {
  std::string bankName;
  int32_t id;
  int32_t state;
};

class VantrelSnmpRelay : public VantrelSnmpBaseProvider<VantrelSnmpRelay> {
 public:
  explicit VantrelSnmpRelay(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpRelay() override;
  int GetRelayCount(int& count) const;
  int GetRelayState(const std::string& bank, int id, bool& state) const;
  int SetRelay(const std::string& bank, int id, int value) const;
  int ClearRelay(const std::string& bank, int id) const;
  void CreateRelayTable(bool update);
  int init_relayTable(bool update);
  const std::vector<VantrelSnmpTableEntry>& GetRelayTableVar() const { return _table; }
  static int handle_relayStates(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_outputStatus(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_outputControl(VANTREL_SNMP_HANDLER_ARGS);
  // Runs ahead of the table helpers: rebuilds the rows when the bus's count
  // changed and reads every state into them for GET and GETNEXT.
  static int RefreshRelayTable(VANTREL_SNMP_HANDLER_ARGS);

 private:
  void FreshnessCheck();

  tavik::interfaces::IRelayV3Provider* _client;
  std::vector<VantrelSnmpTableEntry> _table;
  netsnmp_table_data_set* _dataSet = nullptr;
  uint8_t _firstRegistration = 1;
  uint8_t _outputControl[2] = {0, 0};
  uint8_t _pendingControl[2] = {0, 0};
  uint8_t _outputStatus = 0;
};

class VantrelSnmpAlarm : public VantrelSnmpBaseProvider<VantrelSnmpAlarm> {
 public:
  explicit VantrelSnmpAlarm(tavik::msgbus::IMsgBus& bus);
  ~VantrelSnmpAlarm() override;
  int GetAlarmCount(int& count) const;
  int GetAlarmState(const std::string& bank, int id, bool& state) const;
  void CreateAlarmTable(bool update);
  int init_alarmTable(bool update);
  const std::vector<VantrelSnmpTableEntry>& GetAlarmTableVar() const { return _table; }
  static int handle_alarmStates(VANTREL_SNMP_HANDLER_ARGS);
  static int handle_inputStatus(VANTREL_SNMP_HANDLER_ARGS);
  static int RefreshAlarmTable(VANTREL_SNMP_HANDLER_ARGS);

 private:
  void FreshnessCheck();

  tavik::interfaces::IAlarmV3Provider* _client;
  std::vector<VantrelSnmpTableEntry> _table;
  netsnmp_table_data_set* _dataSet = nullptr;
  uint8_t _firstRegistration = 1;
  uint8_t _inputStatus = 0;
};

// Fills a table data set with one row per entry (one empty row when there
// is none), replacing its rows; column 3 writable when asked.
void VantrelSnmpFillTable(netsnmp_table_data_set* set,
                          const std::vector<VantrelSnmpTableEntry>& entries, bool writable);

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
