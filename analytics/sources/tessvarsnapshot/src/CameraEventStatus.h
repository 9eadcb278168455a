#pragma once

#include <atomic>

#include "analytics/Mutex.h"
#include "analytics/Types.h"
#include "vcp2/message/vcp2_frame.h"

namespace tessvarsnapshot {

// The latest camera event the image control peripherals report: a day/night
// change or a focus movement starting or ending. Frames are marked with it so
// that the engines leave them unanalysed while the picture changes.
//
// The constructor connects to the local peripheral router, finds the image
// control peripherals and subscribes to both movement events of each; the
// destructor unsubscribes and then closes the connection, which ends its
// poll thread, so no callback can run on a freed object. Without a router or
// without an image control peripheral nothing is subscribed and the event
// stays CAMERA_EVENT_UNKNOWN.
//
// Thread-safe: the callbacks run on the connection's poll thread and replace
// the event whole (an atomic value the frame sender reads per frame);
// m_mutex serialises Start and Stop.
class CameraEventStatus {
 public:
  CameraEventStatus();
  ~CameraEventStatus();
  CameraEventStatus(const CameraEventStatus&) = delete;
  CameraEventStatus& operator=(const CameraEventStatus&) = delete;

  // Registers both callbacks at every image control address, stopping at
  // the first failed registration; counts as subscribed afterwards anyway.
  void Start();
  // Unregisters both callbacks at every address.
  void Stop();

  analytics::CameraEventType GetCameraEvent() const { return m_type.load(); }
  void SetCameraEvent(analytics::CameraEventType type) { m_type.store(type); }

  static void imgctrl_0006_day_night_movement_change_callback(void* vcp2Cookie,
                                                              vcp2_address peripheralAddress,
                                                              uint8_t index, uint8_t movement,
                                                              void* context);
  static void imgctrl_0006_focus_movement_change_callback(void* vcp2Cookie,
                                                          vcp2_address peripheralAddress,
                                                          uint8_t index, uint8_t movement,
                                                          void* context);

 private:
  analytics::Mutex m_mutex{true};
  std::atomic<analytics::CameraEventType> m_type{analytics::CAMERA_EVENT_UNKNOWN};
  void* vcp2Cookie = nullptr;
  vcp2_address* imgctrl0006Addresses = nullptr;  // malloc'ed, zero-terminated
  bool m_subscribed = false;                     // Guarded by m_mutex.
};

}  // namespace tessvarsnapshot
