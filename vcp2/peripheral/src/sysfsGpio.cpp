#include "vcp2/peripheral/sysfsGpio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavik/platform/DeviceLayer.h"
#include "vcp2/message/vcp2_log.h"

const std::string sysfsGpio::_sysfsPath = "/sys/class/gpio/";
const std::string sysfsGpio::_sysfsDirection = "direction";
const std::string sysfsGpio::_sysfsEdge = "edge";
const std::string sysfsGpio::_sysfsEdgeRising = "rising";
const std::string sysfsGpio::_sysfsEdgeFalling = "falling";
const std::string sysfsGpio::_sysfsEdgeBoth = "both";
const std::string sysfsGpio::_sysfsExport = "export";
const std::string sysfsGpio::_sysfsUnexport = "unexport";
const std::string sysfsGpio::_sysfsValue = "value";
const std::string sysfsGpio::_sysfsEdges[3] = {"rising", "falling", "both"};

sysfsGpio::sysfsGpio(void* logCookie, unsigned gpio, bool output, bool value)
    : _logCookie(logCookie),
      _gpio(gpio),
      _edge(sysfsGpioInterruptEdgeRising),
      _interrupt(false),
      _directionInput(false),
      _valueFd(-1),
      _watch(nullptr),
      _base(_sysfsPath),
      _callback(nullptr),
      _context(nullptr),
      _fifoKeeper(-1) {
  setup();
  if (output) {
    _line.setValue(_sysfsDirection, "out");
    _line.setValue(_sysfsValue, value ? "1" : "0");
  } else {
    _line.setValue(_sysfsDirection, "in");
    _directionInput = true;
  }
}

sysfsGpio::sysfsGpio(void* logCookie, unsigned gpio, sysfsGpioInterruptEdge edge,
                     void (*callback)(unsigned, bool, void*), void* context)
    : _logCookie(logCookie),
      _gpio(gpio),
      _edge(edge),
      _interrupt(true),
      _directionInput(false),
      _valueFd(-1),
      _watch(nullptr),
      _base(_sysfsPath),
      _callback(callback),
      _context(context),
      _fifoKeeper(-1) {
  setup();
  if (static_cast<unsigned>(edge) > 2) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: unknown edge %d", "sysfsGpio",
             static_cast<int>(edge));
  } else {
    _line.setValue(_sysfsEdge, _sysfsEdges[edge]);
  }
  _line.setValue(_sysfsDirection, "in");
  _directionInput = true;

  const std::string path = _line.path() + _sysfsValue;
  _valueFd = tavik::platform::DeviceOpen(path, O_RDONLY | O_NONBLOCK);
  if (_valueFd < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: couldn't open %s", "sysfsGpio", path.c_str());
    return;
  }
  struct stat status {};
  bool priority = true;
  if (::fstat(_valueFd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    // A simulated line: the FIFO carries edges as input.
    _fifoKeeper =
        ::open(tavik::platform::DevicePath(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    priority = false;
  }
  try {
    _watch = new vmark::lib::fdWatch(_valueFd, priority, &sysfsGpio::watchCallback, this);
  } catch (const std::exception& e) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: new fdWatch failed %s", "sysfsGpio", e.what());
    _watch = nullptr;
  }
}

sysfsGpio::~sysfsGpio() {
  _base.setValue(_sysfsUnexport, _gpio);
  delete _watch;
  _watch = nullptr;
  // Closed only now that no callback can read it any more.
  if (_valueFd >= 0) {
    tavik::platform::DeviceClose(_valueFd);
  }
  if (_fifoKeeper >= 0) {
    ::close(_fifoKeeper);
  }
}

void sysfsGpio::setup() {
  _line = vmark::lib::sysfsDir(_sysfsPath + "gpio" + std::to_string(_gpio) + "/");
  _base.setValue(_sysfsExport, _gpio);
}

bool sysfsGpio::getValue() {
  unsigned value = 0;
  if (!_line.getValue(_sysfsValue, value)) {
    return false;
  }
  return value != 0;
}

void sysfsGpio::setValue(bool value) {
  if (_interrupt) {
    return;
  }
  if (_directionInput) {
    _line.setValue(_sysfsDirection, "out");
    _directionInput = false;
  }
  _line.setValue(_sysfsValue, value ? "1" : "0");
}

void sysfsGpio::setDirectionInput() {
  if (!_directionInput) {
    _line.setValue(_sysfsDirection, "in");
    _directionInput = true;
  }
}

void sysfsGpio::watchCallback(void* context) {
  if (context != nullptr) {
    static_cast<sysfsGpio*>(context)->watchCallback();
  }
}

void sysfsGpio::watchCallback() {
  if (_fifoKeeper < 0) {
    if (_callback == nullptr) {
      return;
    }
    ::lseek(_valueFd, 0, SEEK_SET);
  }
  // A simulated line reads its edge byte even without a callback: left
  // unread, it would keep the level-triggered watch busy.
  char byte = 0;
  const ssize_t got = ::read(_valueFd, &byte, 1);
  if (got != 1) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: read failed errno %d", "watchCallback", errno);
    return;
  }
  if (_callback != nullptr) {
    _callback(_gpio, byte == '1', _context);
  }
}
