#pragma once

// The microcontroller behind the SPI link: each command is clocked out in one
// 32-byte full-duplex transfer; what comes back in the same transfer, or in
// the 32 zero bytes clocked out after each edge of the interrupt line, goes
// to the route table when it is an event or an addressed response.
//
// command runs on the transport's poll thread, the fetches on the interrupt
// line's watch thread; the counters are atomic.

#include <atomic>
#include <memory>

#include "vcp2/peripheral/sysfsGpio.h"
#include "vcp2DaemonPeripheral.h"

class vcp2Spi : public vcp2DaemonPeripheral {
 public:
  // Reads "spi_driver", "spi_gpio_edge", "spi_gpio" and "spi_clock" of the
  // "vcp2_daemon" configuration; throws std::runtime_error (logged) when the
  // link cannot be built.
  vcp2Spi(void* logCookie, vcp2RouteTable* routeTable);
  ~vcp2Spi() override;

  void command(vcp2_message* frame) override;
  void logTransportStatistics() override;
  // One transfer; false when it did not move 32 bytes.
  bool sendCommand(vcp2_message* frame);
  static void interruptCallback(unsigned line, bool value, void* context);

 private:
  [[noreturn]] void fail(const std::string& message);

  std::unique_ptr<sysfsGpio> _gpio;
  int _fd = -1;
  int _clockHz = 0;
  std::atomic<int> _cmdSent{0};
  std::atomic<int> _respRecv{0};
  std::atomic<int> _eventRecv{0};
  std::atomic<int> _interruptRecv{0};
};
