#include "vcp2/peripheral/usbAlarmDriver.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tavik/platform/DeviceLayer.h"
#include "tavik/platform/vuar.h"
#include "vcp2/message/vcp2_log.h"

using tavik::platform::DeviceClose;
using tavik::platform::DeviceIoctl;
using tavik::platform::DeviceOpen;

const char* const usbAlarmDriver::_device = "/dev/vantrel_vuar";

namespace {
const char kConstructor[] = "usbAlarmDriver::usbAlarmDriver(void*)";
}

usbAlarmDriver::usbAlarmDriver(void* logCookie)
    : _logCookie(logCookie),
      _fd(-1),
      _watch(nullptr),
      _stale(false),
      _callback(nullptr),
      _context(nullptr) {
  _fd = DeviceOpen(_device, O_RDWR);
  if (_fd < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open %s errno %d", kConstructor,
             _device, errno);
    return;
  }
  try {
    _watch = new vmark::lib::fdWatch(_fd, false, &usbAlarmDriver::watchCallback, this);
  } catch (const std::exception& e) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: new fdWatch failed %s", kConstructor,
             e.what());
    _watch = nullptr;
    return;
  }
  uint32_t type = VUAR_ALARM;
  int ret = DeviceIoctl(_fd, VUAR_REGISTER_EVENT, &type);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: VUAR_REGISTER_EVENT VUAR_ALARM failed ret %d errno %d", kConstructor, ret, errno);
  }
  type = VUAR_CONFIGURATION;
  ret = DeviceIoctl(_fd, VUAR_REGISTER_EVENT, &type);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: VUAR_REGISTER_EVENT VUAR_CONFIGURATION failed ret %d errno %d", kConstructor, ret,
             errno);
  }
}

usbAlarmDriver::~usbAlarmDriver() {
  if (_fd >= 0) {
    if (_watch != nullptr) {
      _watch->stop();
      delete _watch;
      _watch = nullptr;
    }
    uint32_t type = VUAR_ALARM;
    DeviceIoctl(_fd, VUAR_UNREGISTER_EVENT, &type);
    type = VUAR_CONFIGURATION;
    DeviceIoctl(_fd, VUAR_UNREGISTER_EVENT, &type);
    DeviceClose(_fd);
    _fd = -1;
  }
}

bool usbAlarmDriver::registerCallback(void (*callback)(unsigned, bool, void*), void* context) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_callback != nullptr) {
    return false;
  }
  _callback = callback;
  _context = context;
  return true;
}

bool usbAlarmDriver::unregisterCallback(void (*callback)(unsigned, bool, void*), void* context) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_callback != callback || _context != context) {
    return false;
  }
  _callback = nullptr;
  _context = nullptr;
  return true;
}

bool usbAlarmDriver::getAlarmCount(unsigned& count) {
  if (_stale) {
    return false;
  }
  uint32_t value = 0;
  const int ret = DeviceIoctl(_fd, VUAR_GET_ALARM_COUNT, &value);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s ioctl VUAR_GET_ALARM_COUNT failed ret %d errno %d",
             "bool usbAlarmDriver::getAlarmCount(unsigned int&)", ret, errno);
    return false;
  }
  count = value;
  return true;
}

bool usbAlarmDriver::getAlarmInfo(unsigned index, std::string& name, unsigned& value) {
  if (_stale) {
    return false;
  }
  vuar_info info{};
  info.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_ALARM_INFO, &info);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_ALARM_INFO failed ret %d errno %d",
             "bool usbAlarmDriver::getAlarmInfo(unsigned int, std::string&, unsigned int&)", ret,
             errno);
    return false;
  }
  info.name[sizeof info.name - 1] = '\0';
  name = info.name;
  value = info.value;
  return true;
}

bool usbAlarmDriver::getAlarmParams(unsigned index, bool& flag0, bool& flag1, bool& flag2,
                                    unsigned& value) {
  if (_stale) {
    return false;
  }
  vuar_alarm_params params{};
  params.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_ALARM_PARAMS, &params);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_ALARM_PARAMS failed ret %d errno %d",
             "bool usbAlarmDriver::getAlarmParams(unsigned int, bool&, bool&, bool&, unsigned "
             "int&)",
             ret, errno);
    return false;
  }
  flag0 = (params.flags & 1u) != 0;
  flag1 = (params.flags & 2u) != 0;
  flag2 = (params.flags & 4u) != 0;
  value = params.value;
  return true;
}

bool usbAlarmDriver::setAlarmParams(unsigned index, bool flag0, bool flag1, bool flag2,
                                    unsigned value) {
  if (_stale) {
    return false;
  }
  vuar_alarm_params params{};
  params.index = index;
  params.flags = (flag0 ? 1u : 0u) | (flag1 ? 2u : 0u) | (flag2 ? 4u : 0u);
  params.value = value;
  const int ret = DeviceIoctl(_fd, VUAR_SET_ALARM_PARAMS, &params);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_SET_ALARM_PARAMS failed ret %d errno %d",
             "bool usbAlarmDriver::setAlarmParams(unsigned int, bool, bool, bool, unsigned int)",
             ret, errno);
    return false;
  }
  return true;
}

bool usbAlarmDriver::getAlarmState(unsigned index, bool& active) {
  if (_stale) {
    return false;
  }
  vuar_state state{};
  state.index = index;
  const int ret = DeviceIoctl(_fd, VUAR_GET_ALARM_STATE, &state);
  if (ret < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
             "%s: ERROR ioctl VUAR_GET_ALARM_STATE failed ret %d errno %d",
             "bool usbAlarmDriver::getAlarmState(unsigned int, bool&)", ret, errno);
    return false;
  }
  active = state.state != 0;
  return true;
}

void usbAlarmDriver::watchCallback(void* context) {
  if (context != nullptr) {
    static_cast<usbAlarmDriver*>(context)->watchCallback();
  }
}

void usbAlarmDriver::watchCallback() {
  static const char kSelf[] = "void usbAlarmDriver::watchCallback()";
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
  } else if (event.type == VUAR_ALARM) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_stale && _callback != nullptr) {
      _callback(event.index, event.state != 0, _context);
    }
  } else {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown event %d", kSelf,
             static_cast<int>(event.type));
  }
}
