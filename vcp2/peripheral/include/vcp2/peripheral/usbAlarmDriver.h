#pragma once

// The alarm inputs of the USB alarm and relay board ("/dev/vantrel_vuar").
//
// Requests may come from any thread. Alarm events are read on the driver's
// watch thread and handed to the one registered callback with the driver's
// mutex held (so the callback must not (un)register on the same driver). A
// configuration event from the board makes the driver stale for good: every
// request then returns false without reaching the device and no alarm is
// delivered any more. Failures are logged at priority 3 and returned as
// false.

#include <atomic>
#include <mutex>
#include <string>

#include "vcp2/peripheral/fdWatch.h"

class usbAlarmDriver {
 public:
  explicit usbAlarmDriver(void* logCookie);
  // Stops the watch first, then unregisters the events and closes the device.
  ~usbAlarmDriver();
  usbAlarmDriver(const usbAlarmDriver&) = delete;
  usbAlarmDriver& operator=(const usbAlarmDriver&) = delete;

  // One callback at a time: false (keeping the stored pair) when one is set.
  bool registerCallback(void (*callback)(unsigned, bool, void*), void* context);
  // False unless both the callback and the context are the stored ones.
  bool unregisterCallback(void (*callback)(unsigned, bool, void*), void* context);

  bool getAlarmCount(unsigned& count);
  bool getAlarmInfo(unsigned index, std::string& name, unsigned& value);
  bool getAlarmParams(unsigned index, bool& flag0, bool& flag1, bool& flag2, unsigned& value);
  bool setAlarmParams(unsigned index, bool flag0, bool flag1, bool flag2, unsigned value);
  bool getAlarmState(unsigned index, bool& active);

  static void watchCallback(void* context);
  void watchCallback();

  static const char* const _device;

 private:
  void* _logCookie;
  int _fd;
  vmark::lib::fdWatch* _watch;
  std::atomic<bool> _stale;
  void (*_callback)(unsigned, bool, void*);  // Guarded by _mutex.
  void* _context;                            // Guarded by _mutex.
  std::mutex _mutex;
};
