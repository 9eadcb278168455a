#include "tavik/settings/IniWatcher.h"

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::settings {

class IniWatcher::IniWatcherImpl : public IChangeCallback {
 public:
  IniWatcherImpl(TavikSettingsClient* client, core::IniFile* target)
      : logger_(core::Logger::GetLogger("IniWatcher")), client_(client), target_(target) {}

  ~IniWatcherImpl() override { client_->UnSubscribe(this); }

  void OnChange(const GroupNameCollection& groups, const core::IniFile& ini) override {
    osa::MutexAutoLock guard(&lock_);
    for (const std::string& group : groups) {
      pending_values_.RemoveGroup(group);
    }
    changed_groups_.insert(groups.begin(), groups.end());
    pending_values_.MergeSettings(ini);
    pending_ = true;
  }

  bool Update() {
    if (!updated_) {
      target_->Clear();
      client_->GetSettings(patterns_, *target_);
      client_->Subscribe(this, patterns_);
      updated_ = true;
      return true;
    }
    osa::MutexAutoLock guard(&lock_);
    return ApplyLocked();
  }

  bool TryUpdate() {
    if (!updated_) {
      throw osa::Exception(std::string("TryUpdate called before Update"));
    }
    osa::MutexAutoLock guard(&lock_, 0, false);
    if (!guard.IsLocked()) {
      return false;
    }
    return ApplyLocked();
  }

  core::Logger* logger_;
  TavikSettingsClient* client_;
  GroupNameCollection patterns_;
  bool updated_ = false;
  osa::Mutex lock_;
  bool pending_ = false;                // Guarded by lock_.
  GroupNameCollection changed_groups_;  // Guarded by lock_.
  core::IniFile pending_values_;        // Guarded by lock_.
  core::IniFile* target_;

 private:
  bool ApplyLocked() {
    if (!pending_) {
      return false;
    }
    for (const std::string& group : changed_groups_) {
      target_->RemoveGroup(group);
    }
    target_->MergeSettings(pending_values_);
    changed_groups_.clear();
    pending_values_.Clear();
    pending_ = false;
    return true;
  }
};

IniWatcher::IniWatcher(TavikSettingsClient* client, core::IniFile* target_ini) {
  if (client == nullptr) {
    throw osa::Exception("%s was NULL", "client");
  }
  if (target_ini == nullptr) {
    throw osa::Exception("%s was NULL", "targetIni");
  }
  impl_ = std::make_unique<IniWatcherImpl>(client, target_ini);
}

IniWatcher::~IniWatcher() = default;

void IniWatcher::AddPattern(const std::string& name_or_pattern) {
  impl_->patterns_.insert(name_or_pattern);
}

bool IniWatcher::Update() {
  return impl_->Update();
}

bool IniWatcher::TryUpdate() {
  return impl_->TryUpdate();
}

}  // namespace tavik::settings
