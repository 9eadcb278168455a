#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/Mutex.h"
#include "analytics/PluginFactory.h"
#include "analytics/ReferenceCounting.h"

namespace sources {

// The shell every media source plug-in shares: the factory, the plug-in
// object and its interface table. A source library supplies Traits:
//   static const analytics::Manifest& TheManifest();
//   static constexpr const char* kName;      (the trace lines' name)
//   using Sender = ...;                      (its frame sender thread: Start,
//                                             Stop, Connect, Disconnect)
//   static analytics::RESULT Configure(const std::string& text, Sender& sender);
//
// The plug-in is thread-safe: m_lock serialises configuration, start, stop
// and control; Connect and Disconnect go straight to the sender, whose own
// lock serialises them with frame delivery.
template <typename Traits>
class SourcePlugin : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                     public analytics::IPlugin,
                     public analytics::IVideoSource {
  SCENA_BEGIN_INTERFACE_MAP(SourcePlugin)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IVideoSource)
  SCENA_END_INTERFACE_MAP()

 public:
  SourcePlugin() : m_sendingThread(std::make_unique<typename Traits::Sender>()) {
    std::printf("Plugin::Plugin() - IPlugin implementation by %s\n", Traits::kName);
  }

  analytics::RESULT GetId(std::string& id) override {
    id = Traits::TheManifest().Id();
    return analytics::A_OK;
  }
  // Stores the text (also one that is refused) and hands the items to the
  // sender; a running sender takes most of them at its next start.
  analytics::RESULT SetConfiguration(const std::string& configuration) override {
    try {
      analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
      m_configuration = configuration;
      return Traits::Configure(configuration, *m_sendingThread);
    } catch (...) {
      return analytics::F_MEMORY;
    }
  }
  analytics::RESULT GetConfiguration(std::string& configuration) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    configuration = m_configuration;
    return analytics::A_OK;
  }
  analytics::RESULT Start() override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (!m_started) {
      m_sendingThread->Start();
      m_started = true;
    }
    return analytics::A_OK;
  }
  // Holds the lock while the sender's thread ends.
  analytics::RESULT Stop() override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    if (m_started) {
      m_started = false;
      m_sendingThread->Stop();
    }
    return analytics::A_OK;
  }
  analytics::RESULT Control(int, void*, size_t) override {
    analytics::AutoLock<analytics::Mutex> lock(m_lock, true);
    return m_started ? analytics::A_OK : analytics::F_INVALID_ARGS;
  }
  // The frames carry the type their producer gives them.
  analytics::RESULT GeneratedMediaType(analytics::MediaType& type) override {
    type = analytics::kIYCC444;
    return analytics::A_OK;
  }
  analytics::RESULT Connect(analytics::IVideoSink* sink) override {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    m_sendingThread->Connect(sink);
    return analytics::A_OK;
  }
  analytics::RESULT Disconnect(analytics::IVideoSink* sink) override {
    if (sink == nullptr) {
      return analytics::F_INVALID_ARGS;
    }
    m_sendingThread->Disconnect(sink);
    return analytics::A_OK;
  }

 protected:
  ~SourcePlugin() override {
    std::printf("Plugin::~Plugin() - IPlugin implementation by %s\n", Traits::kName);
    m_sendingThread.reset();
  }

 private:
  std::string m_configuration;  // Guarded by m_lock.
  bool m_started = false;       // Guarded by m_lock.
  analytics::Mutex m_lock{true};
  std::unique_ptr<typename Traits::Sender> m_sendingThread;
};

// The factory of a source plug-in: the manifest's own id only.
template <typename Traits>
struct SourceModule {
  using Object = SourcePlugin<Traits>;
  static constexpr const char* kName = Traits::kName;
  static const analytics::Manifest& TheManifest() { return Traits::TheManifest(); }
  static bool Supports(const std::string& id) { return id == Traits::TheManifest().Id(); }
};

template <typename Traits>
using SourceFactory = analytics::ModuleFactory<SourceModule<Traits>>;

}  // namespace sources
