#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/ReadWriteLock.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/common/CallbackDispatcher.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/settings/server/IIncludeFilter.h"
#include "tavik/settings/server/IRestrictedSettingsLoader.h"
#include "tavik/settings/server/ISettingsPersister.h"
#include "tavik/settings/server/ISettingsSerializer.h"
#include "tavik/settings/server/LoadPriorityIncludeFilter.h"

namespace tavik::settings::server {

// The settings store: the user settings (what clients changed; what is
// persisted) and all settings (defaults, overlaid by the user settings, then
// by the restricted settings, plus changes made without persisting), the
// change operations clients request, and the subscribers to changes.
//
// Restricted groups (GroupDiscriminator) come only from the restricted
// loader: they are dropped silently from every change request and from the
// default and user layers. Overwritten names and patterns are recorded in the
// user settings' value list "TavikSettings/Data/DeletedGroups", so that
// default groups a client replaced stay replaced after a restart.
//
// Thread-safe. A reader-writer lock guards both images; subscribers are
// notified on the changing thread after that lock is released, while only
// the dispatcher's recursive mutex is held, so a subscriber may read or
// change settings through this manager. Lock waits have no limit; a lock
// failure throws tavik::osa::LockException. The persister, loader and
// include filter are not owned and must outlive the manager.
class SettingsManager {
 public:
  static constexpr const char* kDeletedGroups = "TavikSettings/Data/DeletedGroups";
  // Merge flag: change all settings only, do not store.
  static constexpr unsigned kNoPersist = 1;

  // No persister, no loader: empty, ready at once, nothing stored.
  SettingsManager();
  // With `defer_load` the settings lock stays held for writing until the
  // owner calls LoadSettings (from any thread), so every reader and writer
  // waits for the initial load; otherwise the load runs here.
  SettingsManager(ISettingsPersister* persister, IRestrictedSettingsLoader* loader,
                  IIncludeFilter* include_filter, bool defer_load);
  ~SettingsManager();
  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;

  // The initial load; called once. Releases the write lock the constructor
  // took, also when the load throws.
  void LoadSettings();

  void GetGroups(core::IniFile& out, const common::GroupNameMatcher& matcher) const;
  void GetGroups(core::IniFile& out, const std::string& name_or_pattern) const;
  void WriteGroups(std::ostream& os, const common::GroupNameMatcher& matcher,
                   const ISettingsSerializer& serializer) const;
  void DumpUserSettings(std::ostream& os) const;
  void DumpAllSettings(std::ostream& os) const;

  void MergeSettings(const core::IniFile& changes, unsigned flags = 0);
  // Merges (and stores) `changes` only when all settings hold every value of
  // `test`; test and merge happen under one lock. False: nothing changed and
  // nobody is notified.
  bool TestAndMerge(const core::IniFile& test, const core::IniFile& changes);
  // Replaces the selected groups as a whole by the groups of `settings`.
  void OverwriteSettings(const GroupNameCollection& names_or_patterns,
                         const core::IniFile& settings);
  void OverwriteSettings(const std::string& name_or_pattern, const core::IniFile& settings);
  // Puts the selected groups of the user settings back to the defaults.
  void RestoreToDefaults(const common::GroupNameMatcher& matcher);

  void Subscribe(IChangeCallback* cb, const common::GroupNameMatcher& matcher);
  void Subscribe(IChangeCallback* cb, const GroupNameCollection& groups);
  void Subscribe(IChangeCallback* cb, const std::string& name_or_pattern);
  // Also waits for a dispatch that is calling `cb` on another thread.
  void Unsubscribe(IChangeCallback* cb);

  const common::CallbackDispatcher& GetCallbackDispatcher() const { return dispatcher_; }

 private:
  void ConfigureSettingsCombiner(SettingsCombiner& combiner) const;
  void LoadUserSettings();
  void PerformMergeUnlocked(const core::IniFile& changes, unsigned flags);
  void Notify(const GroupNameCollection& changed, const core::IniFile& settings) const;

  ISettingsPersister* persister_;
  IRestrictedSettingsLoader* loader_;
  IIncludeFilter* include_filter_;
  std::unique_ptr<LoadPriorityIncludeFilter> priority_filter_;
  mutable osa::ReadWriteLock lock_;
  // Keeps two default reloads from running the priority filter at once.
  osa::Mutex reload_mutex_;
  bool load_pending_ = false;
  core::IniFile user_settings_;  // Guarded by lock_.
  core::IniFile all_settings_;   // Guarded by lock_.
  common::CallbackDispatcher dispatcher_;
};

}  // namespace tavik::settings::server
