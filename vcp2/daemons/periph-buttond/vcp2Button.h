#pragma once

// The button class (0x0002): one device per configured key of the input
// device "/dev/input/event0" ("devevent") or a button that is never pressed
// ("fake"). Every press, release and auto-repeat of a configured key is sent
// as the state_change event, index 0 for BTN_0 and 1 for every other key.
//
// Commands run on the transport's poll thread, events on each button's watch
// thread; both send through the transport, which serialises sends.

#include <linux/input.h>

#include <memory>
#include <string>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2/peripheral/fdWatch.h"
#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"

class vcp2ButtonImplementation {
 public:
  vcp2ButtonImplementation(void* logCookie, uint16_t code, vcp2_peripheral_device_id deviceId);
  virtual ~vcp2ButtonImplementation();
  virtual bool getState(uint8_t& pressed) = 0;
  virtual bool getInitialState(uint8_t& pressed) = 0;
  // Publishes the callback and its context together (null: drop).
  void setCallback(void (*callback)(uint16_t code, uint8_t pressed, void* context), void* context);
  // Drops key reports from now on and stops the watch.
  virtual void stopEvents();
  vcp2_peripheral_device_id deviceId() const { return _deviceId; }

 protected:
  void* _logCookie;
  uint16_t _code;
  vcp2::daemons::CallbackSlot<uint16_t, uint8_t> _callback;
  vcp2_peripheral_device_id _deviceId;
};

class devEventButtonImplementation : public vcp2ButtonImplementation {
 public:
  static constexpr const char* kDevice = "/dev/input/event0";
  // Bytes of the key-state bitmap.
  static constexpr unsigned kKeyBitmapSize = 96;
  // A key report: the key record and the synchronisation record after it, in
  // the platform's native record layout.
  static constexpr std::size_t kReportSize = 2 * sizeof(struct input_event);

  devEventButtonImplementation(void* logCookie, uint16_t code, vcp2_peripheral_device_id deviceId);
  // Stops the watch, then closes the device.
  ~devEventButtonImplementation() override;
  bool getState(uint8_t& pressed) override;
  bool getInitialState(uint8_t& pressed) override;
  void stopEvents() override;

  static void watchCallback(void* context);
  void watchCallback();

 private:
  int _fd;
  uint8_t _initialState;
  std::unique_ptr<vmark::lib::fdWatch> _watch;
};

class fakeButtonImplementation : public vcp2ButtonImplementation {
 public:
  using vcp2ButtonImplementation::vcp2ButtonImplementation;
  bool getState(uint8_t& pressed) override;
  bool getInitialState(uint8_t& pressed) override;
};

class vcp2Button : public vcp2ApplicationPeripheral {
 public:
  vcp2Button(void* logCookie, void* transport, uint16_t address);
  // Stops every watch before the buttons go.
  ~vcp2Button() override;

  void commandGetPeripheralDeviceId(vcp2_message* frame) override;
  void commandGetState(vcp2_message* frame);
  void commandGetInitialState(vcp2_message* frame);

  static void stateChangeCallback(uint16_t code, uint8_t pressed, void* context);
  uint16_t translateButtonCode(const char* name);
  void stopEvents();

 private:
  void initializeButtonVector();

  std::vector<std::shared_ptr<vcp2ButtonImplementation>> _buttons;
};

class vcp2ButtonMain : public vcp2::daemons::DeviceMain<vcp2Button> {
 public:
  explicit vcp2ButtonMain(uint16_t address)
      : DeviceMain(address, "virtual bool vcp2ButtonMain::init(void*, void*)") {}
};
