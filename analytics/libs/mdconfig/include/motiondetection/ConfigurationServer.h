#pragma once

#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "motiondetection/Configuration.h"

namespace motiondetection {

// Reads the camera's motion-detection configuration and tells subscribers
// (analytics::IChange, one reference held each) when any group under
// "Video/MotionDetection" changes. Handles are stateless; the process-wide
// implementation is created on first need and lives until the process ends.
//
// OnChanged runs on the settings client's notification thread with the
// subscriber list locked: a subscriber must not subscribe or unsubscribe from
// it and should return quickly. Thread-safe otherwise.
class ConfigurationServer {
 public:
  class ConfigurationServerImpl;

  // A fresh snapshot of the settings.
  void GetConfiguration(Configuration& config);
  // A null or already listed subscriber is ignored.
  void Subscribe(analytics::IChange* subscriber);
  void Unsubscribe(analytics::IChange* subscriber);

  static ConfigurationServerImpl* GetImpl();

 private:
  static ConfigurationServerImpl* m_impl;
  static analytics::Mutex m_mutex;
};

}  // namespace motiondetection
