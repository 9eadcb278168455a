#include "vcp2Spi.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tavik/platform/DeviceLayer.h"
#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2RouteTable.h"
#include "vmark/core/Settings.h"

namespace {
const char kSignature[] = "vcp2Spi::vcp2Spi(void*, vcp2RouteTable*)";
}

void vcp2Spi::fail(const std::string& message) {
  const std::string text = kSignature + message;
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s", text.c_str());
  throw std::runtime_error(text);
}

vcp2Spi::vcp2Spi(void* logCookie, vcp2RouteTable* routeTable)
    : vcp2DaemonPeripheral(logCookie, routeTable) {
  if (vmark_core_configuration_init("vcp2_daemon") != 0) {
    fail(": couldn't get configuration cookie");
  }
  char* driver = nullptr;
  char* edgeText = nullptr;
  int line = 0;
  int clock = 0;
  const bool read = vmark_core_configuration_get_string_value("spi_driver", &driver) == 0 &&
                    vmark_core_configuration_get_string_value("spi_gpio_edge", &edgeText) == 0 &&
                    vmark_core_configuration_get_int_value("spi_gpio", &line) == 0 &&
                    vmark_core_configuration_get_int_value("spi_clock", &clock) == 0;
  vmark_core_configuration_deinit();
  const std::string path = driver != nullptr ? driver : "";
  const std::string edge = edgeText != nullptr ? edgeText : "";
  std::free(driver);
  std::free(edgeText);
  if (!read) {
    fail(": couldn't get configuration values");
  }
  _fd = tavik::platform::DeviceOpen(path, O_RDWR);
  if (_fd < 0) {
    fail(": couldn't open " + path);
  }
  sysfsGpio::sysfsGpioInterruptEdge value;
  if (edge == "rising") {
    value = sysfsGpio::sysfsGpioInterruptEdgeRising;
  } else if (edge == "falling") {
    value = sysfsGpio::sysfsGpioInterruptEdgeFalling;
  } else if (edge == "both") {
    value = sysfsGpio::sysfsGpioInterruptEdgeBoth;
  } else {
    tavik::platform::DeviceClose(_fd);
    _fd = -1;
    fail(": unknown edge value: " + edge);
  }
  _clockHz = clock;
  if (line != -1) {
    try {
      _gpio = std::make_unique<sysfsGpio>(_logCookie, static_cast<unsigned>(line), value,
                                          &vcp2Spi::interruptCallback, this);
    } catch (const std::exception&) {
      tavik::platform::DeviceClose(_fd);
      _fd = -1;
      fail(": alloc sysfsGpio failed");
    }
  }
}

vcp2Spi::~vcp2Spi() {
  _gpio.reset();
  if (_fd >= 0) {
    tavik::platform::DeviceClose(_fd);
    _fd = -1;
  }
}

void vcp2Spi::command(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  const bool sent = sendCommand(frame);
  ++_cmdSent;
  if (!sent) {
    // The command never reached the microcontroller: say so at once, so that
    // a blocking transaction does not wait for ever.
    _routeTable->answerUndeliverable(frame, VCP2_COMMON_ERROR_COMMUNICATION_FAILURE, 1);
  }
}

bool vcp2Spi::sendCommand(vcp2_message* frame) {
  if (frame == nullptr) {
    return false;
  }
  uint8_t receive[sizeof(vcp2_message)] = {};
  spi_ioc_transfer transfer{};
  transfer.tx_buf = reinterpret_cast<uintptr_t>(frame);
  transfer.rx_buf = reinterpret_cast<uintptr_t>(receive);
  transfer.len = sizeof(vcp2_message);
  transfer.speed_hz = static_cast<uint32_t>(_clockHz);
  transfer.bits_per_word = 8;
  const int ret = tavik::platform::DeviceIoctl(_fd, SPI_IOC_MESSAGE(1), &transfer);
  if (ret != static_cast<int>(sizeof(vcp2_message))) {
    const int error = errno;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: ioctl failed ret %d errno %d (%s)",
             "void vcp2Spi::sendCommand(vcp2_message*)", ret, error, std::strerror(error));
    return false;
  }
  vcp2_message received;
  std::memcpy(&received, receive, sizeof received);
  const bool event = received.route.type == VCP2_MESSAGE_TYPE_EVENT;
  const bool response =
      received.route.type == VCP2_MESSAGE_TYPE_RESPONSE && received.route.application_address != 0;
  if (received.route.peripheral_address != 0 && (event || response)) {
    messageSend(&received);
    if (event) {
      ++_eventRecv;
    } else {
      ++_respRecv;
    }
  }
  return true;
}

void vcp2Spi::interruptCallback(unsigned, bool, void* context) {
  auto* link = static_cast<vcp2Spi*>(context);
  if (link == nullptr) {
    return;
  }
  if (link->_fd != -1) {
    vcp2_message zeros{};
    link->sendCommand(&zeros);
  }
  ++link->_interruptRecv;
}

void vcp2Spi::logTransportStatistics() {
  vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR,
           "SPI STATS: cmdSent %d respRecv %d eventRecv %d interruptRecv %d", _cmdSent.load(),
           _respRecv.load(), _eventRecv.load(), _interruptRecv.load());
}
