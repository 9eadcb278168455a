#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analytics/Event.h"
#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Mutex.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/TimerThread.h"
#include "analytics/userdata/Primitives.h"

namespace camera_sabotage {

struct MyManifest {
  static const analytics::Manifest TheManifest;
  static bool IdIsSupported(const std::string& id) { return id == TheManifest.Id(); }
};

// The alarm's clamp of a configured severity: below 0 Minor, above 3
// Critical.
analytics::AlarmSeverity SeverityFromInt(int severity);

// "Parameters.xml" of the plug-in's folder: dwell time and reason texts.
// Created once per library, at the first Start of any of its plug-ins (also
// when two start at the same time); read-only afterwards.
class Parameters {
 public:
  static constexpr int kDefaultDwellTime = 5000;
  static constexpr int kDefaultClearDelayThreshold = 2000;
  static constexpr int kDefaultClearAlarmThreshold = 3000;

  static const Parameters& Instance();
  // Reads and prints one file (for tests); defaults, silently, when it does
  // not parse.
  static Parameters Load(const std::string& path);

  int DwellTime() const { return m_dwellTime; }
  int ClearDelayThreshold() const { return m_clearDelayThreshold; }
  int ClearAlarmThreshold() const { return m_clearAlarmThreshold; }
  // The text of the first reason of that type; "" when none.
  std::string Reason(int type) const;

 private:
  int m_dwellTime = kDefaultDwellTime;
  int m_clearDelayThreshold = kDefaultClearDelayThreshold;
  int m_clearAlarmThreshold = kDefaultClearAlarmThreshold;
  std::vector<std::pair<int, std::string>> m_reasons;
};

class Configuration {
 public:
  static constexpr int kDefaultAlarmDelay = 3;
  static constexpr analytics::AlarmSeverity kDefaultAlarmSeverity = analytics::Minor;

  const std::string& Name() const { return m_name; }
  void Name(const std::string& name) { m_name = name; }
  int AlarmDelay() const { return m_alarmDelay; }
  void AlarmDelay(int seconds) { m_alarmDelay = seconds; }
  analytics::AlarmSeverity AlarmSeverity() const { return m_alarmSeverity; }
  void AlarmSeverity(analytics::AlarmSeverity severity) { m_alarmSeverity = severity; }
  // Reads this rule's element of a profile over a fresh default; false (and
  // unchanged) when the text does not parse or lacks the element.
  bool FromString(const std::string& text);
  // This configuration in the plug-in's default profile; false when that
  // cannot be made.
  bool ToString(std::string& output) const;
  void Print() const;

 private:
  std::string m_name = "Camera Sabotage";
  int m_alarmDelay = kDefaultAlarmDelay;
  analytics::AlarmSeverity m_alarmSeverity = kDefaultAlarmSeverity;
};

class ConfigDoc {
 public:
  static bool Deserialize(const std::string& text, Configuration& configuration);
  static bool Serialize(const Configuration& configuration, std::string& output);
};

// The sabotage alarm: a window opened by a report, the active event when a
// report comes at least the alarm delay later, the inactive one a dwell time
// after the last report. Thread-safe (m_mutex); it is its own clearing task
// on the timer thread. Sinks are called with m_mutex held.
class Rule : public analytics::TimerTask {
 public:
  enum State { WatchingForEvent = 0, SendingActive = 1, SendingClear = 2 };

  Rule();
  ~Rule() override;

  void SetConfiguration(const Configuration& configuration);
  void Subscribe(analytics::IEventSink* sink);
  void Unsubscribe(analytics::IEventSink* sink);
  void OnEvent(int code, const analytics::TimeStamp& timeStamp);
  void Execute() override;
  void SendNow();
  void AddDrawingPrimitives(analytics::userdata::Primitives* primitives);
  // Releases the sinks and leaves the timer: the rule does nothing more.
  void Shutdown();
  State GetState();

 private:
  // Under m_mutex.
  void Reset();
  analytics::Event CreateEvent(const analytics::TimeStamp& timeStamp) const;
  void Deliver(const analytics::Event& event);

  State m_state = WatchingForEvent;
  analytics::TimeStamp m_timeStamp;
  analytics::TimeStamp m_triggerTime;
  analytics::TimeStamp m_expiryTime;
  int m_eventType = 0;
  Configuration m_config;
  std::vector<analytics::IEventSink*> m_clients;
  bool m_shutDown = false;
  analytics::Mutex m_mutex{true};
};

class Plugin : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public analytics::IPlugin,
               public analytics::IMetadataSink,
               public analytics::IEventSource {
  SCENA_BEGIN_INTERFACE_MAP(Plugin)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSource)
  SCENA_END_INTERFACE_MAP()

 public:
  Plugin();

  analytics::RESULT GetId(std::string& id) override;
  analytics::RESULT SetConfiguration(const std::string& configuration) override;
  analytics::RESULT GetConfiguration(std::string& configuration) override;
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  analytics::RESULT Control(int cmd, void* parameter, size_t parameterSize) override;
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override {
    return analytics::F_NOT_IMPLEMENTED;
  }
  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override;
  analytics::RESULT GeneratedMediaType(analytics::MediaType&) override {
    return analytics::F_NOT_IMPLEMENTED;
  }
  analytics::RESULT Connect(analytics::IEventSink* sink) override;
  analytics::RESULT Disconnect(analytics::IEventSink* sink) override;

  Rule& RuleForTest() { return *m_rule; }
  Configuration ConfigurationForTest();

 protected:
  ~Plugin() override;

 private:
  bool m_started = false;
  Configuration m_config;
  std::string m_configString;
  Rule* m_rule;  // Owned; handed to the task reaper when the plug-in goes.
  analytics::Mutex m_mutex{true};
};

// The engine code a record's event list stands for: 10 beats 12, 12 beats 11
// and 13, the later of 11 and 13; 0 when none.
int PickCode(const int* codes, int count);

}  // namespace camera_sabotage
