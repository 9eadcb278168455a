#pragma once

#include <mutex>

#include "tavik/core/Event.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/vorlan/ServiceSources.h"

namespace tavik::settings {
class TavikSettingsClient;
}  // namespace tavik::settings

namespace tavik::vorlan {

class VorlanEnv;

// Enabled while either the camera's own analytics ("[Analytics/Vantrel]
// Enabled") or the ObjectVideo analytics ("[Analytics/ObjectVideo]Enabled")
// is on. Subscribed to both groups from construction to destruction; every
// change of either value is reported to the listeners, also when the combined
// value stays the same.
//
// Thread-safe: OnChange runs on the settings client's thread, IsEnabled on
// any; the cached settings are guarded by cache_mutex_. Listeners run on the
// settings client's thread with the event's lock held and must not add or
// remove listeners of this source.
class VideoAnalyticsEnabledSource : public IServiceEnabledSource, public settings::IChangeCallback {
 public:
  static constexpr const char* kVantrelGroup = "Analytics/Vantrel";
  static constexpr const char* kObjectVideoGroup = "Analytics/ObjectVideo";

  // Reads both groups and subscribes; settings client failures propagate.
  explicit VideoAnalyticsEnabledSource(VorlanEnv* env);
  ~VideoAnalyticsEnabledSource() override;

  static IServiceEnabledSource* Create(VorlanEnv* env);

  void AddListener(core::IVoidDelegate1<bool>* listener) override;
  void RemoveListener(void* target) override;
  bool IsEnabled() const override;

  bool IsVantrelAnalyticsEnabled() const;
  bool IsObjectVideoEnabled() const;
  bool IsAnalyticsEnabled() const;
  // Whether either watched value in `settings` (missing: false) differs from
  // the cached one.
  bool WatchedSettingsUpdated(const core::IniFile& settings) const;
  void LoadSettingsFromSettingsStore();

  void OnChange(const settings::GroupNameCollection& groups,
                const core::IniFile& settings) override;

 private:
  settings::TavikSettingsClient* client_;
  core::Event1<bool> listeners_;
  mutable std::mutex cache_mutex_;
  core::IniFile cache_;  // Guarded by cache_mutex_.
};

}  // namespace tavik::vorlan
