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
