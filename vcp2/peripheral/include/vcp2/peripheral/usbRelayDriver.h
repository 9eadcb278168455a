#pragma once

// The relay outputs of the USB alarm and relay board ("/dev/vantrel_vuar").
//
// Requests may come from any thread. A configuration event (read on the
// driver's watch thread) makes the driver stale for good: every request then
// returns false without reaching the device. Failures are logged at priority
// 3 and returned as false.

#include <atomic>
#include <string>

#include "vcp2/peripheral/fdWatch.h"

class usbRelayDriver {
 public:
  explicit usbRelayDriver(void* logCookie);
  // Stops the watch first, then unregisters the events and closes the device.
  ~usbRelayDriver();
  usbRelayDriver(const usbRelayDriver&) = delete;
  usbRelayDriver& operator=(const usbRelayDriver&) = delete;

  bool getRelayCount(unsigned& count);
  bool getRelayInfo(unsigned index, std::string& name, unsigned& value);
  bool getRelayParams(unsigned index, unsigned& p1, unsigned& p2, unsigned& p3);
  bool setRelayParams(unsigned index, unsigned p1, unsigned p2, unsigned p3);
  bool getRelayState(unsigned index, bool& on);
  bool setRelayState(unsigned index, bool on);
  bool trigger(unsigned index);

  static void watchCallback(void* context);
  void watchCallback();

  static const char* const _device;

 private:
  void* _logCookie;
  int _fd;
  vmark::lib::fdWatch* _watch;
  std::atomic<bool> _stale;
};
