#include "motiondetection/ConfigurationServer.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace motiondetection {

class ConfigurationServer::ConfigurationServerImpl : public tavik::settings::IChangeCallback {
 public:
  ConfigurationServerImpl()
      : m_settingClient(tavik::settings::TavikSettingsClient::kMultiThreaded), m_mutex(true) {
    try {
      m_settingClient.Subscribe(this, "Video/MotionDetection*");
      // The subscription travels without an answer; a read behind it on the
      // same connection returns once the server has it, so no change made
      // after construction goes unnoticed.
      tavik::core::IniFile ignored;
      m_settingClient.GetSettings("Video/MotionDetection", ignored);
    } catch (...) {
      // Serves reads without notifications; there is no retry.
    }
  }

  ~ConfigurationServerImpl() override {
    std::cout << "MDConfiguration - ConfigurationServerImpl::~ConfigurationServerImpl()"
              << std::endl;
    // Outside m_mutex: a notification in progress holds the client's dispatch
    // lock while it waits for m_mutex.
    try {
      m_settingClient.UnSubscribe(this);
    } catch (...) {
    }
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    for (analytics::IChange* subscriber : m_subscribers) {
      subscriber->Release();
    }
    m_subscribers.clear();
  }

  void Add(analytics::IChange* subscriber) {
    if (subscriber == nullptr) {
      return;
    }
    analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) != m_subscribers.end()) {
      return;
    }
    m_subscribers.push_back(subscriber);
    subscriber->AddRef();
  }

  void Remove(analytics::IChange* subscriber) {
    if (subscriber == nullptr) {
      return;
    }
    analytics::IChange* found = nullptr;
    {
      analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
      auto it = std::find(m_subscribers.begin(), m_subscribers.end(), subscriber);
      if (it == m_subscribers.end()) {
        return;
      }
      found = *it;
      m_subscribers.erase(it);
    }
    // The last reference may destroy the subscriber: not under our lock.
    found->Release();
  }

  void OnChange(const tavik::settings::GroupNameCollection& /*groups*/,
                const tavik::core::IniFile& /*settings*/) override {
    try {
      analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
      for (analytics::IChange* subscriber : m_subscribers) {
        subscriber->OnChanged();
      }
    } catch (...) {
    }
  }

 private:
  std::vector<analytics::IChange*> m_subscribers;  // Guarded by m_mutex.
  tavik::settings::TavikSettingsClient m_settingClient;
  analytics::Mutex m_mutex;
};

ConfigurationServer::ConfigurationServerImpl* ConfigurationServer::m_impl = nullptr;
analytics::Mutex ConfigurationServer::m_mutex(true);

namespace {

// Ends the implementation when the library is unloaded or the process exits.
struct ImplOwner {
  ~ImplOwner() { delete impl; }
  ConfigurationServer::ConfigurationServerImpl* impl = nullptr;
};
ImplOwner sOwner;

}  // namespace

ConfigurationServer::ConfigurationServerImpl* ConfigurationServer::GetImpl() {
  analytics::AutoLock<analytics::Mutex> lock(m_mutex, true);
  if (m_impl == nullptr) {
    m_impl = new ConfigurationServerImpl();
    sOwner.impl = m_impl;
  }
  return m_impl;
}

void ConfigurationServer::GetConfiguration(Configuration& config) {
  config = Configuration();
}

void ConfigurationServer::Subscribe(analytics::IChange* subscriber) {
  GetImpl()->Add(subscriber);
}

void ConfigurationServer::Unsubscribe(analytics::IChange* subscriber) {
  GetImpl()->Remove(subscriber);
}

}  // namespace motiondetection
