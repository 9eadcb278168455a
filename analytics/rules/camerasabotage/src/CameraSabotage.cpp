#include "CameraSabotage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/Document.h"
#include "analytics/Metadata.h"
#include "analytics/PluginEntry.h"
#include "analytics/PluginFactory.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/engines/SceneAnalyzerOutData.h"
#include "analytics/userdata/Polygon.h"
#include "regionrules/RegionRule.h"
#include "regionrules/TaskReaper.h"

namespace camera_sabotage {

const analytics::Manifest MyManifest::TheManifest(
    "com.vantrel.rule.camerasabotage", "Camera Sabotage",
    "Process metadata to detect camera sabotage events.", "Metadata", true, 200,
    "urn:vantrel-com:AlgorithmId:CameraSabotage:1", false);

namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

constexpr int kLowQuality = 10;
constexpr int kLowQualityEnded = 11;
constexpr int kLargeMotion = 12;
constexpr int kLargeMotionEnded = 13;

// Reads the rule element's items over `configuration`; false without one.
bool ReadElement(analytics::ProfileDoc& doc, Configuration& configuration, std::string* xml) {
  NodePtr node(doc.SelectRule(MyManifest::TheManifest.Id()));
  if (!node) {
    return false;
  }
  if (xml != nullptr) {
    *xml = node->DumpToString();
  }
  configuration.Name(node->GetProperty("Name"));
  configuration.AlarmDelay(
      doc.GetSimpleItemValue("AlarmDelay", configuration.AlarmDelay(), node.get(), true));
  configuration.AlarmSeverity(SeverityFromInt(
      doc.GetSimpleItemValue("Severity", configuration.AlarmSeverity(), node.get(), true)));
  return true;
}

}  // namespace

analytics::AlarmSeverity SeverityFromInt(int severity) {
  return static_cast<analytics::AlarmSeverity>(std::clamp(severity, 0, 3));
}

Parameters Parameters::Load(const std::string& path) {
  Parameters p;
  analytics::Document doc;
  if (!doc.ParseFile(path)) {
    return p;
  }
  NodePtr root(doc.SelectRootNode());
  p.m_dwellTime = doc.GetSingleValue("./dwellTime", p.m_dwellTime, root.get());
  p.m_clearDelayThreshold =
      doc.GetSingleValue("./clearDelayThreshold", p.m_clearDelayThreshold, root.get());
  p.m_clearAlarmThreshold =
      doc.GetSingleValue("./clearAlarmThreshold", p.m_clearAlarmThreshold, root.get());
  for (analytics::DocumentNode* reason : doc.SelectNodes("./reasons/reason", root.get())) {
    const int type = reason->GetProperty("type", 0);
    if (type != 0) {
      p.m_reasons.emplace_back(type, reason->GetValue());
    }
    delete reason;
  }
  const std::string tildes(45, '~');
  std::printf("%s\n      Camera Sabotage Rule Parameters:\n%s\n", tildes.c_str(), tildes.c_str());
  std::printf("                 Dwell Time : %d\n", p.m_dwellTime);
  std::printf("      Clear Delay Threshold : %d\n", p.m_clearDelayThreshold);
  std::printf("      Clear Alarm Threshold : %d\n", p.m_clearAlarmThreshold);
  std::printf("                     Reaons :\n");
  for (const auto& [type, text] : p.m_reasons) {
    std::printf("                      %d - %s\n", type, text.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
  return p;
}

const Parameters& Parameters::Instance() {
  static std::once_flag once;
  static Parameters instance;
  std::call_once(once, [] {
    analytics::PluginManager manager;
    instance = Load(manager.PluginHome(MyManifest::TheManifest.Id()) + "/Parameters.xml");
  });
  return instance;
}

std::string Parameters::Reason(int type) const {
  for (const auto& [t, text] : m_reasons) {
    if (t == type) {
      return text;
    }
  }
  return std::string();
}

bool ConfigDoc::Deserialize(const std::string& text, Configuration& configuration) {
  analytics::ProfileDoc doc;
  return doc.ParseString(text) && ReadElement(doc, configuration, nullptr);
}

bool ConfigDoc::Serialize(const Configuration& configuration, std::string& output) {
  try {
    analytics::PluginManager manager;
    analytics::ProfileDoc doc;
    if (!doc.ParseString(manager.GetDefaultConfiguration(MyManifest::TheManifest.Id()))) {
      return false;
    }
    NodePtr node(doc.SelectRule(MyManifest::TheManifest.Id()));
    if (!node) {
      return false;
    }
    node->SetProperty("Name", configuration.Name());
    doc.SetSimpleItemValue("AlarmDelay", configuration.AlarmDelay(), node.get());
    doc.SetSimpleItemValue("Severity", static_cast<int>(configuration.AlarmSeverity()), node.get());
    output = doc.DumpToString();
    return !output.empty();
  } catch (...) {
    return false;
  }
}

bool Configuration::FromString(const std::string& text) {
  try {
    Configuration fresh;
    if (!ConfigDoc::Deserialize(text, fresh)) {
      return false;
    }
    *this = fresh;
    return true;
  } catch (...) {
    return false;
  }
}

bool Configuration::ToString(std::string& output) const { return ConfigDoc::Serialize(*this, output); }

void Configuration::Print() const {
  const std::string dashes(45, '-');
  std::printf("%s\n Camera Sabotage Rule Configuration:\n%s\n", dashes.c_str(), dashes.c_str());
  std::printf("                  Name : %s\n", m_name.c_str());
  std::printf("           Alarm Delay : %d\n", m_alarmDelay);
  std::printf("        Alarm Severity : %d\n", static_cast<int>(m_alarmSeverity));
  std::fflush(stdout);
}

int PickCode(const int* codes, int count) {
  int picked = 0;
  for (int i = 0; i < count; ++i) {
    const int code = codes[i];
    if (code == kLowQuality) {
      return kLowQuality;
    }
    if (code == kLargeMotion) {
      picked = kLargeMotion;
    } else if ((code == kLowQualityEnded || code == kLargeMotionEnded) && picked != kLargeMotion) {
      picked = code;
    }
  }
  return picked;
}

Rule::Rule() = default;

Rule::~Rule() {
  for (analytics::IEventSink* sink : m_clients) {
    sink->Release();
  }
}

Rule::State Rule::GetState() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return m_state;
}

void Rule::SetConfiguration(const Configuration& configuration) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_config = configuration;
}

void Rule::Subscribe(analytics::IEventSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (sink != nullptr && !m_shutDown &&
      std::find(m_clients.begin(), m_clients.end(), sink) == m_clients.end()) {
    m_clients.push_back(sink);
    sink->AddRef();
  }
}

void Rule::Unsubscribe(analytics::IEventSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  auto found = std::find(m_clients.begin(), m_clients.end(), sink);
  if (found != m_clients.end()) {
    m_clients.erase(found);
    sink->Release();
  }
}

void Rule::Shutdown() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_shutDown = true;
  for (analytics::IEventSink* sink : m_clients) {
    sink->Release();
  }
  m_clients.clear();
  analytics::TimerThread::Instance()->Unregister(this);
}

void Rule::Reset() {
  m_expiryTime = analytics::TimeStamp();
  m_timeStamp = analytics::TimeStamp();
  m_triggerTime = analytics::TimeStamp();
  m_eventType = 0;
  m_state = WatchingForEvent;
}

analytics::Event Rule::CreateEvent(const analytics::TimeStamp& timeStamp) const {
  analytics::Event event(MyManifest::TheManifest.Id(), m_config.Name(), timeStamp);
  event.Active(m_state == SendingActive);
  event.Severity(m_config.AlarmSeverity());
  if (m_eventType == kLowQuality || m_eventType == kLargeMotion) {
    event.Description(Parameters::Instance().Reason(m_eventType));
  }
  return event;
}

void Rule::Deliver(const analytics::Event& event) {
  for (analytics::IEventSink* sink : m_clients) {
    sink->OnEvent(event);
  }
}

void Rule::OnEvent(int code, const analytics::TimeStamp& timeStamp) {
  const analytics::TimeStamp now = analytics::TimeStamp::Now();
  const int dwell = Parameters::Instance().DwellTime();
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_shutDown) {
    return;
  }
  if (code == kLowQuality || code == kLargeMotion) {
    if (m_state == SendingClear) {
      m_timeStamp = timeStamp + dwell;
      m_expiryTime = now + dwell;
      analytics::TimerThread::Instance()->Update(m_expiryTime, this);
      return;
    }
    m_eventType = code;
    if (m_state == WatchingForEvent) {
      m_state = SendingActive;
      m_triggerTime = timeStamp;
    } else if (m_state == SendingActive && !m_triggerTime.Empty() &&
               timeStamp - m_triggerTime >= static_cast<long>(m_config.AlarmDelay()) * 1000) {
      Deliver(CreateEvent(timeStamp));
      m_triggerTime = analytics::TimeStamp();
      m_state = SendingClear;
      m_timeStamp = timeStamp + dwell;
      m_expiryTime = now + dwell;
      analytics::TimerThread::Instance()->Register(m_expiryTime, this);
    }
  } else if (code == kLowQualityEnded || code == kLargeMotionEnded) {
    if (m_state == SendingActive) {
      Reset();
    }
  }
}

void Rule::Execute() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_shutDown || m_state != SendingClear) {
    return;
  }
  m_eventType = m_eventType == kLowQuality ? kLowQualityEnded : kLargeMotionEnded;
  Deliver(CreateEvent(m_timeStamp));
  Reset();
}

void Rule::SendNow() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_shutDown || m_state != SendingClear) {
    return;
  }
  analytics::TimerThread::Instance()->Unregister(this);
  analytics::TimeStamp ts = m_timeStamp;
  ts += analytics::TimeStamp::Now() - m_expiryTime;
  m_eventType = m_eventType == kLowQuality ? kLowQualityEnded : kLargeMotionEnded;
  Deliver(CreateEvent(ts));
  Reset();
}

void Rule::AddDrawingPrimitives(analytics::userdata::Primitives* primitives) {
  if (primitives == nullptr) {
    return;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_state != SendingClear) {
    return;
  }
  auto* frame = new analytics::userdata::Polygon(10, analytics::userdata::Red);
  frame->AddPoint(analytics::types::Point(1000, 1000));
  frame->AddPoint(analytics::types::Point(1000, 9000));
  frame->AddPoint(analytics::types::Point(9000, 9000));
  frame->AddPoint(analytics::types::Point(9000, 1000));
  primitives->Add(frame);
}

Plugin::Plugin() : m_rule(new Rule()) {
  std::printf("Plugin::Plugin() - IPlugin implementation by camera sabotage\n");
}

Plugin::~Plugin() {
  std::printf("Plugin::~Plugin() - IPlugin implementation by camera sabotage\n");
  // No inactive event: the rule only leaves the timer. The timer thread may
  // be running or about to run it: it is deleted there, never here.
  m_rule->Shutdown();
  regionrules::TaskReaper::Instance().Retire(m_rule);
}

analytics::RESULT Plugin::GetId(std::string& id) {
  id = MyManifest::TheManifest.Id();
  return analytics::A_OK;
}

analytics::RESULT Plugin::SetConfiguration(const std::string& configuration) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(configuration)) {
    return analytics::F_INVALID_ARGS;
  }
  NodePtr node(doc.SelectRule(MyManifest::TheManifest.Id()));
  if (!node) {
    return analytics::F_INVALID_ARGS;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  ReadElement(doc, m_config, &m_configString);
  m_config.Print();
  if (m_started) {
    m_rule->SetConfiguration(m_config);
  }
  return analytics::A_OK;
}

analytics::RESULT Plugin::GetConfiguration(std::string& configuration) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  configuration = m_configString;
  return analytics::A_OK;
}

analytics::RESULT Plugin::Start() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (!m_started) {
    Parameters::Instance();
    m_rule->SetConfiguration(m_config);
    m_started = true;
  }
  return analytics::A_OK;
}

analytics::RESULT Plugin::Stop() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_started) {
    m_started = false;
    m_rule->SendNow();
  }
  return analytics::A_OK;
}

analytics::RESULT Plugin::Control(int cmd, void*, size_t) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (!m_started) {
    return analytics::F_INVALID_ARGS;
  }
  if (cmd == 0 || cmd == 2) {
    m_rule->SendNow();
  }
  return analytics::A_OK;
}

analytics::RESULT Plugin::OnMetadata(analytics::Metadata& metadata) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (!m_started) {
    return analytics::F_INVALID_ARGS;
  }
  if (metadata.Id() == regionrules::kSceneAnalyzerId) {
    // A short record is not read; counts are bounded by the record's array.
    if (const sceneanalyzer::tagOutData* out = regionrules::SceneAnalyzerRecord(metadata)) {
      const int count = std::clamp(out->numMetadataEvents, 0, sceneanalyzer::kMaxOutEvents);
      int codes[sceneanalyzer::kMaxOutEvents];
      for (int i = 0; i < count; ++i) {
        codes[i] = out->events[i].eventname;
      }
      if (const int code = PickCode(codes, count)) {
        m_rule->OnEvent(code, metadata.GetTimeStamp());
      }
    }
  }
  m_rule->AddDrawingPrimitives(metadata.Primitives());
  return analytics::A_OK;
}

analytics::RESULT Plugin::Connect(analytics::IEventSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_rule->Subscribe(sink);
  return analytics::A_OK;
}

analytics::RESULT Plugin::Disconnect(analytics::IEventSink* sink) {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  m_rule->Unsubscribe(sink);
  return analytics::A_OK;
}

Configuration Plugin::ConfigurationForTest() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  return m_config;
}

// The library's one module.
struct Module {
  using Object = Plugin;
  static constexpr const char* kName = "camera sabotage";
  static const analytics::Manifest& TheManifest() { return MyManifest::TheManifest; }
  static bool Supports(const std::string& id) { return MyManifest::IdIsSupported(id); }
};

using Factory = analytics::ModuleFactory<Module>;

}  // namespace camera_sabotage

SCENA_EXPORT_FACTORY(camera_sabotage::Factory)
