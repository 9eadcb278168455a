#include "tavik/settings/server/SettingsManager.h"

#include "tavik/settings/server/ControlGroups.h"
#include "tavik/settings/server/GroupDiscriminator.h"

namespace tavik::settings::server {
namespace {

constexpr unsigned kForever = osa::Mutex::kInfinite;

class ReadGuard {
 public:
  explicit ReadGuard(osa::ReadWriteLock& lock) : lock_(lock) { lock_.ReadLock(kForever); }
  ~ReadGuard() {
    try {
      lock_.Release();
    } catch (...) {
    }
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  osa::ReadWriteLock& lock_;
};

// Holds the write lock; Release gives it back early (before notifying).
class WriteGuard {
 public:
  explicit WriteGuard(osa::ReadWriteLock& lock) : lock_(lock), held_(true) {
    lock_.WriteLock(kForever);
  }
  ~WriteGuard() { Release(); }
  void Release() {
    if (held_) {
      held_ = false;
      try {
        lock_.Release();
      } catch (...) {
      }
    }
  }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  osa::ReadWriteLock& lock_;
  bool held_;
};

GroupNameCollection GroupsOf(const core::IniFile& ini) {
  GroupNameCollection groups;
  for (const auto& group : ini) {
    groups.insert(groups.end(), group.first);
  }
  return groups;
}

}  // namespace

SettingsManager::SettingsManager() : SettingsManager(nullptr, nullptr, nullptr, false) {}

SettingsManager::SettingsManager(ISettingsPersister* persister, IRestrictedSettingsLoader* loader,
                                 IIncludeFilter* include_filter, bool defer_load)
    : persister_(persister),
      loader_(loader),
      include_filter_(include_filter),
      priority_filter_(std::make_unique<LoadPriorityIncludeFilter>()),
      lock_("SettingsMutex"),
      reload_mutex_("SettingsReload") {
  if (persister_ == nullptr) {
    return;
  }
  lock_.WriteLock(kForever);
  load_pending_ = true;
  if (!defer_load) {
    LoadSettings();
  }
}

SettingsManager::~SettingsManager() = default;

void SettingsManager::ConfigureSettingsCombiner(SettingsCombiner& combiner) const {
  if (include_filter_ != nullptr) {
    combiner.AddFilter(include_filter_);
  }
  combiner.AddFilter(priority_filter_.get());
}

void SettingsManager::LoadUserSettings() {
  SettingsCombiner combiner(user_settings_);
  persister_->LoadUserSettings(combiner);
  GroupDiscriminator::FilterOutRestrictedGroups(user_settings_);
  ControlGroups::DropFrom(user_settings_, "user file");
}

void SettingsManager::LoadSettings() {
  if (!load_pending_) {
    return;
  }
  load_pending_ = false;
  // The constructor took the write lock; give it back on every exit.
  struct Releaser {
    osa::ReadWriteLock& lock;
    ~Releaser() {
      try {
        lock.Release();
      } catch (...) {
      }
    }
  } releaser{lock_};

  {
    SettingsCombiner defaults(all_settings_);
    ConfigureSettingsCombiner(defaults);
    persister_->LoadDefaultSettings(defaults);
  }
  LoadUserSettings();
  if (user_settings_.HasGroup(kDeletedGroups)) {
    common::GroupNameMatcher deleted;
    const core::IniFile& user = user_settings_;
    for (const auto& entry : user[kDeletedGroups]) {
      deleted.AddNameOrPattern(entry.second);
    }
    GroupNameCollection doomed;
    deleted.GetMatchingGroups(all_settings_, doomed);
    ControlGroups::FilterOut(doomed);
    for (const std::string& group : doomed) {
      all_settings_.RemoveGroup(group);
    }
  }
  all_settings_.MergeSettings(user_settings_);
  GroupDiscriminator::FilterOutRestrictedGroups(all_settings_);
  if (loader_ != nullptr) {
    core::IniFile restricted;
    SettingsCombiner combiner(restricted);
    ConfigureSettingsCombiner(combiner);
    loader_->LoadRestrictedSettings(combiner);
    all_settings_.MergeSettings(restricted);
  }
  all_settings_.RemoveGroup(kDeletedGroups);
}

void SettingsManager::GetGroups(core::IniFile& out, const common::GroupNameMatcher& matcher) const {
  ReadGuard guard(lock_);
  GroupNameCollection selected;
  matcher.GetMatchingGroups(all_settings_, selected);
  for (const std::string& group : selected) {
    out.MergeSettings(all_settings_, group);
  }
}

void SettingsManager::GetGroups(core::IniFile& out, const std::string& name_or_pattern) const {
  common::GroupNameMatcher matcher;
  matcher.AddNameOrPattern(name_or_pattern);
  GetGroups(out, matcher);
}

void SettingsManager::WriteGroups(std::ostream& os, const common::GroupNameMatcher& matcher,
                                  const ISettingsSerializer& serializer) const {
  ReadGuard guard(lock_);
  serializer.OnSerialize(all_settings_, matcher, os);
}

void SettingsManager::DumpUserSettings(std::ostream& os) const {
  ReadGuard guard(lock_);
  user_settings_.SaveToStream(os);
}

void SettingsManager::DumpAllSettings(std::ostream& os) const {
  ReadGuard guard(lock_);
  all_settings_.SaveToStream(os);
}

void SettingsManager::PerformMergeUnlocked(const core::IniFile& changes, unsigned flags) {
  all_settings_.MergeSettings(changes);
  if ((flags & kNoPersist) == 0) {
    user_settings_.MergeSettings(changes);
    if (persister_ != nullptr) {
      persister_->SaveUserSettings(user_settings_);
    }
  }
}

void SettingsManager::Notify(const GroupNameCollection& changed,
                             const core::IniFile& settings) const {
  if (!changed.empty()) {
    dispatcher_.OnChange(changed, settings);
  }
}

void SettingsManager::MergeSettings(const core::IniFile& changes, unsigned flags) {
  core::IniFile copy;
  GroupDiscriminator::MergeUnrestrictedGroups(copy, changes);
  ControlGroups::DropFrom(copy, "client change");
  {
    WriteGuard guard(lock_);
    PerformMergeUnlocked(copy, flags);
  }
  Notify(GroupsOf(copy), copy);
}

bool SettingsManager::TestAndMerge(const core::IniFile& test, const core::IniFile& changes) {
  core::IniFile copy;
  GroupDiscriminator::MergeUnrestrictedGroups(copy, changes);
  ControlGroups::DropFrom(copy, "client change");
  {
    WriteGuard guard(lock_);
    if (!all_settings_.ContainsSettings(test)) {
      return false;
    }
    PerformMergeUnlocked(copy, 0);
  }
  Notify(GroupsOf(copy), copy);
  return true;
}

void SettingsManager::OverwriteSettings(const GroupNameCollection& names_or_patterns,
                                        const core::IniFile& settings) {
  common::GroupNameMatcher matcher;
  matcher.AddNamesAndPatterns(names_or_patterns);
  core::IniFile copy;
  GroupDiscriminator::MergeUnrestrictedGroups(copy, settings);
  ControlGroups::DropFrom(copy, "client change");
  GroupNameCollection changed;
  {
    WriteGuard guard(lock_);
    matcher.GetMatchingGroups(all_settings_, changed);
    GroupDiscriminator::FilterOutRestrictedGroups(changed);
    ControlGroups::FilterOut(changed);
    for (const std::string& group : changed) {
      all_settings_.RemoveGroup(group);
      user_settings_.RemoveGroup(group);
    }
    all_settings_.MergeSettings(copy);
    user_settings_.MergeSettings(copy);
    for (const std::string& entry : names_or_patterns) {
      user_settings_.ValueListAppendUnique(kDeletedGroups, entry);
    }
    if (persister_ != nullptr) {
      persister_->SaveUserSettings(user_settings_);
    }
  }
  for (const auto& group : copy) {
    changed.insert(group.first);
  }
  Notify(changed, copy);
}

void SettingsManager::OverwriteSettings(const std::string& name_or_pattern,
                                        const core::IniFile& settings) {
  OverwriteSettings(GroupNameCollection{name_or_pattern}, settings);
}

void SettingsManager::RestoreToDefaults(const common::GroupNameMatcher& matcher) {
  if (persister_ == nullptr) {
    return;
  }
  core::IniFile defaults;
  {
    // The priority filter is shared and has no lock of its own.
    osa::MutexAutoLock reload(&reload_mutex_);
    SettingsCombiner combiner(defaults);
    ConfigureSettingsCombiner(combiner);
    persister_->LoadDefaultSettings(combiner);
  }
  GroupNameCollection changed;
  core::IniFile change;
  {
    WriteGuard guard(lock_);
    matcher.GetMatchingGroups(user_settings_, changed);
    // The record of overwritten groups is never shortened.
    changed.erase(kDeletedGroups);
    for (const std::string& group : changed) {
      user_settings_.RemoveGroup(group);
      all_settings_.RemoveGroup(group);
    }
    GroupNameCollection restored;
    matcher.GetMatchingGroups(defaults, restored);
    GroupDiscriminator::FilterOutRestrictedGroups(restored);
    for (const std::string& group : restored) {
      user_settings_.MergeSettings(defaults, group);
      all_settings_.MergeSettings(defaults, group);
      change.MergeSettings(defaults, group);
      changed.insert(group);
    }
    persister_->SaveUserSettings(user_settings_);
  }
  Notify(changed, change);
}

void SettingsManager::Subscribe(IChangeCallback* cb, const common::GroupNameMatcher& matcher) {
  dispatcher_.AddCallback(cb, matcher);
}

void SettingsManager::Subscribe(IChangeCallback* cb, const GroupNameCollection& groups) {
  dispatcher_.AddCallback(cb, groups);
}

void SettingsManager::Subscribe(IChangeCallback* cb, const std::string& name_or_pattern) {
  common::GroupNameMatcher matcher;
  matcher.AddNameOrPattern(name_or_pattern);
  dispatcher_.AddCallback(cb, matcher);
}

void SettingsManager::Unsubscribe(IChangeCallback* cb) {
  dispatcher_.RemoveCallback(cb);
}

}  // namespace tavik::settings::server
