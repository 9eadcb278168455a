#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "analytics/Interface.h"
#include "analytics/Metadata.h"
#include "analytics/Mutex.h"
#include "analytics/PluginFactory.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/TimerThread.h"
#include "analytics/userdata/PrimitivesFromRule.h"
#include "regionrules/RegionRule.h"
#include "regionrules/TaskReaper.h"

namespace regionrules {

// The shell of a region rule plug-in: its rules from the profile, frame
// handling, alarms with their dwell-time clearing on the process's timer
// thread, event delivery and overlay drawing. Traits supply:
//   using Rule = ...;                            (derived from RegionRule)
//   static const analytics::Manifest& TheManifest();
//   static bool GetRulesFromXml(const std::string& xml, std::vector<Rule*>& rules);
//   static constexpr bool kDeliverEveryFrame;    (else only when the alarm goes on)
//   static constexpr bool kDeliverBeforeTask;    (the switching event before the
//                                                 clearing task is made)
//   static int DrawCount(const Rule&);           (-1: no count drawn)
//   static void ResetCounter(Rule&);             (Control 1)
//
// Thread-safe: m_lock serialises every operation, frame handling and the
// clearing that the timer thread runs; sinks are called with it held, so a
// sink must not call back into the plug-in.
//
// Clearing tasks never outlive their use: a task is only deleted on the
// timer thread (by the library's reaper, once no entry of it is left), so
// the timer thread never runs a deleted task; a task reaches its plug-in
// through a link that the plug-in cuts (waiting for a clearing in progress)
// before it goes; and the clearing acts only when the task is still its
// rule's current one and the rule is still configured and alarmed.
template <typename Traits>
class RulePlugin : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                   public analytics::IPlugin,
                   public analytics::IMetadataSink,
                   public analytics::IEventSource {
  SCENA_BEGIN_INTERFACE_MAP(RulePlugin)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSource)
  SCENA_END_INTERFACE_MAP()

 public:
  using Rule = typename Traits::Rule;

  RulePlugin() : m_link(std::make_shared<Link>()) {
    m_link->plugin = this;
    Traits::TraceLine("Plugin::Plugin() - IPlugin implementation by ");
  }

  analytics::RESULT GetId(std::string& id) override {
    id = Traits::TheManifest().Id();
    return analytics::A_OK;
  }

  analytics::RESULT SetConfiguration(const std::string& configuration) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    std::vector<Rule*> rules;
    if (Traits::GetRulesFromXml(configuration, rules)) {
      ClearAlarms();
      DeleteRules();
      m_rules = rules;
      m_configuration = configuration;
    }
    return analytics::A_OK;
  }
  analytics::RESULT GetConfiguration(std::string& configuration) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    configuration = m_configuration;
    return analytics::A_OK;
  }
  analytics::RESULT Start() override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    m_started = true;
    return analytics::A_OK;
  }
  analytics::RESULT Stop() override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    ClearAlarms();
    if (!m_started) {
      return analytics::F_INVALID_ARGS;
    }
    m_started = false;
    return analytics::A_OK;
  }
  analytics::RESULT Control(int cmd, void*, size_t) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (!m_started) {
      return analytics::F_INVALID_ARGS;
    }
    if (cmd == 0 || cmd == 2) {
      ClearAlarms();
    } else if (cmd == 1) {
      for (Rule* rule : m_rules) {
        Traits::ResetCounter(*rule);
      }
    }
    return analytics::A_OK;
  }
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT GeneratedMediaType(analytics::MediaType&) override { return analytics::A_OK; }

  analytics::RESULT OnMetadata(analytics::Metadata& metadata) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (!m_started) {
      return analytics::F_INVALID_ARGS;
    }
    if (metadata.Id() != kSceneAnalyzerId || m_rules.empty()) {
      return analytics::A_OK;
    }
    analytics::userdata::Primitives* primitives = metadata.Primitives();
    // A record shorter than the scene analyzer's is not read: the rules are
    // only drawn.
    const bool hasRecord = SceneAnalyzerRecord(metadata) != nullptr;
    int index = 0;
    for (Rule* rule : m_rules) {
      if (hasRecord) {
        std::vector<analytics::Event> events;
        rule->ProcessMetadata(metadata, events);
        if (!events.empty()) {
          bool switchedOn = false;
          if (!rule->IsAlarmed()) {
            switchedOn = true;
            if (!Traits::kDeliverEveryFrame && Traits::kDeliverBeforeTask) {
              for (const analytics::Event& event : events) {
                Deliver(event);
              }
            }
            rule->Alarmed();
            rule->AlarmDetectedTime(metadata.GetTimeStamp());
            rule->AlarmExecutedTime(analytics::TimeStamp::Now());
            if (rule->DwellTime() > 0) {
              auto* task = new ClearingTask(m_link, rule);
              AddTimerTask(rule, task);
              analytics::TimerThread::Instance()->Register(rule->DwellTime() * 1000, task);
            }
          } else if (rule->DwellTime() > 0) {
            if (analytics::TimerTask* task = GetTimerTask(rule)) {
              analytics::TimerThread::Instance()->Update(rule->DwellTime() * 1000, task);
            }
            rule->AlarmDetectedTime(metadata.GetTimeStamp());
            rule->AlarmExecutedTime(analytics::TimeStamp::Now());
          }
          if (Traits::kDeliverEveryFrame || (switchedOn && !Traits::kDeliverBeforeTask)) {
            for (const analytics::Event& event : events) {
              Deliver(event);
            }
          }
        }
      }
      Draw(primitives, *rule, index++);
    }
    return analytics::A_OK;
  }

  analytics::RESULT Connect(analytics::IEventSink* sink) override {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (std::find(m_clients.begin(), m_clients.end(), sink) == m_clients.end()) {
      m_clients.push_back(sink);
      sink->AddRef();
    }
    return analytics::A_OK;
  }
  analytics::RESULT Disconnect(analytics::IEventSink* sink) override {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    auto found = std::find(m_clients.begin(), m_clients.end(), sink);
    if (found != m_clients.end()) {
      m_clients.erase(found);
      sink->Release();
    }
    return analytics::A_OK;
  }

  // The timer's clearing of `rule`'s alarm; `task` is the task that fired
  // (null: whatever task the rule has).
  analytics::RESULT OnClearAlarm(Rule* rule, bool, analytics::TimerTask* task = nullptr) {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (rule == nullptr || std::find(m_rules.begin(), m_rules.end(), rule) == m_rules.end() ||
        !rule->IsAlarmed() || (task != nullptr && GetTimerTask(rule) != task)) {
      return analytics::A_OK;  // replaced, cleared or deleted meanwhile
    }
    analytics::TimeStamp ts = rule->AlarmDetectedTime();
    ts += static_cast<long>(rule->DwellTime()) * 1000;
    SendEvents(rule, false, ts);
    rule->ClearAlarm();
    DeleteTimerTask(rule);
    return analytics::A_OK;
  }

  // For tests: the rules in document order. Under no lock.
  const std::vector<Rule*>& RulesForTest() const { return m_rules; }

 protected:
  ~RulePlugin() override {
    {
      // Waits for a clearing in progress; no task reaches this plug-in after.
      std::lock_guard<std::mutex> link(m_link->mutex);
      m_link->plugin = nullptr;
    }
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    ClearAlarms();
    for (auto& [rule, task] : m_timerTasks) {
      Retire(task);
    }
    m_timerTasks.clear();
    DeleteRules();
    for (analytics::IEventSink* sink : m_clients) {
      sink->Release();
    }
    m_clients.clear();
  }

 private:
  struct Link {
    std::mutex mutex;
    RulePlugin* plugin = nullptr;  // Guarded by mutex; null once the plug-in goes.
  };

  class ClearingTask : public analytics::TimerTask {
   public:
    ClearingTask(std::shared_ptr<Link> link, Rule* rule) : m_link(std::move(link)), m_rule(rule) {}
    void Execute() override {
      if (m_retired) {
        return;
      }
      std::lock_guard<std::mutex> lock(m_link->mutex);
      if (m_link->plugin != nullptr) {
        m_link->plugin->OnClearAlarm(m_rule, true, this);
      }
    }
    std::atomic<bool> m_retired{false};

   private:
    std::shared_ptr<Link> m_link;
    Rule* m_rule;  // Only compared, never followed, once the rule is gone.
  };

  static void Retire(analytics::TimerTask* base) {
    static_cast<ClearingTask*>(base)->m_retired = true;
    TaskReaper::Instance().Retire(base);
  }

  // Under m_lock.
  void Deliver(const analytics::Event& event) {
    for (analytics::IEventSink* sink : m_clients) {
      sink->OnEvent(event);
    }
  }

  // Under m_lock.
  bool SendEvents(Rule* rule, bool active, const analytics::TimeStamp& ts) {
    analytics::Event event(Traits::TheManifest().Id(), rule->Name(), ts);
    event.Active(active);
    event.Severity(rule->Severity());
    event.Location(rule->GetVertices());
    Deliver(event);
    return true;
  }

  // Under m_lock.
  void ClearAlarms() {
    for (Rule* rule : m_rules) {
      if (!rule->IsAlarmed() || rule->DwellTime() <= 0) {
        continue;
      }
      if (analytics::TimerTask* task = GetTimerTask(rule)) {
        analytics::TimerThread::Instance()->Unregister(task);
      }
      rule->ClearAlarm();
      analytics::TimeStamp ts = rule->AlarmDetectedTime();
      ts += analytics::TimeStamp::Now() - rule->AlarmExecutedTime();
      SendEvents(rule, false, ts);
    }
  }

  // Under m_lock.
  void AddTimerTask(Rule* rule, analytics::TimerTask* task) {
    auto found = m_timerTasks.find(rule);
    if (found != m_timerTasks.end()) {
      Retire(found->second);
      found->second = task;
    } else {
      m_timerTasks[rule] = task;
    }
  }
  analytics::TimerTask* GetTimerTask(Rule* rule) {
    auto found = m_timerTasks.find(rule);
    return found == m_timerTasks.end() ? nullptr : found->second;
  }
  void DeleteTimerTask(Rule* rule) {
    auto found = m_timerTasks.find(rule);
    if (found != m_timerTasks.end()) {
      Retire(found->second);
      m_timerTasks.erase(found);
    }
  }

  // Under m_lock: the rules go with their tasks.
  void DeleteRules() {
    for (Rule* rule : m_rules) {
      DeleteTimerTask(rule);
      delete rule;
    }
    m_rules.clear();
  }

  void Draw(analytics::userdata::Primitives* primitives, const Rule& rule, int index) {
    if (primitives == nullptr) {
      return;
    }
    analytics::userdata::PrimitivesFromRule(index).Get(*primitives, rule.Name(),
                                                       rule.GetDirection(), rule.GetVertices(),
                                                       rule.IsAlarmed(), Traits::DrawCount(rule),
                                                       true);
  }

  std::string m_configuration;
  bool m_started = false;
  std::vector<analytics::IEventSink*> m_clients;
  analytics::Mutex m_lock{true};
  std::vector<Rule*> m_rules;
  std::map<Rule*, analytics::TimerTask*> m_timerTasks;
  std::shared_ptr<Link> m_link;
};

// The factory of a region rule plug-in: the manifest's own id only.
template <typename Traits>
struct RuleModule {
  using Object = RulePlugin<Traits>;
  static const analytics::Manifest& TheManifest() { return Traits::TheManifest(); }
  static bool Supports(const std::string& id) { return id == Traits::TheManifest().Id(); }
  static void TraceLine(const char* prefix) { Traits::TraceLine(prefix); }
};

template <typename Traits>
using RuleFactory = analytics::ModuleFactory<RuleModule<Traits>>;

}  // namespace regionrules
