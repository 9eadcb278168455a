// Pan, tilt and preset objects: positionPan and positionTilt drive the pan
// and tilt motors through the bus; range, time-out and preset objects answer
// fixed values, the true-north offset keeps what was written.

#include <cstring>
#include <exception>

#include "VantrelSnmp.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/interfaces/IPanProvider.h"
#include "tavik/interfaces/IPresetsProvider.h"
#include "tavik/interfaces/IPresetsV2Provider.h"

namespace {

// The value every motion call carries last.
constexpr int kMotionPriority = 300;
constexpr int kFullCircle = 36000;

int g_trueNorthOffset = 65535;
const int g_presetGoto = 0;
const int g_presetStore = 0;

tavik::core::Logger* Log() {
  return tavik::core::Logger::GetLogger("VantrelSnmp");
}

uint32_t Packed(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

// Acts on one committed position command of the axis named `axis` ("pan" or
// "tilt"); returns the request's status.
template <typename Axis>
int ActOnPosition(const char* name, const char* axis_name, const Axis& axis,
                  const VantrelSnmpPosition& c) {
  tavik::core::Logger* log = Log();
  const bool pan = strcmp(axis_name, "pan") == 0;
  switch (c.mode) {
    case 0:
      log->Information("%s: stop %s (%d)", name, axis_name, c.mode);
      if (c.speed != 0) {
        log->Error("%s: stop %s speed not zero(%d)", name, axis_name, c.speed);
        return SNMP_ERR_GENERR;
      }
      axis.SetRelativeVelocity(0);
      return SNMP_ERR_NOERROR;
    case 1: {
      log->Information("%s: delta %s (%d)", name, axis_name, c.mode);
      int current = 0;
      if (axis.GetPosition(current) != 0)
        return SNMP_ERR_NOERROR;
      int position = current / 10;
      if (c.speed >= 0) {
        position += c.word;
      } else {
        position -= c.word;
      }
      // One turn either way keeps the result within a circle.
      if (position > kFullCircle - 1)
        position -= kFullCircle;
      if (position < 0)
        position += kFullCircle;
      if (c.speed >= 0) {
        log->Information(pan ? "%s: pan positive clockwise,speed=%d,new pan=%d"
                             : "%s: tilt upward,speed=%d,new tilt=%d",
                         name, c.speed, position);
      } else {
        log->Information(pan ? "%s: pan negative counter-clockwise,speed=%d,new pan=%d"
                             : "%s: tilt downward,speed=%d,new tilt=%d",
                         name, c.speed, position);
      }
      axis.SetPositionAtSpeed(position, c.speed);
      return SNMP_ERR_NOERROR;
    }
    case 2:
      log->Information("%s: absolute %s (%d)", name, axis_name, c.mode);
      if (c.word > kFullCircle - 1) {
        log->Error("%s: absolute %s position=%d outside range", name, axis_name, c.word);
        return SNMP_ERR_GENERR;
      }
      axis.SetPositionAtSpeed(c.word, c.speed);
      return SNMP_ERR_NOERROR;
    case 3:
      log->Information("%s: continuous %s=%d, speed=%d", name, axis_name, c.mode, c.speed);
      axis.SetRelativeVelocity(c.speed);
      return SNMP_ERR_NOERROR;
    default:
      log->Error("%s: unknown %s mode (%d)", name, axis_name, c.mode);
      return SNMP_ERR_GENERR;
  }
}

template <typename Axis>
int HandlePosition(const char* name, const char* axis_name, netsnmp_agent_request_info* reqinfo,
                   netsnmp_request_info* requests) {
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  Axis* self = Axis::GetInstance();
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      VantrelSnmpCheckOctets(name, reqinfo, requests, 4);
      break;
    case MODE_SET_COMMIT: {
      uint8_t* last = self->LastCommand();
      // Stored first, so a refused command still reads back.
      memcpy(last, requests->requestvb->val.string, 4);
      status = ActOnPosition(name, axis_name, *self, VantrelSnmpPosition::From(last));
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, last, 4);
      break;
    }
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, self->LastCommand(), 4);
      break;
    default:
      break;
  }
  log->Trace("%s: Done.", name);
  return status;
}

// The speed towards the bus, or false for -128.
bool BusSpeed(const char* name, int speed, double& out) {
  if (speed == -128) {
    Log()->Information("%s: NTCIP speed %d outside range of -127 to +127", name, speed);
    return false;
  }
  out = speed / 127.0;
  Log()->Information("%s: NTCIP speed %d, tavikSpeed %f", name, speed, out);
  return true;
}

template <typename Client>
int RelativeVelocity(Client* client, int speed) {
  const char* name = "SetRelativeVelocity";
  Log()->Trace("%s: Enter.", name);
  double busSpeed = 0;
  if (!BusSpeed(name, speed, busSpeed))
    return -1;
  try {
    client->SetRelativeVelocity(busSpeed, kMotionPriority);
  } catch (const std::exception&) {
    Log()->Error("Exception while SetRelativeVelocity");
    return -1;
  }
  Log()->Information("%s: SetRelativeVelocity(%f,300)", name, busSpeed);
  Log()->Trace("%s: Done.", name);
  return 0;
}

template <typename Client>
int CurrentPosition(Client* client, bool pan, int& position) {
  const char* name = "GetPosition";
  Log()->Trace("%s: Enter.", name);
  try {
    position = client->GetPosition();
  } catch (const std::exception&) {
    Log()->Error("Exception while GetPosition");
    return -1;
  }
  Log()->Information(pan ? "%s: currentPosition=%d" : "%s: currentTilt=%d", name, position);
  Log()->Trace("%s: Done.", name);
  return 0;
}

}  // namespace

VantrelSnmpPosition VantrelSnmpPosition::From(const uint8_t* bytes) {
  return {bytes[0], static_cast<int8_t>(bytes[1]),
          static_cast<uint16_t>((bytes[2] << 8) | bytes[3])};
}

// ---- pan ----
VantrelSnmpPan::VantrelSnmpPan(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpPan");
  _client = tavik::interfaces::IPanProvider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpPan");
}

VantrelSnmpPan::~VantrelSnmpPan() {
  delete _client;
}

uint32_t VantrelSnmpPan::GetLastPan() const {
  return Packed(_lastPan);
}

int VantrelSnmpPan::SetPositionAtSpeed(int position, int speed) const {
  const char* name = "SetPositionAtSpeed";
  _logger->Trace("%s: Enter.", name);
  double busSpeed = 0;
  if (!BusSpeed(name, speed, busSpeed))
    return -1;
  try {
    _client->SetPositionAtSpeed(position * 10, busSpeed, kMotionPriority);
  } catch (const std::exception&) {
    _logger->Error("Exception while SetPositionAtSpeed");
    return -1;
  }
  _logger->Information("%s: SetPositionAtSpeed(%d,%f,300)", name, position * 10, busSpeed);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpPan::SetRelativeVelocity(int speed) const {
  return RelativeVelocity(_client, speed);
}

int VantrelSnmpPan::GetPosition(int& position) const {
  return CurrentPosition(_client, true, position);
}

int VantrelSnmpPan::handle_positionPan(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return HandlePosition<VantrelSnmpPan>("handle_positionPan", "pan", reqinfo, requests);
}

int VantrelSnmpPan::handle_rangePanLeftLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangePanLeftLimit", 0, reqinfo, requests);
}

int VantrelSnmpPan::handle_rangePanRightLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangePanRightLimit", 0, reqinfo, requests);
}

int VantrelSnmpPan::handle_rangePanHomePosition(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangePanHomePosition", 65535, reqinfo, requests);
}

int VantrelSnmpPan::handle_rangeMinimumPanStepAngle(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeMinimumPanStepAngle", 65535, reqinfo, requests);
}

int VantrelSnmpPan::handle_timeoutPan(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_timeoutPan", 0, reqinfo, requests);
}

int VantrelSnmpPan::handle_rangeTrueNorthOffset(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_rangeTrueNorthOffset";
  tavik::core::Logger* log = Log();
  log->Debug("%s: Enter.", name);
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      if (requests->requestvb->type != ASN_INTEGER) {
        netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGTYPE);
        return SNMP_ERR_WRONGTYPE;
      }
      break;
    case MODE_SET_RESERVE2: {
      const long value = *requests->requestvb->val.integer;
      if (value != 0 && value != 65535) {
        log->Error("%s: true north offset can only be 0 or 65535", name);
        netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGVALUE);
        return SNMP_ERR_GENERR;
      }
      break;
    }
    case MODE_SET_ACTION:
      g_trueNorthOffset = static_cast<int>(*requests->requestvb->val.integer);
      break;
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
    case MODE_GETNEXT:
      break;
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &g_trueNorthOffset,
                               sizeof(g_trueNorthOffset));
      break;
    default:
      log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
      netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
      return SNMP_ERR_GENERR;
  }
  log->Debug("%s: Done.", name);
  return status;
}

// ---- tilt ----
VantrelSnmpTilt::VantrelSnmpTilt(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpTilt");
  _client = tavik::interfaces::IAxisProvider::CreateClient(&bus, "tilt");
  _logger->Trace("%s: Done.", "VantrelSnmpTilt");
}

VantrelSnmpTilt::~VantrelSnmpTilt() {
  delete _client;
}

uint32_t VantrelSnmpTilt::GetLastTilt() const {
  return Packed(_lastTilt);
}

int VantrelSnmpTilt::SetPositionAtSpeed(int position, int speed) const {
  const char* name = "SetPositionAtSpeed";
  _logger->Trace("%s: Enter.", name);
  double busSpeed = 0;
  if (!BusSpeed(name, speed, busSpeed))
    return -1;
  if (position > kFullCircle - 1) {
    _logger->Error("%s: position=%d outside NTCIP range of 0 - 35999", name, position);
    return -1;
  }
  // Folded into the tilt motor's range of -90 to +90 degrees.
  int q = position;
  if (q >= 9000 && q <= 17999) {
    q -= 9000;
  } else if (q >= 18000 && q <= 26999) {
    q = 18000 - q;
  } else if (q >= 27000) {
    q -= kFullCircle;
  }
  _logger->Information("%s: NTCIP position %d, tavikposition %d", name, position, q * 10);
  try {
    _client->SetPositionAtSpeed(q * 10, busSpeed, kMotionPriority);
  } catch (const std::exception&) {
    _logger->Error("Exception while SetPositionAtSpeed");
    return -1;
  }
  _logger->Information("%s: SetPositionAtSpeed(%d,%f, 300)", name, position, busSpeed);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpTilt::SetRelativeVelocity(int speed) const {
  return RelativeVelocity(_client, speed);
}

int VantrelSnmpTilt::GetPosition(int& position) const {
  return CurrentPosition(_client, false, position);
}

int VantrelSnmpTilt::handle_positionTilt(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return HandlePosition<VantrelSnmpTilt>("handle_positionTilt", "tilt", reqinfo, requests);
}

int VantrelSnmpTilt::handle_rangeTiltUpLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeTiltUpLimit", 0, reqinfo, requests);
}

int VantrelSnmpTilt::handle_rangeTiltDownLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeTiltDownLimit", 0, reqinfo, requests);
}

int VantrelSnmpTilt::handle_rangeMinimumTiltStepAngle(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeMinimumTiltStepAngle", 65535, reqinfo, requests);
}

int VantrelSnmpTilt::handle_timeoutTilt(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_timeoutTilt", 0, reqinfo, requests);
}

// ---- presets ----
VantrelSnmpPresets::VantrelSnmpPresets(tavik::msgbus::IMsgBus& bus) {
  _logger->Trace("%s: Enter", "VantrelSnmpPresets");
  _client = tavik::interfaces::IPresetsProvider::CreateClient(&bus);
  try {
    _clientV2 = tavik::interfaces::IPresetsV2Provider::CreateClient(&bus);
  } catch (...) {
    delete _client;
    throw;
  }
  _logger->Trace("%s: Done.", "VantrelSnmpPresets");
}

VantrelSnmpPresets::~VantrelSnmpPresets() {
  delete _client;
  delete _clientV2;
}

int VantrelSnmpPresets::handle_rangeMaximumPreset(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeMaximumPreset", 0, reqinfo, requests);
}

namespace {
int PresetValue(const char* name, int value, netsnmp_request_info* requests) {
  Log()->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &value, sizeof(value));
  Log()->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}
}  // namespace

int VantrelSnmpPresets::handle_presetGotoPosition(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo, (void)reqinfo;
  return PresetValue("handle_presetGotoPosition", g_presetGoto, requests);
}

int VantrelSnmpPresets::handle_presetStorePosition(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo, (void)reqinfo;
  return PresetValue("handle_presetStorePosition", g_presetStore, requests);
}
