// Lens objects: positionZoomLens, positionFocusLens and positionIrisLens
// drive the lens through the bus; the lens feature objects switch auto focus
// and auto iris.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "VantrelSnmp.h"
#include "tavik/interfaces/IFocusProvider.h"
#include "tavik/interfaces/IFocusV2Provider.h"
#include "tavik/interfaces/IIrisProvider.h"
#include "tavik/interfaces/IZoomProvider.h"

namespace {

constexpr int kZoomPriority = 300;
constexpr const char* kFocusModeSetting = "[Imaging/Focus]Mode";
const std::string kAuto = "Auto";
const std::string kManual = "Manual";

tavik::core::Logger* Log() {
  return tavik::core::Logger::GetLogger("VantrelSnmp");
}

const char* Flag(bool on) {
  return on ? "TRUE" : "FALSE";
}

int Scale(uint32_t value, uint32_t inMin, uint32_t inMax, uint32_t outMin, uint32_t outMax) {
  const double result =
      static_cast<double>(outMin) + (static_cast<double>(outMax) - static_cast<double>(outMin)) *
                                        (static_cast<double>(value) - static_cast<double>(inMin)) /
                                        (static_cast<double>(inMax) - static_cast<double>(inMin));
  return std::abs(static_cast<int>(result));
}

// Runs a client call inside the wrappers' frame: trace lines, the success
// message from `log_success`, or "Exception while <name>" and -1.
template <typename Call, typename Success>
int Wrap(const char* name, Call call, Success log_success) {
  Log()->Trace("%s: Enter.", name);
  try {
    call();
  } catch (const std::exception&) {
    Log()->Error("Exception while %s", name);
    return -1;
  }
  log_success();
  Log()->Trace("%s: Done.", name);
  return 0;
}

// The common part of the three position handlers: reserve checks, the
// stored command, GET. `act` runs at commit on the stored bytes.
template <typename Act>
int HandleLensPosition(const char* name, uint8_t* last, netsnmp_agent_request_info* reqinfo,
                       netsnmp_request_info* requests, Act act) {
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      VantrelSnmpCheckOctets(name, reqinfo, requests, 4);
      return SNMP_ERR_NOERROR;
    case MODE_SET_COMMIT: {
      memcpy(last, requests->requestvb->val.string, 4);
      bool echo = true;
      const int status = act(VantrelSnmpPosition::From(last), echo);
      if (echo)
        snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, last, 4);
      return status;
    }
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, last, 4);
      return SNMP_ERR_NOERROR;
    default:
      return SNMP_ERR_NOERROR;
  }
}

}  // namespace

// ---- zoom ----
VantrelSnmpZoom::VantrelSnmpZoom(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpZoom");
  _client = tavik::interfaces::IZoomProvider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpZoom");
}

VantrelSnmpZoom::~VantrelSnmpZoom() {
  delete _client;
  _client = nullptr;
}

int VantrelSnmpZoom::ScaleValues(uint32_t value, uint32_t inMin, uint32_t inMax, uint32_t outMin,
                                 uint32_t outMax) {
  return Scale(value, inMin, inMax, outMin, outMax);
}

int VantrelSnmpZoom::SetMagnificationThousandthsX(unsigned int value) const {
  return Wrap(
      "SetMagnificationThousandthsX",
      [&] { _client->SetMagnificationThousandthsX(value, kZoomPriority); },
      [&] {
        Log()->Information("%s: SetMagnificationThousandthsX(%d,300)",
                           "SetMagnificationThousandthsX", value);
      });
}

int VantrelSnmpZoom::SetMaxMagnificationThousandthsX(unsigned int value) const {
  return Wrap(
      "SetMaxMagnificationThousandthsX", [&] { _client->SetMaxMagnificationThousandthsX(value); },
      [&] {
        Log()->Information("%s: SetMaxMagnificationThousandthsX(%d)",
                           "SetMaxMagnificationThousandthsX", value);
      });
}

namespace {
template <typename Client, typename Getter>
int GetUnsigned(const char* name, Client* client, Getter getter, unsigned int& value) {
  unsigned int got = 0;
  const int rc = Wrap(
      name, [&] { got = (client->*getter)(); },
      [&] { Log()->Information("%s: %s(%d)", name, name, got); });
  if (rc == 0)
    value = got;
  return rc;
}
}  // namespace

int VantrelSnmpZoom::GetMagnificationThousandthsX(unsigned int& value) const {
  return GetUnsigned("GetMagnificationThousandthsX", _client,
                     &tavik::interfaces::IZoomProvider::GetMagnificationThousandthsX, value);
}

int VantrelSnmpZoom::GetMaxMagnificationThousandthsX(unsigned int& value) const {
  return GetUnsigned("GetMaxMagnificationThousandthsX", _client,
                     &tavik::interfaces::IZoomProvider::GetMaxMagnificationThousandthsX, value);
}

int VantrelSnmpZoom::GetMaxDigitalMagnificationThousandthsX(unsigned int& value) const {
  return GetUnsigned("GetMaxDigitalMagnificationThousandthsX", _client,
                     &tavik::interfaces::IZoomProvider::GetMaxDigitalMagnificationThousandthsX,
                     value);
}

int VantrelSnmpZoom::GetMaxOpticalMagnificationThousandthsX(unsigned int& value) const {
  return GetUnsigned("GetMaxOpticalMagnificationThousandthsX", _client,
                     &tavik::interfaces::IZoomProvider::GetMaxOpticalMagnificationThousandthsX,
                     value);
}

int VantrelSnmpZoom::ZoomRelative(int direction) const {
  return Wrap(
      "ZoomRelative", [&] { _client->ZoomRelative(direction, kZoomPriority); },
      [&] { Log()->Information("%s: ZoomRelative(%d,300)", "ZoomRelative", direction); });
}

int VantrelSnmpZoom::handle_rangeZoomLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeZoomLimit", 0, reqinfo, requests);
}

int VantrelSnmpZoom::handle_timeoutZoom(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_timeoutZoom", 0, reqinfo, requests);
}

int VantrelSnmpZoom::handle_positionZoomLens(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_positionZoomLens";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpZoom* self = GetInstance();
  const int status = HandleLensPosition(
      name, self->_lastZoom, reqinfo, requests, [&](const VantrelSnmpPosition& c, bool& echo) {
        switch (c.mode) {
          case 0:
            log->Information("%s: stop zoom (%d)", name, c.mode);
            if (c.speed != 0) {
              log->Error("%s: stop zoom speed not zero(%d)", name, c.speed);
              return SNMP_ERR_GENERR;
            }
            self->ZoomRelative(0);
            return SNMP_ERR_NOERROR;
          case 1:
          case 2: {
            log->Information(c.mode == 1 ? "%s: delta zoom (%d)" : "%s: absolute zoom (%d)", name,
                             c.mode);
            unsigned int max = 0;
            unsigned int cur = 0;
            // Without both readings, or with a lens that cannot magnify, the
            // mapping has no range: nothing moves.
            if (self->GetMaxMagnificationThousandthsX(max) != 0 ||
                (c.mode == 1 && self->GetMagnificationThousandthsX(cur) != 0)) {
              log->Error("%s: cannot read the magnification", name);
              return SNMP_ERR_GENERR;
            }
            if (max <= 1000) {
              log->Error("%s: maximum magnification %u leaves no zoom range", name, max);
              return SNMP_ERR_GENERR;
            }
            if (c.mode == 2) {
              const int magnification = ScaleValues(c.word, 0, 65535, 1000, max);
              log->Information("%s: NTCIP zoom=%d,%f percent, zoom thousandsths=%d,max=%d", name,
                               c.word, c.word / 65535.0, magnification, max);
              self->SetMagnificationThousandthsX(static_cast<unsigned int>(magnification));
              return SNMP_ERR_NOERROR;
            }
            int amount = static_cast<int16_t>(c.speed < 0 ? -c.word : c.word);
            const int current = ScaleValues(cur, 1000, max, 0, 65535);
            int requested = current + amount;
            if (requested < 0)
              requested = 0;
            if (requested > 65535)
              requested = 65535;
            const int magnification =
                ScaleValues(static_cast<uint32_t>(requested), 0, 65535, 1000, max);
            log->Information(
                "%s: NTCIP zoom cur=%d,req=%d,delta=%f percent, tavik cur=%d,req=%d,max=%d", name,
                requested, c.word, c.word / 65535.0, cur, magnification, max);
            self->SetMagnificationThousandthsX(static_cast<unsigned int>(magnification));
            return SNMP_ERR_NOERROR;
          }
          case 3:
            if (c.speed == -128) {
              log->Information("%s: NTCIP speed %d outside range of -127 to +127", name, c.speed);
              echo = false;
              return SNMP_ERR_GENERR;
            }
            self->ZoomRelative(c.speed < 0 ? -1 : 1);
            log->Information("%s: continuous zoom=%d, direction=%s", name, c.mode,
                             c.speed < 0 ? "ZoomOut" : "ZoomIn");
            return SNMP_ERR_NOERROR;
          default:
            log->Error("%s: unknown zoom mode (%d)", name, c.mode);
            return SNMP_ERR_GENERR;
        }
      });
  log->Trace("%s: Done.", name);
  return status;
}

// ---- iris ----
VantrelSnmpIris::VantrelSnmpIris(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpIris");
  _client = tavik::interfaces::IIrisProvider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpIris");
}

VantrelSnmpIris::~VantrelSnmpIris() {
  delete _client;
  _client = nullptr;
}

uint32_t VantrelSnmpIris::GetLastIris() const {
  uint32_t value;
  memcpy(&value, _lastIris, 4);
  return value;
}

void VantrelSnmpIris::SetLastIris(uint32_t value) {
  memcpy(_lastIris, &value, 4);
}

int VantrelSnmpIris::MoveIris(int direction) const {
  return Wrap(
      "MoveIris", [&] { _client->MoveIris(direction); },
      [&] { Log()->Information("%s: moveIris=%d", "MoveIris", direction); });
}

int VantrelSnmpIris::handle_rangeIrisLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  return VantrelSnmpFixedInteger("handle_rangeIrisLimit", 0, reqinfo, requests);
}

int VantrelSnmpIris::handle_timeoutIris(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: timeoutIris=%d", "handle_timeoutIris", 0);
  return VantrelSnmpFixedInteger("handle_timeoutIris", 0, reqinfo, requests);
}

int VantrelSnmpIris::handle_positionIrisLens(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_positionIrisLens";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpIris* self = GetInstance();
  const netsnmp_variable_list* vb = requests->requestvb;
  // Only a written value of the right form is shown.
  if (vb->type == ASN_OCTET_STR && vb->val.string != nullptr && vb->val_len >= 4) {
    const uint8_t* w = vb->val.string;
    const VantrelSnmpPosition written = VantrelSnmpPosition::From(w);
    uint16_t memoryOrder;
    memcpy(&memoryOrder, w + 2, 2);
    log->Information("%s: iris=%02x %02x %04x,last=%02x %02x %04x", name, written.mode, w[1],
                     written.word, self->_lastIris[0], self->_lastIris[1],
                     static_cast<unsigned>(self->GetLastIris() >> 16));
    log->Information("%s: iris=%02x %02x %04x", name, w[0], w[1], memoryOrder);
  }
  const int status = HandleLensPosition(
      name, self->_lastIris, reqinfo, requests, [&](const VantrelSnmpPosition& c, bool& echo) {
        switch (c.mode) {
          case 0:
            log->Information("%s: stop iris (%d)", name, c.mode);
            if (c.speed != 0) {
              log->Error("%s: stop iris speed not zero(%d)", name, c.speed);
              return SNMP_ERR_GENERR;
            }
            self->MoveIris(0);
            return SNMP_ERR_NOERROR;
          case 1:
            log->Error("%s: delta iris (%d), NOT IMPLEMENTED", name, c.mode);
            return SNMP_ERR_NOERROR;
          case 2:
            log->Error("%s: absolute iris (%d), NOT IMPLEMENTED", name, c.mode);
            return SNMP_ERR_NOERROR;
          case 3:
            if (c.speed == -128) {
              log->Information("%s: NTCIP speed %d outside range of -127 to +127", name, c.speed);
              echo = false;
              return SNMP_ERR_GENERR;
            }
            // The opposite sense of zoom: a negative speed opens.
            self->MoveIris(c.speed < 0 ? 1 : -1);
            log->Information("%s: continuous iris=%d, speed=%d", name, c.mode, c.speed);
            return SNMP_ERR_NOERROR;
          default:
            log->Error("%s: unknown iris mode (%d)", name, c.mode);
            return SNMP_ERR_GENERR;
        }
      });
  log->Trace("%s: Done.", name);
  return status;
}

// ---- focus ----
VantrelSnmpFocus::VantrelSnmpFocus(tavik::msgbus::IMsgBus& bus)
    : _settings(tavik::settings::TavikSettingsClient::kSingleThreaded) {
  _logger->Trace("%s: Enter", "VantrelSnmpFocus");
  try {
    _client = tavik::interfaces::IFocusProvider::CreateClient(&bus);
    _clientV2 = tavik::interfaces::IFocusV2Provider::CreateClient(&bus);
    _irisClient = tavik::interfaces::IIrisProvider::CreateClient(&bus);
  } catch (...) {
    delete _client;
    delete _clientV2;
    throw;
  }
  _logger->Trace("%s: Done.", "VantrelSnmpFocus");
}

VantrelSnmpFocus::~VantrelSnmpFocus() {
  delete _client;
  _client = nullptr;
  delete _clientV2;
  _clientV2 = nullptr;
  delete _irisClient;
  _irisClient = nullptr;
}

int VantrelSnmpFocus::ScaleValues(uint32_t value, uint32_t inMin, uint32_t inMax, uint32_t outMin,
                                  uint32_t outMax) {
  return Scale(value, inMin, inMax, outMin, outMax);
}

int VantrelSnmpFocus::SetAutoFocusEnabled(bool on) {
  return Wrap(
      "SetAutoFocusEnabled",
      [&] {
        _client->SetAutoFocusEnabled(on);
        _settings.SetValue(kFocusModeSetting, on ? kAuto : kManual);
      },
      [&] { Log()->Information("%s: SetAutoFocusEnabled(%s)", "SetAutoFocusEnabled", Flag(on)); });
}

int VantrelSnmpFocus::GetAutoFocusEnabled(bool& on) const {
  const char* name = "GetAutoFocusEnabled";
  Log()->Trace("%s: Enter.", name);
  std::string value;
  try {
    value = _settings.GetValue(kFocusModeSetting);
  } catch (const std::exception&) {
    Log()->Error("Exception while _settings.GetValue");
    return -1;
  }
  // A missing setting reads as empty and counts as enabled.
  on = value != kManual;
  Log()->Information("%s: _settings.GetValue([Imaging/Focus/AutoFocus]Mode) = %s,%d", name,
                     value.c_str(), on ? 1 : 0);
  Log()->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpFocus::SetAutoIrisEnabled(bool on) const {
  return Wrap(
      "SetAutoIrisEnabled", [&] { _irisClient->SetAutoIrisEnabled(on); },
      [&] { Log()->Information("%s: SetAutoIrisEnabled(%s)", "SetAutoIrisEnabled", Flag(on)); });
}

int VantrelSnmpFocus::GetAutoIrisEnabled(bool& on) const {
  bool got = false;
  const int rc = Wrap(
      "GetAutoIrisEnabled", [&] { got = _irisClient->GetAutoIrisEnabled(); },
      [&] { Log()->Information("%s: GetAutoIrisEnabled()=%s", "GetAutoIrisEnabled", Flag(got)); });
  if (rc == 0)
    on = got;
  return rc;
}

int VantrelSnmpFocus::MoveFocus(int direction) const {
  return Wrap(
      "MoveFocus", [&] { _client->MoveFocus(direction); },
      [&] { Log()->Information("%s: -1Near,0,+1Far MoveFocus(%d)", "MoveFocus", direction); });
}

int VantrelSnmpFocus::AutoFocus(bool on) const {
  return Wrap(
      "AutoFocus", [&] { _clientV2->AutoFocus(on); },
      [&] { Log()->Information("%s: AutoFocus(%s)", "AutoFocus", Flag(on)); });
}

namespace {
template <typename Getter>
int GetDouble(const char* name, tavik::interfaces::IFocusV2Provider* client, Getter getter,
              double& value) {
  double got = 0;
  const int rc = Wrap(
      name, [&] { got = (client->*getter)(); },
      [&] { Log()->Information("%s: %s()=%f", name, name, got); });
  if (rc == 0)
    value = got;
  return rc;
}
}  // namespace

int VantrelSnmpFocus::GetMinPosition(double& value) const {
  return GetDouble("GetMinPosition", _clientV2,
                   &tavik::interfaces::IFocusV2Provider::GetMinPosition, value);
}

int VantrelSnmpFocus::GetMaxPosition(double& value) const {
  return GetDouble("GetMaxPosition", _clientV2,
                   &tavik::interfaces::IFocusV2Provider::GetMaxPosition, value);
}

int VantrelSnmpFocus::GetMinTranslation(double& value) const {
  return GetDouble("GetMinTranslation", _clientV2,
                   &tavik::interfaces::IFocusV2Provider::GetMinTranslation, value);
}

int VantrelSnmpFocus::GetMaxTranslation(double& value) const {
  return GetDouble("GetMaxTranslation", _clientV2,
                   &tavik::interfaces::IFocusV2Provider::GetMaxTranslation, value);
}

int VantrelSnmpFocus::GetPosition(double& value) const {
  return GetDouble("GetPosition", _clientV2, &tavik::interfaces::IFocusV2Provider::GetPosition,
                   value);
}

int VantrelSnmpFocus::SetPosition(double percent) const {
  return Wrap(
      "SetPosition", [&] { _clientV2->SetPosition(percent); },
      [&] { Log()->Information("%s: SetPosition(%f)", "SetPosition", percent); });
}

int VantrelSnmpFocus::RelativeFocus(double amount) const {
  return Wrap(
      "RelativeFocus", [&] { _clientV2->RelativeFocus(amount); },
      [&] { Log()->Information("%s: RelativeFocus(%f)", "RelativeFocus", amount); });
}

int VantrelSnmpFocus::handle_rangeFocusLimit(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: focusLimit=%d...", "handle_rangeFocusLimit", 0);
  return VantrelSnmpFixedInteger("handle_rangeFocusLimit", 0, reqinfo, requests);
}

int VantrelSnmpFocus::handle_timeoutFocus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  Log()->Information("%s: timeoutFocus=%d...", "handle_timeoutFocus", 0);
  return VantrelSnmpFixedInteger("handle_timeoutFocus", 0, reqinfo, requests);
}

int VantrelSnmpFocus::handle_positionFocusLens(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_positionFocusLens";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpFocus* self = GetInstance();
  double current = 0.0;
  if (self->GetPosition(current) == 0)
    log->Information("%s: current focus position %0.2f", name, current);
  const int status = HandleLensPosition(
      name, self->_lastFocus, reqinfo, requests, [&](const VantrelSnmpPosition& c, bool&) {
        switch (c.mode) {
          case 0:
            log->Information("%s: stop focus (%d)", name, c.mode);
            if (c.speed != 0) {
              log->Error("%s: stop focus speed not zero(%d)", name, c.speed);
              return SNMP_ERR_GENERR;
            }
            self->SetPosition(current);
            return SNMP_ERR_NOERROR;
          case 1: {
            log->Information("%s: delta focus (%d)", name, c.mode);
            const double step = c.word * 100.0 / 65535.0;
            double position = c.speed >= 0 ? current + step : current - step;
            if (position > 100.0)
              position = 100.0;
            if (position < 0.0)
              position = 0.0;
            log->Information("%s: Delta focus newFocusPosition -> %f", name, position);
            self->SetPosition(position);
            return SNMP_ERR_NOERROR;
          }
          case 2: {
            const double position = c.word * 100.0 / 65535.0;
            log->Information("%s: Absolute focus newFocusPosition -> %f", name, position);
            self->SetPosition(position);
            return SNMP_ERR_NOERROR;
          }
          case 3: {
            int status = SNMP_ERR_NOERROR;
            if (c.speed == -128) {
              log->Information("%s: NTCIP speed %d outside range of -127 to +127", name, c.speed);
              status = SNMP_ERR_GENERR;
            } else {
              self->SetPosition(c.speed < 0 ? 100.0 : 0.0);
            }
            log->Information("%s: continuous focus=%d, speed=%d", name, c.mode, c.speed);
            return status;
          }
          default:
            log->Error("%s: unknown focus mode (%d)", name, c.mode);
            return SNMP_ERR_GENERR;
        }
      });
  log->Trace("%s: Done.", name);
  return status;
}

int VantrelSnmpFocus::handle_systemLensFeatureControl(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemLensFeatureControl";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpFocus* self = GetInstance();
  log->Information("%s: last=%02x %02x", name, self->_featureControl[0], self->_featureControl[1]);
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      VantrelSnmpCheckOctets(name, reqinfo, requests, 2);
      break;
    case MODE_SET_COMMIT: {
      memcpy(self->_featureControl, requests->requestvb->val.string, 2);
      const bool on = (self->_featureControl[1] & 0x80) != 0;
      if (self->_featureControl[0] & 0x40) {
        self->SetAutoFocusEnabled(on);
        if (on)
          self->AutoFocus(true);
      }
      if (self->_featureControl[0] & 0x80)
        self->SetAutoIrisEnabled(on);
      break;
    }
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, self->_featureControl, 2);
      break;
    default:
      break;
  }
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpFocus::handle_systemLensFeatureStatus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemLensFeatureStatus";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  VantrelSnmpFocus* self = GetInstance();
  uint8_t status = 0;
  bool autoFocus = false;
  bool autoIris = false;
  if (self->GetAutoFocusEnabled(autoFocus) == 0 && autoFocus)
    status |= 0x40;
  if (self->GetAutoIrisEnabled(autoIris) == 0 && autoIris)
    status |= 0x80;
  log->Information("%s: autoIris=%s,autoFocus=%s", name, Flag(autoIris), Flag(autoFocus));
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &status, 1);
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpFocus::handle_systemLensEquipped(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_systemLensEquipped";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpFocus* self = GetInstance();
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      VantrelSnmpCheckOctets(name, reqinfo, requests, 1);
      break;
    case MODE_SET_COMMIT: {
      const uint8_t value = requests->requestvb->val.string[0];
      if ((value & ~0x40) != 0) {
        status = SNMP_ERR_GENERR;
        break;
      }
      self->_equipped = value;
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &self->_equipped, 1);
      break;
    }
    case MODE_GET:
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &self->_equipped, 1);
      break;
    default:
      break;
  }
  log->Trace("%s: Done.", name);
  return status;
}
