#pragma once

#include <string>

#include "analytics/Event.h"
#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Mutex.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/alarm/Alarm.h"

namespace tavik::interfaces {
class AnalyticsInterface;
}

namespace tessvaralarm {

struct MyManifest {
  static const analytics::Manifest TheManifest;
  static bool Supported(const std::string& id) { return id == TheManifest.Id(); }
};

class AlarmFactory {
 public:
  // One region alarm with its message for the event; always true.
  static bool CreateAlarm(const std::string& profileName, const std::string& behaviorName,
                          const analytics::Event& event, analytics::alarm::Alarm& alarm,
                          const std::string& behaviorAlias);
};

// What every sink of the process shares: the bus connection for the alert
// signal, the two event clients of the event monitor and the alert counter.
// Thread-safe: one lock guards the shared state, its creation and every
// delivery.
class EventSender {
 public:
  // Connects to the bus (a bus that cannot be reached is said on standard
  // error and tried again at the next active alarm) and makes the clients.
  static void Init();
  // The alarm document to the event monitor; active alarms also on the bus.
  static bool Send(const analytics::alarm::Alarm& alarm);
  static bool SendMotionAlarm(bool alarm);
  static void BroadcastAlerts(const analytics::alarm::Alarm& alarm);
  // The number the next bus alert gets (for tests).
  static unsigned short NextEventId();
  static void NextEventId(unsigned short id);
};

// Turns the rules' events into camera alarms. Thread-safe: m_lock is held
// for every operation and the whole delivery of an event.
class EventSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                  public analytics::IPlugin,
                  public analytics::IEventSink {
  SCENA_BEGIN_INTERFACE_MAP(EventSink)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_END_INTERFACE_MAP()

 public:
  EventSink();

  analytics::RESULT GetId(std::string& id) override;
  analytics::RESULT SetConfiguration(const std::string& config) override;
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::F_NOT_IMPLEMENTED; }
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  analytics::RESULT Control(int cmd, void* parameter, size_t parameterSize) override;
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT OnEvent(const analytics::Event& event) override;

 protected:
  ~EventSink() override;

 private:
  void SendAlarm(const analytics::Event& event);

  std::string m_profileName;  // Guarded by m_lock.
  bool m_started = false;     // Guarded by m_lock.
  analytics::Mutex m_lock{true};
};

}  // namespace tessvaralarm
