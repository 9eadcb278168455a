#pragma once

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan
namespace tavik::vorlan::imp {
class RestartImp;
}  // namespace tavik::vorlan::imp

namespace tavik::vorlan::onvif::eventing {

// Announces an imminent restart of the device: every "Restart" signal of the
// restart service becomes one message on
// "tns1:Device/OperationMode/ShutdownInitiated" (a time and nothing else).
//
// Thread-safe: OnRestart runs on the bus listener thread; the subscription
// manager takes its own lock. Keeps no state of its own.
class DeviceEventsImp : public IVorlanService {
 public:
  // Subscribes to the environment's restart object (made on first use) and
  // registers the topic without message description. Throws "Invalid type
  // registered for imp..." when the restart object has another type, and the
  // environment's error when there is none.
  explicit DeviceEventsImp(VorlanEnv* env);
  // Removes the subscription; never throws.
  ~DeviceEventsImp() override;
  DeviceEventsImp(const DeviceEventsImp&) = delete;
  DeviceEventsImp& operator=(const DeviceEventsImp&) = delete;

  // The restart signal's delegate; its value is not used. Errors pass on to
  // the bus event.
  void OnRestart(int value) const;

 private:
  void Initialize();

  core::Logger* logger_;
  VorlanEnv* env_;
  // The object subscribed to; it outlives this one (not owned).
  imp::RestartImp* restart_ = nullptr;
};

}  // namespace tavik::vorlan::onvif::eventing
