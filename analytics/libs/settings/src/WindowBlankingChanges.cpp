#include "analytics/WindowBlankingChanges.h"

#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/Mutex.h"
#include "analytics/Trace.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace analytics {
namespace {

constexpr const char* kGroup = "Imaging/WindowBlanking";
constexpr const char* kGroupPattern = "Imaging/WindowBlanking*";
constexpr unsigned kMaxRegionGroups = 32;
constexpr unsigned kMaxRegionsInUse = 31;

std::string RegionGroup(unsigned n) {
  return std::string(kGroup) + "/" + "Region#" + std::to_string(n);
}

}  // namespace

class WindowBlankingChangesImpl : public tavik::settings::IChangeCallback {
 public:
  WindowBlankingChangesImpl()
      : m_mutex(true), m_osClient(tavik::settings::TavikSettingsClient::kMultiThreaded) {
    std::memset(&m_regions, 0, sizeof(m_regions));
  }
  ~WindowBlankingChangesImpl() override {
    // The client's connection thread must not call into a half-destroyed
    // object.
    try {
      Stop();
    } catch (...) {
    }
  }

  void Subscribe(WindowBlankingChangesCallback callback, void* context) {
    AutoLock<Mutex> lock(m_mutex, true);
    m_handlers.push_back({callback, context});
    if (m_regions.numberOfRegions > 0) {
      Deliver(m_handlers.back(), m_regions);
    }
  }

  void Unsubscribe(WindowBlankingChangesCallback callback, void* context) {
    AutoLock<Mutex> lock(m_mutex, true);
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
      if (it->callback == callback && it->context == context) {
        m_handlers.erase(it);
        return;
      }
    }
  }

  // The settings client is called outside m_mutex: its notification thread
  // holds the client's dispatch lock while it waits for m_mutex in OnChange,
  // so a fetch or an unsubscription under m_mutex would wait for each other
  // forever. m_controlMutex keeps Start and Stop in order instead.
  //
  // The subscription comes first and the read after it, so that no change
  // falls between the two (the read's round trip also makes sure the server
  // has the subscription). Notices that arrive meanwhile are kept aside and
  // merged after the read: they are the read's own changes or newer ones.
  void Start() {
    std::lock_guard<std::mutex> control(m_controlMutex);
    {
      AutoLock<Mutex> lock(m_mutex, true);
      if (m_subscribed) {
        return;
      }
      m_starting = true;
      m_pendingIni.Clear();
    }
    tavik::core::IniFile fetched;
    try {
      m_osClient.Subscribe(this, kGroupPattern);
      m_osClient.GetSettings(kGroupPattern, fetched);
    } catch (...) {
      m_osClient.UnSubscribe(this);
      AutoLock<Mutex> lock(m_mutex, true);
      m_starting = false;
      throw;
    }
    AutoLock<Mutex> lock(m_mutex, true);
    m_cachedIni.MergeSettings(fetched);
    m_cachedIni.MergeSettings(m_pendingIni);
    m_pendingIni.Clear();
    m_starting = false;
    Rebuild();
    m_subscribed = true;
  }

  void Stop() {
    std::lock_guard<std::mutex> control(m_controlMutex);
    {
      AutoLock<Mutex> lock(m_mutex, true);
      if (!m_subscribed) {
        return;
      }
    }
    m_osClient.UnSubscribe(this);
    AutoLock<Mutex> lock(m_mutex, true);
    m_subscribed = false;
  }

  void SetConfiguration(const WindowBlankingRegions& regions) {
    if (regions.numberOfRegions == 0) {
      return;
    }
    AutoLock<Mutex> lock(m_mutex, true);
    WindowBlankingRegions copy = regions;
    for (const auto& handler : m_handlers) {
      Deliver(handler, copy);
    }
  }

  void OnChange(const tavik::settings::GroupNameCollection& /*changedSections*/,
                const tavik::core::IniFile& ini) override {
    try {
      AutoLock<Mutex> lock(m_mutex, true);
      if (m_starting) {
        m_pendingIni.MergeSettings(ini);
        return;
      }
      m_cachedIni.MergeSettings(ini);
      Rebuild();
      for (const auto& handler : m_handlers) {
        Deliver(handler, m_regions);
      }
    } catch (const std::exception& e) {
      Trace()(0, "WindowBlankingChanges::OnChange() - %s\n", e.what());
    } catch (...) {
      Trace()(0, "WindowBlankingChanges::OnChange() - unknown exception\n");
    }
  }

 private:
  // Hands the callback its own copy: a core may write into what it is given.
  static void Deliver(const WindowBlankingChangesHandler& handler,
                      const WindowBlankingRegions& regions) {
    if (handler.callback == nullptr) {
      return;
    }
    WindowBlankingRegions copy = regions;
    handler.callback(handler.context, kWindowBlankingRequest, &copy,
                     static_cast<int>(sizeof(copy)));
  }

  // Guarded by m_mutex.
  void Rebuild() {
    try {
      const bool enabled = m_cachedIni.GetBoolOrDefault(kGroup, "Enabled", false);
      std::vector<bool> in_use;
      if (enabled) {
        m_maxRegions = 0;
        for (unsigned n = 1; n <= kMaxRegionGroups; ++n) {
          const std::string group = RegionGroup(n);
          if (!m_cachedIni.HasGroup(group)) {
            break;
          }
          ++m_maxRegions;
          std::string name;
          in_use.push_back(m_cachedIni.TryGetValue(name, group, "Name") && name != "Empty");
        }
      }
      if (m_maxRegions == 0) {
        return;
      }
      std::vector<rgba_t> colours;
      if (enabled) {
        for (unsigned n = 1; n <= m_maxRegions && n <= kMaxRegionGroups; ++n) {
          if (!in_use[n - 1]) {
            continue;
          }
          const std::string group = RegionGroup(n);
          rgba_t c;
          c.r = static_cast<uint8_t>(m_cachedIni.GetIntOrDefault(group, "ColorR", 0));
          c.g = static_cast<uint8_t>(m_cachedIni.GetIntOrDefault(group, "ColorG", 0));
          c.b = static_cast<uint8_t>(m_cachedIni.GetIntOrDefault(group, "ColorB", 0));
          c.a = static_cast<uint8_t>(m_cachedIni.GetIntOrDefault(group, "ColorA", 255));
          colours.push_back(c);
        }
      }
      if (colours.size() > kMaxRegionsInUse) {
        return;
      }
      std::memset(&m_regions, 0, sizeof(m_regions));
      m_regions.numberOfRegions = static_cast<uint32_t>(colours.size());
      for (std::size_t i = 0; i < colours.size(); ++i) {
        m_regions.color[i] = WindowBlankingChanges::ToYuv(colours[i]);
      }
    } catch (const std::exception& e) {
      Trace()(0, "WindowBlankingChanges - cannot read the regions: %s\n", e.what());
    }
  }

  std::list<WindowBlankingChangesHandler> m_handlers;  // Guarded by m_mutex.
  Mutex m_mutex;
  WindowBlankingRegions m_regions;  // Guarded by m_mutex.
  tavik::settings::TavikSettingsClient m_osClient;
  tavik::core::IniFile m_cachedIni;  // Guarded by m_mutex.
  unsigned m_maxRegions = 0;         // Guarded by m_mutex.
  bool m_subscribed = false;         // Guarded by m_mutex.
  // Start is between its subscription and its read. Guarded by m_mutex.
  bool m_starting = false;
  tavik::core::IniFile m_pendingIni;  // Guarded by m_mutex.
  std::mutex m_controlMutex;
};

namespace {

std::once_flag sOnce;
std::unique_ptr<WindowBlankingChangesImpl> sImpl;

}  // namespace

// Both live until the process ends; the watcher is destroyed first, its
// implementation (and settings connection) after it.
std::unique_ptr<WindowBlankingChanges> WindowBlankingChanges::m_sInstance;

WindowBlankingChanges& WindowBlankingChanges::Instance() {
  std::call_once(sOnce, [] {
    sImpl = std::make_unique<WindowBlankingChangesImpl>();
    m_sInstance.reset(new WindowBlankingChanges());
  });
  return *m_sInstance;
}

WindowBlankingChanges::WindowBlankingChanges() = default;
WindowBlankingChanges::~WindowBlankingChanges() = default;

void WindowBlankingChanges::Subscribe(WindowBlankingChangesCallback callback, void* context) const {
  sImpl->Subscribe(callback, context);
}

void WindowBlankingChanges::Unsubscribe(WindowBlankingChangesCallback callback,
                                        void* context) const {
  sImpl->Unsubscribe(callback, context);
}

void WindowBlankingChanges::Start() const {
  sImpl->Start();
}

void WindowBlankingChanges::Stop() const {
  sImpl->Stop();
}

void WindowBlankingChanges::SetConfiguration(const WindowBlankingRegions& regions) const {
  sImpl->SetConfiguration(regions);
}

WindowBlankingColor WindowBlankingChanges::ToYuv(const rgba_t& rgba) {
  const int r = rgba.r;
  const int g = rgba.g;
  const int b = rgba.b;
  // Right shifts of negative sums are arithmetic on this compiler (and
  // defined so since C++20).
  WindowBlankingColor c;
  c.y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  c.u = ((112 * b - 74 * g - 38 * r + 128) >> 8) + 128;
  c.v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
  return c;
}

}  // namespace analytics
