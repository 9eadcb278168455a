#include "vcp2/peripheral/usbRelayDriver.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "tavik/platform/DeviceLayer.h"
#include "tavik/platform/vuar.h"
#include "vcp2/message/vcp2_log.h"

using tavik::platform::DeviceClose;
using tavik::platform::DeviceIoctl;
using tavik::platform::DeviceOpen;

const char* const usbRelayDriver::_device = "/dev/vantrel_vuar";

namespace {
const char kConstructor[] = "usbRelayDriver::usbRelayDriver(void*)";
}

usbRelayDriver::usbRelayDriver(void* logCookie)
    : _logCookie(logCookie), _fd(-1), _watch(nullptr), _stale(false) {
  _fd = DeviceOpen(_device, O_RDWR);
  if (_fd < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open %s errno %d", kConstructor,
             _device, errno);
    return;
  }
  try {
    _watch = new vmark::lib::fdWatch(_fd, false, &usbRelayDriver::watchCallback, this);
  } catch (const std::exception& e) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: new fdWatch failed %s", kConstructor,
             e.what());
    _watch = nullptr;
    return;
  }
  uint32_t type = VUAR_CONFIGURATION;
  const int ret = DeviceIoctl(_fd, VUAR_REGISTER_EVENT, &type);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: VUAR_REGISTER_EVENT VUAR_CONFIGURATION failed ret %d errno %d", kConstructor, ret,
             errno);
  }
}

usbRelayDriver::~usbRelayDriver() {
  if (_fd >= 0) {
    if (_watch != nullptr) {
      _watch->stop();
      delete _watch;
      _watch = nullptr;
    }
    uint32_t type = VUAR_CONFIGURATION;
    DeviceIoctl(_fd, VUAR_UNREGISTER_EVENT, &type);
    DeviceClose(_fd);
    _fd = -1;
  }
}

bool usbRelayDriver::getRelayCount(unsigned& count) {
  if (_stale) {
    return false;
  }
  uint32_t value = 0;
  const int ret = DeviceIoctl(_fd, VUAR_GET_RELAY_COUNT, &value);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s ioctl VUAR_GET_RELAY_COUNT failed ret %d errno %d",
             "bool usbRelayDriver::getRelayCount(unsigned int&)", ret, errno);
    return false;
  }
  count = value;
  return true;
}

bool usbRelayDriver::getRelayInfo(unsigned index, std::string& name, unsigned& value) {
  if (_stale) {
    return false;
  }
  vuar_info info{};
  info.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_RELAY_INFO, &info);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_RELAY_INFO failed ret %d errno %d",
             "bool usbRelayDriver::getRelayInfo(unsigned int, std::string&, unsigned int&)", ret,
             errno);
    return false;
  }
  info.name[sizeof info.name - 1] = '\0';
  name = info.name;
  value = info.value;
  return true;
}

bool usbRelayDriver::getRelayParams(unsigned index, unsigned& p1, unsigned& p2, unsigned& p3) {
  if (_stale) {
    return false;
  }
  vuar_relay_params params{};
  params.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_RELAY_PARAMS, &params);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_RELAY_PARAMS failed ret %d errno %d",
             "bool usbRelayDriver::getRelayParams(unsigned int, unsigned int&, unsigned int&, "
             "unsigned int&)",
             ret, errno);
    return false;
  }
  p1 = params.param1;
  p2 = params.param2;
  p3 = params.param3;
  return true;
}

bool usbRelayDriver::setRelayParams(unsigned index, unsigned p1, unsigned p2, unsigned p3) {
  if (_stale) {
    return false;
  }
  vuar_relay_params params{index, p1, p2, p3};
  const int ret = DeviceIoctl(_fd, VUAR_SET_RELAY_PARAMS, &params);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_SET_RELAY_PARAMS failed ret %d errno %d",
             "bool usbRelayDriver::setRelayParams(unsigned int, unsigned int, unsigned int, "
             "unsigned int)",
             ret, errno);
    return false;
  }
  return true;
}

bool usbRelayDriver::getRelayState(unsigned index, bool& on) {
  if (_stale) {
    return false;
  }
  vuar_state state{};
  state.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_RELAY_STATE, &state);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_RELAY_STATE failed ret %d errno %d",
             "bool usbRelayDriver::getRelayState(unsigned int, bool&)", ret, errno);
    return false;
  }
  on = state.state != 0;
  return true;
}

bool usbRelayDriver::setRelayState(unsigned index, bool on) {
  if (_stale) {
    return false;
  }
  vuar_state state{index, on ? 1u : 0u};
  const int ret = DeviceIoctl(_fd, VUAR_SET_RELAY_STATE, &state);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_SET_RELAY_STATE failed ret %d errno %d",
             "bool usbRelayDriver::setRelayState(unsigned int, bool)", ret, errno);
    return false;
  }
  return true;
}

bool usbRelayDriver::trigger(unsigned index) {
  if (_stale) {
    return false;
  }
  uint32_t value = index;
  const int ret = DeviceIoctl(_fd, VUAR_TRIGGER_RELAY, &value);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_TRIGGER_RELAY failed ret %d errno %d",
             "bool usbRelayDriver::trigger(unsigned int)", ret, errno);
    return false;
  }
  return true;
}

void usbRelayDriver::watchCallback(void* context) {
  if (context != nullptr) {
    static_cast<usbRelayDriver*>(context)->watchCallback();
  }
}

void usbRelayDriver::watchCallback() {
  static const char kSelf[] = "void usbRelayDriver::watchCallback()";
  vuar_event event{};
  const ssize_t got = ::read(_fd, &event, sizeof event);
  if (got != static_cast<ssize_t>(sizeof event)) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: error reading event, ret %d expected %d errno %d", kSelf, static_cast<int>(got),
             static_cast<int>(sizeof event), errno);
    return;
  }
  if (event.type == VUAR_CONFIGURATION) {
    _stale = true;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: configuration event", kSelf);
  } else if (event.type != VUAR_ALARM) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown event %d", kSelf,
             static_cast<int>(event.type));
  }
}
