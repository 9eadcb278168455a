#include <cstdio>
#include <cstdlib>

#include "VantrelSnmp.h"

#define E VANTREL_SNMP_ENTERPRISE
#define ENT 1, 3, 6, 1, 4, 1, E, 1, 1
#define GMO 1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 1
#define CCTV 1, 3, 6, 1, 4, 1, 1206, 4, 2, 7

const oid VantrelSnmpOid::oid_modelNo[11] = {ENT, 1, 0};
const oid VantrelSnmpOid::oid_modelName[11] = {ENT, 2, 0};
const oid VantrelSnmpOid::oid_serialNo[11] = {ENT, 3, 0};
const oid VantrelSnmpOid::oid_fwVersion[11] = {ENT, 4, 0};
const oid VantrelSnmpOid::oid_swVersion[11] = {ENT, 5, 0};
const oid VantrelSnmpOid::oid_hwVersion[11] = {ENT, 6, 0};
const oid VantrelSnmpOid::oid_temperature[11] = {ENT, 7, 0};
const oid VantrelSnmpOid::oid_power[11] = {ENT, 8, 0};
const oid VantrelSnmpOid::oid_voltage[11] = {ENT, 9, 0};
const oid VantrelSnmpOid::oid_rebootDevice[11] = {ENT, 100, 0};
const oid VantrelSnmpOid::oid_globalMaxModules[13] = {GMO, 2, 0};
const oid VantrelSnmpOid::oid_moduleNumber[15] = {GMO, 3, 1, 1, 1};
const oid VantrelSnmpOid::oid_moduleDeviceNode[15] = {GMO, 3, 1, 2, 1};
const oid VantrelSnmpOid::oid_moduleMake[15] = {GMO, 3, 1, 3, 1};
const oid VantrelSnmpOid::oid_moduleModel[15] = {GMO, 3, 1, 4, 1};
const oid VantrelSnmpOid::oid_moduleVersion[15] = {GMO, 3, 1, 5, 1};
const oid VantrelSnmpOid::oid_moduleType[15] = {GMO, 3, 1, 6, 1};
const oid VantrelSnmpOid::oid_systemCameraFeatureControl[13] = {CCTV, 5, 1, 0};
const oid VantrelSnmpOid::oid_systemCameraFeatureStatus[13] = {CCTV, 5, 2, 0};
const oid VantrelSnmpOid::oid_systemCameraEquipped[13] = {CCTV, 5, 3, 0};
const oid VantrelSnmpOid::oid_alarmStatus[13] = {CCTV, 6, 1, 0};
const oid VantrelSnmpOid::oid_rangeMaximumPreset[13] = {CCTV, 1, 1, 0};
const oid VantrelSnmpOid::oid_rangePanLeftLimit[13] = {CCTV, 1, 2, 0};
const oid VantrelSnmpOid::oid_rangePanRightLimit[13] = {CCTV, 1, 3, 0};
const oid VantrelSnmpOid::oid_rangePanHomePosition[13] = {CCTV, 1, 4, 0};
const oid VantrelSnmpOid::oid_rangeTrueNorthOffset[13] = {CCTV, 1, 5, 0};
const oid VantrelSnmpOid::oid_rangeTiltUpLimit[13] = {CCTV, 1, 6, 0};
const oid VantrelSnmpOid::oid_rangeTiltDownLimit[13] = {CCTV, 1, 7, 0};
const oid VantrelSnmpOid::oid_rangeZoomLimit[13] = {CCTV, 1, 8, 0};
const oid VantrelSnmpOid::oid_rangeFocusLimit[13] = {CCTV, 1, 9, 0};
const oid VantrelSnmpOid::oid_rangeIrisLimit[13] = {CCTV, 1, 10, 0};
const oid VantrelSnmpOid::oid_rangeMinimumPanStepAngle[13] = {CCTV, 1, 11, 0};
const oid VantrelSnmpOid::oid_rangeMinimumTiltStepAngle[13] = {CCTV, 1, 12, 0};
const oid VantrelSnmpOid::oid_timeoutPan[13] = {CCTV, 2, 1, 0};
const oid VantrelSnmpOid::oid_timeoutTilt[13] = {CCTV, 2, 2, 0};
const oid VantrelSnmpOid::oid_timeoutZoom[13] = {CCTV, 2, 3, 0};
const oid VantrelSnmpOid::oid_timeoutFocus[13] = {CCTV, 2, 4, 0};
const oid VantrelSnmpOid::oid_timeoutIris[13] = {CCTV, 2, 5, 0};
const oid VantrelSnmpOid::oid_presetGotoPosition[13] = {CCTV, 3, 1, 0};
const oid VantrelSnmpOid::oid_presetStorePosition[13] = {CCTV, 3, 2, 0};
const oid VantrelSnmpOid::oid_positionPan[13] = {CCTV, 4, 1, 0};
const oid VantrelSnmpOid::oid_positionTilt[13] = {CCTV, 4, 2, 0};
const oid VantrelSnmpOid::oid_positionZoomLens[13] = {CCTV, 4, 3, 0};
const oid VantrelSnmpOid::oid_positionFocusLens[13] = {CCTV, 4, 4, 0};
const oid VantrelSnmpOid::oid_positionIrisLens[13] = {CCTV, 4, 5, 0};
const oid VantrelSnmpOid::oid_systemLensFeatureControl[13] = {CCTV, 5, 4, 0};
const oid VantrelSnmpOid::oid_systemLensFeatureStatus[13] = {CCTV, 5, 5, 0};
const oid VantrelSnmpOid::oid_systemLensEquipped[13] = {CCTV, 5, 6, 0};
const oid VantrelSnmpOid::oid_inputStatus[13] = {CCTV, 7, 1, 0};
const oid VantrelSnmpOid::oid_outputStatus[13] = {CCTV, 8, 1, 0};
const oid VantrelSnmpOid::oid_outputControl[13] = {CCTV, 8, 2, 0};
const oid VantrelSnmpOid::oid_snmpTrap[11] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid VantrelSnmpOid::oid_alarm[10] = {1, 3, 6, 1, 4, 1, E, 1, 3, 1};
const oid VantrelSnmpOid::oid_relay[10] = {1, 3, 6, 1, 4, 1, E, 1, 3, 2};

char* VantrelSnmpOid::OidString(const oid* name, size_t length, char** text) {
  size_t size = length * 11 + 1;
  char* out = static_cast<char*>(malloc(size));
  if (out == nullptr)
    return nullptr;
  size_t at = 0;
  out[0] = '\0';
  for (size_t i = 0; i < length; ++i) {
    // A sub-identifier is at most 32 bits: "." and 10 digits.
    int n = snprintf(out + at, size - at, ".%lu",
                     static_cast<unsigned long>(static_cast<uint32_t>(name[i])));
    if (n < 0 || static_cast<size_t>(n) >= size - at)
      break;
    at += static_cast<size_t>(n);
  }
  *text = out;
  return out;
}

void VantrelSnmpLogOid(const char* name, netsnmp_request_info* requests) {
  char* text = nullptr;
  VantrelSnmpOid::OidString(requests->requestvb->name, requests->requestvb->name_length, &text);
  tavik::core::Logger::GetLogger("VantrelSnmp")->Debug("%s: Received OID %s", name,
                                                        text != nullptr ? text : "");
  free(text);
}

bool VantrelSnmpCheckOctets(const char* name, netsnmp_agent_request_info* reqinfo,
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

int VantrelSnmpFixedInteger(const char* name, int value, netsnmp_agent_request_info* reqinfo,
                            netsnmp_request_info* requests) {
  tavik::core::Logger* log = tavik::core::Logger::GetLogger("VantrelSnmp");
  log->Trace("%s: Enter.", name);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  VantrelSnmpLogOid(name, requests);
  snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &value, sizeof(value));
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}
