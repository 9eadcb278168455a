#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "castrel/events/GenaEventSource.h"
#include "tavik/hadrel/EventClient.h"

namespace tavik::castrel_events {
class AlarmBankCollection;
class AlarmUtil;
}  // namespace tavik::castrel_events

namespace tavik::interfaces {
class IDiagnosticsProvider;
}

namespace tavik::settings {
class SettingsWatcher;
}

namespace castrel::events {

class CastrelEventsEnv;
class DeviceBasicInfo;

// A source fed by the event monitor: the logger name is the event name.
class HadrelEventSource : public GenaEventSource, public tavik::hadrel::EventClient {
 public:
  HadrelEventSource(const char* name, const EventSourceIdentifier& identifier);
};

// MotionDetection-1: "alarmState" "1" while the event monitor's
// "MotionDetection" events say "state" "motion", else "0"; nothing while
// "[Video/MotionDetection]Silence" is true (read at each event).
class MotionDetectClient : public HadrelEventSource, public tavik::hadrel::IEventCallback {
 public:
  // Throws "Parameter pEnv was NULL".
  explicit MotionDetectClient(CastrelEventsEnv* env);
  ~MotionDetectClient() override;
  static EventSourceIdentifier CreateEventSourceIdentifier(CastrelEventsEnv* env);
  static void SetGenaVariables(Variables& variables, const tavik::hadrel::EventDataMap& properties);
  void OnEventFire(const std::string& name, const tavik::hadrel::EventDataMap& properties) override;

 private:
  CastrelEventsEnv* env_;
  std::unique_ptr<tavik::settings::SettingsWatcher> watcher_;
  bool silenced_ = false;
};

// VideoAnalytics-2: "analyticAlarm", the alarm document of the event
// monitor's "VantrelAnalyticsAlarm" events, as it comes.
class VantrelAnalyticsClient : public HadrelEventSource, public tavik::hadrel::IEventCallback {
 public:
  // Throws "Parameter pEnv was NULL".
  explicit VantrelAnalyticsClient(CastrelEventsEnv* env);
  ~VantrelAnalyticsClient() override;
  static EventSourceIdentifier CreateEventSourceIdentifier(CastrelEventsEnv* env);
  // False only for a document whose "alarmState" element holds 0.
  static bool IsAlarmActive(const std::string& document);
  void OnEventFire(const std::string& name, const tavik::hadrel::EventDataMap& properties) override;

 private:
  CastrelEventsEnv* env_;
};

// AlarmArrayConfiguration-<n>: "alarmStates", the states document of one
// alarm bank, on every change of an enabled input.
class AlarmEventSource : public GenaEventSource {
 public:
  // Throws "Parameter pAlarmUtil was NULL".
  AlarmEventSource(const std::string& udn, unsigned index,
                   const tavik::castrel_events::AlarmUtil* alarm);
  ~AlarmEventSource() override;
  static EventSourceIdentifier CreateEventSourceIdentifier(const std::string& udn, unsigned index);
  // Every alarm marked changed for a negative index.
  std::string CreateAlarmStatesXml(int changed) const;
  void OnStateChange(int index, bool state);

 private:
  const tavik::castrel_events::AlarmUtil* alarm_;
};

// The two documents of the DiagnosticReporting service.
class DiagnosticsMessageBuilder {
 public:
  explicit DiagnosticsMessageBuilder(const DeviceBasicInfo* info);
  std::string GetDiagnosticsXml(bool current_lost, bool previous_lost) const;
  std::string GetLossStateXml() const;

 private:
  const DeviceBasicInfo* info_;
};

// DiagnosticReporting-1: "dpDiagnostic" always, "diagnosticState" while
// video is lost; an initial NOTIFY only while video is lost.
class DiagnosticsEventSource : public GenaEventSource {
 public:
  // Takes the provider.
  DiagnosticsEventSource(const DeviceBasicInfo* info,
                         tavik::interfaces::IDiagnosticsProvider* provider);
  ~DiagnosticsEventSource() override;
  static std::unique_ptr<GenaEventSource> Create(CastrelEventsEnv* env);
  bool ShouldReturnInitialStateOnSubscribe() const override { return lost_; }
  void OnStateChange(bool lost);

 private:
  std::unique_ptr<tavik::interfaces::IDiagnosticsProvider> provider_;
  DiagnosticsMessageBuilder builder_;
  std::atomic<bool> lost_{false};
};

// Creates the sources in the order the manager searches them: motion,
// analytics, diagnostics, then one per alarm bank. A source that cannot be
// made is logged and left out, so the others still serve.
class GenaEventSourceFactory {
 public:
  static void CreateAllClients(std::vector<std::unique_ptr<GenaEventSource>>& out,
                               CastrelEventsEnv* env);
  static void CreateAlarmClients(std::vector<std::unique_ptr<GenaEventSource>>& out,
                                 const tavik::castrel_events::AlarmBankCollection& banks);
};

// Reports every video state change to the VMS system log the environment
// holds at construction.
class __attribute__((visibility("default"))) EventLogger {
 public:
  explicit EventLogger(CastrelEventsEnv* env);
  ~EventLogger();
  EventLogger(const EventLogger&) = delete;
  EventLogger& operator=(const EventLogger&) = delete;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace castrel::events
