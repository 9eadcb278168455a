#include "rulestandin/StandInRule.h"

#include <algorithm>

#include "analytics/ProfileDoc.h"
#include "analytics/Trace.h"

namespace rulestandin {

StandInRule::StandInRule(const analytics::Manifest& manifest, const char* name)
    : m_manifest(manifest), m_name(name) {
  analytics::Trace()("Plugin::Plugin() - IPlugin implementation by %s\n", m_name);
}

StandInRule::~StandInRule() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  for (analytics::IEventSink* sink : m_sinks) {
    sink->Release();
  }
  m_sinks.clear();
  analytics::Trace()("Plugin::~Plugin() - IPlugin implementation by %s\n", m_name);
}

analytics::RESULT StandInRule::GetId(std::string& id) {
  id = m_manifest.Id();
  return analytics::A_OK;
}

analytics::RESULT StandInRule::SetConfiguration(const std::string& configuration) {
  analytics::ProfileDoc document;
  const bool parsed = document.ParseString(configuration);
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (parsed) {
    m_configuration = configuration;
  }
  return analytics::A_OK;
}

analytics::RESULT StandInRule::GetConfiguration(std::string& configuration) {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  configuration = m_configuration;
  return analytics::A_OK;
}

analytics::RESULT StandInRule::Start() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  m_started = true;
  return analytics::A_OK;
}

analytics::RESULT StandInRule::Stop() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (!m_started) {
    return analytics::F_INVALID_ARGS;
  }
  m_started = false;
  return analytics::A_OK;
}

analytics::RESULT StandInRule::Control(int, void*, size_t) {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  return m_started ? analytics::A_OK : analytics::F_INVALID_ARGS;
}

analytics::RESULT StandInRule::OnMetadata(analytics::Metadata&) {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (!m_started) {
    return analytics::F_INVALID_ARGS;
  }
  ++m_metadataTaken;
  return analytics::A_OK;
}

analytics::RESULT StandInRule::Connect(analytics::IEventSink* sink) {
  if (sink == nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end()) {
    m_sinks.push_back(sink);
    sink->AddRef();
  }
  return analytics::A_OK;
}

analytics::RESULT StandInRule::Disconnect(analytics::IEventSink* sink) {
  if (sink == nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
  if (found != m_sinks.end()) {
    m_sinks.erase(found);
    sink->Release();
  }
  return analytics::A_OK;
}

size_t StandInRule::MetadataTaken() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  return m_metadataTaken;
}

size_t StandInRule::SinkCount() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  return m_sinks.size();
}

}  // namespace rulestandin
