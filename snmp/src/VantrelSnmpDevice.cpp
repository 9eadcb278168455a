#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "VantrelSnmp.h"

VantrelSnmpDevice* VantrelSnmpDevice::_pInstance = nullptr;

namespace {
int rebootValue = 0;
const char kDeviceNode[] = "1.3.6.1.4.1.1206.4.2.7";

tavik::core::Logger* Log() {
  return tavik::core::Logger::GetLogger("VantrelSnmp");
}

// Logs the request's OID and returns the request mode.
int Begin(const char* name, netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  char* text = nullptr;
  VantrelSnmpOid::OidString(requests->requestvb->name, requests->requestvb->name_length, &text);
  Log()->Debug("%s: Received OID %s\n", name, text);
  free(text);
  return reqinfo->mode;
}

int UnknownMode(const char* name, int mode) {
  Log()->Error("%s: unknown mode (%d)", name, mode);
  return SNMP_ERR_GENERR;
}

int ServeString(const char* name, netsnmp_agent_request_info* reqinfo,
                netsnmp_request_info* requests, const std::string& value) {
  int mode = Begin(name, reqinfo, requests);
  if (mode != MODE_GET)
    return UnknownMode(name, mode);
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR,
                           reinterpret_cast<const u_char*>(value.data()), value.size());
  return SNMP_ERR_NOERROR;
}

int ServeInt(const char* name, netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
             int value) {
  int mode = Begin(name, reqinfo, requests);
  if (mode != MODE_GET)
    return UnknownMode(name, mode);
  snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &value, sizeof(value));
  return SNMP_ERR_NOERROR;
}

std::string OrError(const char* name, std::string value, const char* replacement) {
  if (value.empty()) {
    Log()->Error("%s: string empty", name);
    return replacement;
  }
  return value;
}

VantrelSnmpDevice* Dev() {
  return VantrelSnmpDevice::GetInstance();
}

// The board's restart script, always by absolute path: the agent runs as
// root, so it never searches PATH (an empty element there is the current
// directory) and never changes a file's mode. A PC build names its stand-in
// with TAVIK_RESTART_SCRIPT; empty when that is not an absolute path.
std::string RestartScript() {
  const char* configured = getenv("TAVIK_RESTART_SCRIPT");
  std::string script =
      configured != nullptr && *configured != '\0' ? configured : "/sbin/restart.sh";
  return script[0] == '/' ? script : std::string();
}

// Restarts the camera from a detached grandchild: the agent answers first,
// keeps none of its descriptors open in the child and leaves no zombie.
void StartRestart() {
  const std::string script = RestartScript();
  if (script.empty()) {
    Log()->Error("%s: the restart script is not an absolute path", "handle_rebootDevice");
    return;
  }
  pid_t child = fork();
  if (child < 0) {
    Log()->Error("%s: could not start the restart", "handle_rebootDevice");
    return;
  }
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild != 0)
      _exit(grandchild < 0 ? 2 : 0);
    setsid();
    int maxFd = static_cast<int>(sysconf(_SC_OPEN_MAX));
    if (maxFd < 0)
      maxFd = 1024;
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
    }
    for (int fd = 3; fd < maxFd; ++fd)
      close(fd);
    sleep(3);
    char arg0[] = "restart.sh";
    char arg1[] = "-s";
    char arg2[] = "-k";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    execv(script.c_str(), argv);
    _exit(2);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}
}  // namespace

const char* VantrelSnmpVersionPath() {
  return "/etc/version";
}

std::string trim(const std::string& text, const std::string& chars) {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string::npos)
    return std::string();
  size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

VantrelSnmpDevice::VantrelSnmpDevice()
    : _logger(tavik::core::Logger::GetLogger("VantrelSnmp")),
      _settings(tavik::settings::TavikSettingsClient::kSingleThreaded),
      _settingsGroup("Applications/VantrelSnmp") {
  if (_pInstance != nullptr) {
    _logger->Error("%s: Duplicate instance, exiting!", "VantrelSnmpDevice");
    throw tavik::osa::Exception(std::string("Duplicate Instance"));
  }
  _pInstance = this;
  _logger->Trace("%s: Enter.", "VantrelSnmpDevice");
  LoadModelInfo();
  LoadFwVersion();
  LoadHwVersion();
  try {
    ReloadConfigs();
  } catch (const std::exception& e) {
    _logger->Error("%s: %s", "VantrelSnmpDevice", e.what());
  }
  // A missing setting, or no settings server, leaves the field empty.
  _modelName = ReadSetting("[Device/ReadOnly]ProductFamily");
  _manufacturer = ReadSetting("[Device/ReadOnly]Manufacturer");
  LoadModuleVersion();
  try {
    new VantrelSnmpTemp(_bus);
    new VantrelSnmpAlarm(_bus);
    new VantrelSnmpRelay(_bus);
    new VantrelSnmpPower(_bus);
    new VantrelSnmpVoltage(_bus);
    new VantrelSnmpPresets(_bus);
    new VantrelSnmpFocus(_bus);
    new VantrelSnmpIris(_bus);
    new VantrelSnmpZoom(_bus);
    new VantrelSnmpPan(_bus);
    new VantrelSnmpTilt(_bus);
    new VantrelSnmpWiper(_bus);
    new VantrelSnmpPressure(_bus);
  } catch (...) {
    _pInstance = nullptr;
    throw;
  }
  _bus.StartServer();
}

VantrelSnmpDevice::~VantrelSnmpDevice() {
  _logger = nullptr;
  if (_pInstance == this)
    _pInstance = nullptr;
}

std::string VantrelSnmpDevice::ReadSetting(const char* locator) const {
  try {
    return _settings.GetValue(locator);
  } catch (const std::exception& e) {
    _logger->Error("%s: could not read %s: %s", "VantrelSnmpDevice", locator, e.what());
    return std::string();
  }
}

void VantrelSnmpDevice::ReloadConfigs() const {
  try {
    tavik::core::IniFile ini;
    _settings.GetSettings(_settingsGroup, ini);
    tavik::core::Logger::ClearAppenders();
    tavik::core::Logger::ConfigureLogging(ini, _settingsGroup);
    _logger->Information("just reconfigured!");
  } catch (const std::exception&) {
    _logger->Error("Error reloading, invalid configuration");
  } catch (...) {
    throw tavik::osa::Exception(std::string("invalid configuration"));
  }
}

std::string VantrelSnmpDevice::myname(const char* option) {
  std::string result;
  std::string command = std::string("myname -") + option;
  FILE* pipe = popen(command.c_str(), "re");
  if (pipe == nullptr) {
    result = "ERROR";
  } else {
    char line[128];
    size_t n;
    while ((n = fread(line, 1, sizeof(line) - 1, pipe)) > 0)
      result.append(line, n);
    pclose(pipe);
  }
  return trim(result, " \t\n");
}

void VantrelSnmpDevice::LoadModelInfo() {
  _modelNumber = myname("m");
  _logger->Debug("%s: Read Model Number %s", "LoadModelInfo", _modelNumber.c_str());
  _serialNumber = myname("s");
  _logger->Debug("%s: Read Serial Number %s", "LoadModelInfo", _serialNumber.c_str());
  std::string assy = myname("w");
  size_t dash = assy.find('-');
  if (dash == std::string::npos) {
    _assyId = assy;
    _assyVer = assy;
  } else {
    _assyId = assy.substr(0, dash);
    _assyVer = assy.substr(dash + 1);
  }
  _logger->Debug("%s: Read Assembly ID %s", "LoadModelInfo", _assyId.c_str());
  _logger->Debug("%s: Read Assembly Version %s", "LoadModelInfo", _assyVer.c_str());
}

void VantrelSnmpDevice::LoadFwVersion() {
  const char* path = VantrelSnmpVersionPath();
  std::ifstream in(path);
  if (!in) {
    _logger->Error("%s: could not open %s", "LoadFwVersion", path);
    return;
  }
  in >> _fwVersion;
  _logger->Information("%s: firmware version = %s", "LoadFwVersion", _fwVersion.c_str());
}

void VantrelSnmpDevice::LoadHwVersion() {
  _hwVersion = _assyId + "-" + _assyVer;
}

void VantrelSnmpDevice::LoadModuleVersion() {
  std::string version;
  std::string build;
  size_t dash = _fwVersion.find('-');
  if (dash != std::string::npos) {
    version = _fwVersion.substr(0, dash);
    build = _fwVersion.substr(dash + 1, 8);
  }
  _moduleVersion = build + " - v" + version;
}

extern "C" {

int handle_modelNumber(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v = Dev()->GetModelNumber();
  Log()->Information("%s: model number = %s, size = %d", "handle_modelNumber", v.c_str(),
                     static_cast<int>(v.size()));
  return ServeString("handle_modelNumber", reqinfo, requests, v);
}

int handle_modelName(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v =
      OrError("handle_modelName", Dev()->GetModelName(), "Error: Model Name not defined");
  Log()->Information("%s: model name = %s", "handle_modelName", v.c_str());
  return ServeString("handle_modelName", reqinfo, requests, v);
}

int handle_serialNumber(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v =
      OrError("handle_serialNumber", Dev()->GetSerialNumber(), "Error: Serial Number not defined");
  Log()->Information("%s: serial number = %s", "handle_serialNumber", v.c_str());
  return ServeString("handle_serialNumber", reqinfo, requests, v);
}

int handle_fwVersion(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v =
      OrError("handle_fwVersion", Dev()->GetFwVer(), "Error: Firmware Version not defined");
  Log()->Information("%s: fw version = %s", "handle_fwVersion", v.c_str());
  return ServeString("handle_fwVersion", reqinfo, requests, v);
}

int handle_hwVersion(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v =
      OrError("handle_hwVersion", Dev()->GetHwVer(), "Error: Hardware Version not defined");
  return ServeString("handle_hwVersion", reqinfo, requests, v);
}

int handle_moduleDeviceNode(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: manufactuer = %s", "handle_moduleDeviceNode", kDeviceNode);
  return ServeString("handle_moduleDeviceNode", reqinfo, requests, kDeviceNode);
}

int handle_moduleMake(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v = Dev()->GetManufacturer();
  if (v.empty())
    Log()->Error("%s: string empty", "handle_moduleMake");
  Log()->Information("%s: manufactuer = %s", "handle_moduleMake", v.c_str());
  return ServeString("handle_moduleMake", reqinfo, requests, v);
}

int handle_moduleModel(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v = Dev()->GetModelNumber();
  Log()->Information("%s: model number = %s, size = %d", "handle_moduleModel", v.c_str(),
                     static_cast<int>(v.size()));
  return ServeString("handle_moduleModel", reqinfo, requests, v);
}

int handle_moduleVersion(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  std::string v = Dev()->GetModuleVersion();
  if (v.empty())
    Log()->Error("%s: string empty", "handle_moduleVersion");
  Log()->Information("%s: moduleVersion = %s", "handle_moduleVersion", v.c_str());
  return ServeString("handle_moduleVersion", reqinfo, requests, v);
}

int handle_globalMaxModules(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: max NTCIP modules = %d", "handle_globalMaxModules", 1);
  return ServeInt("handle_globalMaxModules", reqinfo, requests, 1);
}

int handle_moduleNumber(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: model number = %d", "handle_moduleNumber", 1);
  return ServeInt("handle_moduleNumber", reqinfo, requests, 1);
}

int handle_moduleType(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: moduleType = %d", "handle_moduleType", 2);
  return ServeInt("handle_moduleType", reqinfo, requests, 2);
}

int handle_rebootDevice(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  int mode = Begin("handle_rebootDevice", reqinfo, requests);
  switch (mode) {
    case MODE_SET_RESERVE1:
      if (requests->requestvb->type != ASN_INTEGER) {
        netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGTYPE);
      }
      break;
    case MODE_SET_RESERVE2:
    case MODE_SET_FREE:
      break;
    case MODE_SET_ACTION:
      rebootValue = static_cast<int>(*requests->requestvb->val.integer);
      DEBUGMSGTL(("handle_rebootDevice", "The new value of rebootDevice is %d \n", rebootValue));
      break;
    case MODE_SET_COMMIT:
      snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &rebootValue, sizeof(rebootValue));
      Log()->Error(
          "%s: rebootDevice variable set for this camera using snmpset, rebooting system now!!!!",
          "handle_rebootDevice");
      StartRestart();
      break;
    case MODE_SET_UNDO:
      rebootValue = 0;
      break;
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &rebootValue, sizeof(rebootValue));
      break;
    default:
      return UnknownMode("handle_rebootDevice", mode);
  }
  return SNMP_ERR_NOERROR;
}

}  // extern "C"
