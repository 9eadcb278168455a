#include "tavik/vorlan/VideoAnalyticsEnabledSource.h"

#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {
constexpr const char* kEnabled = "Enabled";
}  // namespace

VideoAnalyticsEnabledSource::VideoAnalyticsEnabledSource(VorlanEnv* env)
    : client_(env->GetTavikSettingsClient()) {
  LoadSettingsFromSettingsStore();
}

VideoAnalyticsEnabledSource::~VideoAnalyticsEnabledSource() {
  try {
    client_->UnSubscribe(this);
  } catch (...) {
  }
}

IServiceEnabledSource* VideoAnalyticsEnabledSource::Create(VorlanEnv* env) {
  return new VideoAnalyticsEnabledSource(env);
}

void VideoAnalyticsEnabledSource::LoadSettingsFromSettingsStore() {
  core::IniFile loaded;
  client_->GetSettings(settings::GroupNameCollection{kVantrelGroup, kObjectVideoGroup}, loaded);
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    cache_ = loaded;
  }
  client_->Subscribe(this, settings::GroupNameCollection{kVantrelGroup, kObjectVideoGroup});
}

void VideoAnalyticsEnabledSource::AddListener(core::IVoidDelegate1<bool>* listener) {
  listeners_.AddDelegate(listener);
}

void VideoAnalyticsEnabledSource::RemoveListener(void* target) { listeners_.RemoveDelegate(target); }

bool VideoAnalyticsEnabledSource::IsVantrelAnalyticsEnabled() const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  return cache_.GetBoolOrDefault(kVantrelGroup, kEnabled, false);
}

bool VideoAnalyticsEnabledSource::IsObjectVideoEnabled() const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  return cache_.GetBoolOrDefault(kObjectVideoGroup, kEnabled, false);
}

bool VideoAnalyticsEnabledSource::IsAnalyticsEnabled() const {
  return IsVantrelAnalyticsEnabled() || IsObjectVideoEnabled();
}

bool VideoAnalyticsEnabledSource::IsEnabled() const { return IsAnalyticsEnabled(); }

bool VideoAnalyticsEnabledSource::WatchedSettingsUpdated(const core::IniFile& settings) const {
  const bool vantrel = settings.GetBoolOrDefault(kVantrelGroup, kEnabled, false);
  const bool object_video = settings.GetBoolOrDefault(kObjectVideoGroup, kEnabled, false);
  std::lock_guard<std::mutex> lock(cache_mutex_);
  return vantrel != cache_.GetBoolOrDefault(kVantrelGroup, kEnabled, false) ||
         object_video != cache_.GetBoolOrDefault(kObjectVideoGroup, kEnabled, false);
}

void VideoAnalyticsEnabledSource::OnChange(const settings::GroupNameCollection& /*groups*/,
                                           const core::IniFile& settings) {
  if (!WatchedSettingsUpdated(settings))
    return;
  bool enabled;
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    cache_.MergeSettings(settings);
    enabled = cache_.GetBoolOrDefault(kVantrelGroup, kEnabled, false) ||
              cache_.GetBoolOrDefault(kObjectVideoGroup, kEnabled, false);
  }
  listeners_.FireEvent(enabled);
}

}  // namespace tavik::vorlan
