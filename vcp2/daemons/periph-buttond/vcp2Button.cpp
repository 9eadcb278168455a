#include "vcp2Button.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tavik/platform/DeviceLayer.h"
#include "vmark/core/Settings.h"

namespace {

const char kInitialize[] = "void vcp2Button::initializeButtonVector()";
const char kConstructor[] =
    "devEventButtonImplementation::devEventButtonImplementation(void*, uint16_t, "
    "vcp2_peripheral_device_id)";

const struct {
  const char* name;
  uint16_t code;
} kKeys[] = {{"KEY_RESERVED", 0}, {"KEY_UP", 103},     {"KEY_LEFT", 105},  {"KEY_RIGHT", 106},
             {"KEY_DOWN", 108},   {"KEY_DELETE", 111}, {"KEY_POWER", 116}, {"KEY_MENU", 139},
             {"KEY_RECORD", 167}, {"KEY_CAMERA", 212}, {"BTN_0", 0x100},   {"KEY_MODE", 373}};

}  // namespace

vcp2ButtonImplementation::vcp2ButtonImplementation(void* logCookie, uint16_t code,
                                                   vcp2_peripheral_device_id deviceId)
    : _logCookie(logCookie), _code(code), _deviceId(deviceId) {}

vcp2ButtonImplementation::~vcp2ButtonImplementation() = default;

void vcp2ButtonImplementation::setCallback(void (*callback)(uint16_t, uint8_t, void*),
                                           void* context) {
  _callback.set(callback, context);
}

void vcp2ButtonImplementation::stopEvents() {
  _callback.clear();
}

devEventButtonImplementation::devEventButtonImplementation(void* logCookie, uint16_t code,
                                                           vcp2_peripheral_device_id deviceId)
    : vcp2ButtonImplementation(logCookie, code, deviceId), _fd(-1), _initialState(0) {
  _fd = tavik::platform::DeviceOpen(kDevice, O_RDONLY);
  if (_fd < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open %s", kConstructor, kDevice);
    return;
  }
  getState(_initialState);
  try {
    _watch = std::make_unique<vmark::lib::fdWatch>(
        _fd, false, static_cast<void (*)(void*)>(&devEventButtonImplementation::watchCallback),
        this);
  } catch (const std::exception& e) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: new fdWatch failed %s", kConstructor,
             e.what());
  }
}

devEventButtonImplementation::~devEventButtonImplementation() {
  stopEvents();
  if (_fd >= 0) {
    tavik::platform::DeviceClose(_fd);
  }
}

void devEventButtonImplementation::stopEvents() {
  _callback.clear();
  _watch.reset();
}

bool devEventButtonImplementation::getState(uint8_t& pressed) {
  uint8_t keys[kKeyBitmapSize] = {};
  if (tavik::platform::DeviceIoctl(_fd, EVIOCGKEY(kKeyBitmapSize), keys) < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: ioctl failed errno %d",
             "virtual bool devEventButtonImplementation::getState(uint8_t&)", errno);
    return false;
  }
  pressed = (keys[_code / 8] >> (_code % 8)) & 1;
  return true;
}

bool devEventButtonImplementation::getInitialState(uint8_t& pressed) {
  pressed = _initialState;
  return true;
}

void devEventButtonImplementation::watchCallback(void* context) {
  if (context != nullptr) {
    static_cast<devEventButtonImplementation*>(context)->watchCallback();
  }
}

void devEventButtonImplementation::watchCallback() {
  struct input_event records[2];
  const ssize_t got = ::read(_fd, records, sizeof records);
  if (got != static_cast<ssize_t>(sizeof records)) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: read failed",
             "void devEventButtonImplementation::watchCallback()");
    return;
  }
  if (records[0].type == EV_KEY && records[0].code == _code) {
    _callback.call(_code, records[0].value != 0 ? 1 : 0);
  }
}

bool fakeButtonImplementation::getState(uint8_t& pressed) {
  pressed = 0;
  return true;
}

bool fakeButtonImplementation::getInitialState(uint8_t& pressed) {
  pressed = 0;
  return true;
}

vcp2Button::vcp2Button(void* logCookie, void* transport, uint16_t address)
    : vcp2ApplicationPeripheral(logCookie, transport, address, 0x0002, vcp2_button_0002_api_version,
                                vcp2_version{0, 2}, 0, 0, 0) {
  initializeButtonVector();
  addCommand(0x20, &vcp2Button::commandGetState);
  addCommand(0x21, &vcp2Button::commandGetInitialState);
}

vcp2Button::~vcp2Button() {
  stopEvents();
}

void vcp2Button::stopEvents() {
  for (auto& button : _buttons) {
    if (button != nullptr) {
      button->stopEvents();
    }
  }
}

uint16_t vcp2Button::translateButtonCode(const char* name) {
  for (const auto& key : kKeys) {
    if (std::strcmp(key.name, name) == 0) {
      return key.code;
    }
  }
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown code %s",
           "uint16_t vcp2Button::translateButtonCode(const char*)", name);
  return 0;
}

void vcp2Button::initializeButtonVector() {
  if (vmark_core_configuration_init("vcp2_button_0002") != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open vcp2_button_0002 configuration",
             kInitialize);
  } else {
    vcp2::daemons::ConfigStrings codes, implementations;
    vcp2::daemons::ConfigInts ids;
    if (!codes.read("button_codes") || !implementations.read("button_implementations") ||
        !ids.read("button_peripheral_device_ids")) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
               "%s: couldn't get button_codes or button_implementations or "
               "button_peripheral_device_ids",
               kInitialize);
    } else if (!codes.present() || !implementations.present() || !ids.present() ||
               codes.count() == 0 || implementations.count() != codes.count() ||
               ids.count() != codes.count()) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't get button_codes configuration",
               kInitialize);
    } else {
      for (int i = 0; i < codes.count(); ++i) {
        const uint16_t code = translateButtonCode(codes[i]);
        const auto id = static_cast<vcp2_peripheral_device_id>(ids[i]);
        std::shared_ptr<vcp2ButtonImplementation> button;
        if (std::strcmp(implementations[i], "devevent") == 0) {
          button = std::make_shared<devEventButtonImplementation>(_logCookie, code, id);
        } else if (std::strcmp(implementations[i], "fake") == 0) {
          button = std::make_shared<fakeButtonImplementation>(_logCookie, code, id);
        }
        _buttons.push_back(button);
      }
    }
    vmark_core_configuration_deinit();
  }
  setDeviceCount(static_cast<uint8_t>(_buttons.size()));
  for (auto& button : _buttons) {
    if (button != nullptr) {
      button->setCallback(&vcp2Button::stateChangeCallback, this);
    }
  }
}

void vcp2Button::stateChangeCallback(uint16_t code, uint8_t pressed, void* context) {
  if (context == nullptr) {
    return;
  }
  auto* button = static_cast<vcp2Button*>(context);
  vcp2_message event;
  vcp2_button_0002_initialize_state_change_event(&event, button->_peripheralAddress,
                                                 code == 0x100 ? 0 : 1, pressed);
  button->messageSend(&event);
}

void vcp2Button::commandGetPeripheralDeviceId(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_common_retrieve_get_peripheral_device_id_command(frame, &index);
  auto* button = vcp2::daemons::DeviceAt(*this, _buttons, frame, index, 0);
  if (button == nullptr) {
    return;
  }
  vcp2_message response;
  vcp2_common_initialize_get_peripheral_device_id_response(frame, &response, button->deviceId());
  messageSend(&response);
}

void vcp2Button::commandGetState(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_button_0002_retrieve_get_state_command(frame, &index);
  auto* button = vcp2::daemons::DeviceAt(*this, _buttons, frame, index, 0);
  if (button == nullptr) {
    return;
  }
  uint8_t pressed = 0;
  if (!button->getState(pressed)) {
    errorCommunicationFailure(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_button_0002_initialize_get_state_response(frame, &response, pressed);
  messageSend(&response);
}

void vcp2Button::commandGetInitialState(vcp2_message* frame) {
  uint8_t index = 0;
  vcp2_button_0002_retrieve_get_initial_state_command(frame, &index);
  auto* button = vcp2::daemons::DeviceAt(*this, _buttons, frame, index, 0);
  if (button == nullptr) {
    return;
  }
  uint8_t pressed = 0;
  if (!button->getInitialState(pressed)) {
    errorCommunicationFailure(frame, 0);
    return;
  }
  vcp2_message response;
  vcp2_button_0002_initialize_get_initial_state_response(frame, &response, pressed);
  messageSend(&response);
}
