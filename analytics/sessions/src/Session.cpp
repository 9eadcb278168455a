#include "Session.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "analytics/PluginManager.h"
#include "analytics/TimerThread.h"
#include "analytics/WindowBlankingChanges.h"

namespace sessionmanager {
namespace {

using analytics::IPlugin;
using analytics::RESULT;

// The module's interface I with one reference for the caller, or null when
// the module does not offer it.
template <typename I>
I* Query(analytics::Interface* module) {
  void* result = nullptr;
  if (module == nullptr || module->QueryInterface(I::Guid(), &result) != analytics::A_OK) {
    return nullptr;
  }
  return static_cast<I*>(result);
}

// The module's id; "" when it does not answer as a plug-in.
std::string IdOf(IPlugin* module) {
  std::string id;
  if (IPlugin* plugin = Query<IPlugin>(module)) {
    plugin->GetId(id);
    plugin->Release();
  }
  return id;
}

IPlugin* FindById(const std::vector<IPlugin*>& list, const std::string& id) {
  auto found = std::find_if(list.begin(), list.end(),
                            [&id](IPlugin* module) { return IdOf(module) == id; });
  return found == list.end() ? nullptr : *found;
}

// Disconnects `sink` from every module of `sources` that offers the source
// interface.
template <typename Source, typename Sink>
void DisconnectFromSources(const std::vector<IPlugin*>& sources, Sink* sink) {
  for (IPlugin* module : sources) {
    if (Source* source = Query<Source>(module)) {
      source->Disconnect(sink);
      source->Release();
    }
  }
}

// Drops the modules whose ids are no longer wanted and appends the new ones,
// created but neither configured, connected nor started.
template <typename Sink, typename Source>
void UpdateModules(std::vector<IPlugin*>& list, const std::set<std::string>& wanted,
                   const std::vector<IPlugin*>& sources) {
  std::set<std::string> present;
  for (IPlugin* module : list) {
    present.insert(IdOf(module));
  }
  std::vector<std::string> added;
  std::vector<std::string> gone;
  std::set_difference(wanted.begin(), wanted.end(), present.begin(), present.end(),
                      std::back_inserter(added));
  std::set_difference(present.begin(), present.end(), wanted.begin(), wanted.end(),
                      std::back_inserter(gone));
  for (const std::string& id : gone) {
    IPlugin* module = FindById(list, id);
    if (module == nullptr) {
      continue;
    }
    Sink* sink = Query<Sink>(module);
    if (sink == nullptr) {
      // Not removable: it stays until the session goes.
      continue;
    }
    // Disconnected before it is stopped, so no source delivers to a stopped
    // module.
    DisconnectFromSources<Source>(sources, sink);
    sink->Release();
    module->Stop();
    list.erase(std::find(list.begin(), list.end(), module));
    module->Release();
  }
  analytics::PluginManager manager;
  for (const std::string& id : added) {
    analytics::IFactory* factory = manager.GetFactory(id);
    if (factory == nullptr) {
      continue;
    }
    analytics::Interface* object = nullptr;
    if (factory->CreateObject(&object, id) == analytics::A_OK && object != nullptr) {
      if (IPlugin* module = Query<IPlugin>(object)) {
        list.push_back(module);
      }
      object->Release();
    }
    factory->Release();
  }
}

// Connects every sink of `sinks` to the sources it depends on (its manifest's
// dependencies), or to every source when it names none.
template <typename Source, typename Sink>
void ConnectSourceToSink(const std::vector<IPlugin*>& sources, const std::vector<IPlugin*>& sinks) {
  analytics::PluginManager manager;
  for (IPlugin* module : sinks) {
    Sink* sink = Query<Sink>(module);
    if (sink == nullptr) {
      continue;
    }
    analytics::Manifest manifest;
    manager.GetManifest(manifest, IdOf(module));
    const std::vector<std::string> dependencies = manifest.Dependencies();
    if (!dependencies.empty()) {
      for (const std::string& dependency : dependencies) {
        if (Source* source = Query<Source>(FindById(sources, dependency))) {
          source->Connect(sink);
          source->Release();
        }
      }
    } else {
      for (IPlugin* candidate : sources) {
        if (Source* source = Query<Source>(candidate)) {
          source->Connect(sink);
          source->Release();
        }
      }
    }
    sink->Release();
  }
}

// Teardown: stops every sink-side module again and disconnects it.
template <typename Source, typename Sink>
void DisconnectSourceFromSink(const std::vector<IPlugin*>& sources,
                              const std::vector<IPlugin*>& sinks) {
  for (IPlugin* module : sinks) {
    module->Stop();
    if (Sink* sink = Query<Sink>(module)) {
      DisconnectFromSources<Source>(sources, sink);
      sink->Release();
    }
  }
}

std::vector<IPlugin*> SourceList(IPlugin* mediaSource) {
  std::vector<IPlugin*> list;
  if (mediaSource != nullptr) {
    list.push_back(mediaSource);
  }
  return list;
}

}  // namespace

Session::Session() {
  std::printf("Session::Session() - ISession implementation by sessionmanager\n");
}

Session::~Session() {
  std::printf("Session::~Session() - ISession implementation by sessionmanager\n");
  try {
    StopSession();
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    m_started = false;
    DisconnectSourceFromSink<analytics::IEventSource, analytics::IEventSink>(m_rules, m_sinks);
    DisconnectSourceFromSink<analytics::IOnvifMetadataSource, analytics::IOnvifMetadataSink>(
        m_rules, m_sinks);
    DisconnectSourceFromSink<analytics::IMetadataSource, analytics::IMetadataSink>(m_engines,
                                                                                   m_rules);
    DisconnectSourceFromSink<analytics::IVideoSource, analytics::IVideoSink>(
        SourceList(m_mediaSource), m_engines);
    if (m_mediaSource != nullptr) {
      m_mediaSource->Release();
      m_mediaSource = nullptr;
    }
    for (Modules* list : {&m_engines, &m_rules, &m_sinks}) {
      for (IPlugin* module : *list) {
        module->Release();
      }
      list->clear();
    }
    analytics::WindowBlankingChanges::Instance().Stop();
    analytics::TimerThread::Instance()->Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Session::~Session() failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Session::~Session() failed\n");
  }
}

RESULT Session::SetConfiguration(const std::string& profile) {
  if (profile.empty()) {
    return analytics::F_INVALID_ARGS;
  }
  try {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    m_profileDoc = std::make_unique<ProfileDoc>(profile.data(),
                                                static_cast<unsigned int>(profile.size()));
    const std::set<std::string> sinks = m_profileDoc->GetEventSinks();
    const std::set<std::string> rules = m_profileDoc->GetActiveRules();
    const std::set<std::string> engines = m_profileDoc->GetEngines(rules);
    const std::string mediaSource = m_profileDoc->GetMediaSource();

    UpdateMediaSource(mediaSource);
    UpdateModules<analytics::IEventSink, analytics::IEventSource>(m_sinks, sinks, m_rules);
    UpdateModules<analytics::IMetadataSink, analytics::IMetadataSource>(m_rules, rules, m_engines);
    UpdateModules<analytics::IVideoSink, analytics::IVideoSource>(m_engines, engines,
                                                                  SourceList(m_mediaSource));
    if (m_mediaSource == nullptr && m_engines.empty() && m_rules.empty() && m_sinks.empty()) {
      std::fprintf(stderr, "SessionImpl::SetConfiguration() ERROR: everything is empty\n");
      return analytics::F_INVALID_ARGS;
    }
    UpdateConfiguration();
    ConnectSourceToSink<analytics::IEventSource, analytics::IEventSink>(m_rules, m_sinks);
    ConnectSourceToSink<analytics::IOnvifMetadataSource, analytics::IOnvifMetadataSink>(m_rules,
                                                                                        m_sinks);
    ConnectSourceToSink<analytics::IMetadataSource, analytics::IMetadataSink>(m_engines, m_rules);
    ConnectSourceToSink<analytics::IVideoSource, analytics::IVideoSink>(SourceList(m_mediaSource),
                                                                      m_engines);
    if (!m_started) {
      analytics::TimerThread::Instance()->Start();
      analytics::WindowBlankingChanges::Instance().Start();
    } else {
      StartSession();
    }
    return analytics::A_OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SessionImpl::SetConfiguration() ERROR: %s\n", e.what());
    return analytics::F_MEMORY;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

RESULT Session::GetConfiguration(std::string& profile) {
  try {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    profile = m_profileDoc ? m_profileDoc->GetConfiguration("") : std::string();
    return analytics::A_OK;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

RESULT Session::Start() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (!m_started) {
    StartSession();
    m_started = true;
  }
  return analytics::A_OK;
}

RESULT Session::Stop() {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (m_started) {
    StopSession();
    m_started = false;
  }
  return analytics::A_OK;
}

RESULT Session::Control(int cmd, void* params, size_t paramsize) {
  analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
  if (!m_started) {
    return analytics::F_INVALID_ARGS;
  }
  for (IPlugin* module : m_engines) {
    module->Control(cmd, params, paramsize);
  }
  for (IPlugin* module : m_rules) {
    module->Control(cmd, params, paramsize);
  }
  return analytics::A_OK;
}

void Session::UpdateMediaSource(const std::string& newId) {
  if (m_mediaSource != nullptr) {
    if (IdOf(m_mediaSource) == newId) {
      return;
    }
    // The old source stops delivering before its sinks are taken from it.
    m_mediaSource->Stop();
    if (auto* source = Query<analytics::IVideoSource>(m_mediaSource)) {
      for (IPlugin* engine : m_engines) {
        if (auto* sink = Query<analytics::IVideoSink>(engine)) {
          source->Disconnect(sink);
          sink->Release();
        }
      }
      source->Release();
    }
    m_mediaSource->Release();
    m_mediaSource = nullptr;
  }
  if (newId.empty()) {
    return;
  }
  analytics::PluginManager manager;
  analytics::IFactory* factory = manager.GetFactory(newId);
  if (factory == nullptr) {
    return;
  }
  analytics::Interface* object = nullptr;
  factory->CreateObject(&object, newId);
  if (object != nullptr) {
    m_mediaSource = Query<IPlugin>(object);
    object->Release();
  }
  factory->Release();
}

void Session::UpdateConfiguration() {
  auto configure = [this](IPlugin* module) {
    module->SetConfiguration(m_profileDoc->GetConfiguration(IdOf(module)));
  };
  std::for_each(m_sinks.begin(), m_sinks.end(), configure);
  std::for_each(m_rules.begin(), m_rules.end(), configure);
  std::for_each(m_engines.begin(), m_engines.end(), configure);
  if (m_mediaSource != nullptr) {
    configure(m_mediaSource);
  }
}

void Session::StartSession() {
  for (IPlugin* module : m_sinks) {
    module->Start();
  }
  for (IPlugin* module : m_rules) {
    module->Start();
  }
  for (IPlugin* module : m_engines) {
    module->Start();
  }
  if (m_mediaSource != nullptr) {
    m_mediaSource->Start();
  }
}

void Session::StopSession() {
  if (m_mediaSource != nullptr) {
    m_mediaSource->Stop();
  }
  for (Modules* list : {&m_engines, &m_rules, &m_sinks}) {
    for (IPlugin* module : *list) {
      module->Stop();
    }
  }
}

}  // namespace sessionmanager
