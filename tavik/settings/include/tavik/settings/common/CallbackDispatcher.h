#pragma once

#include <map>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/common/GroupNameMatcher.h"

namespace tavik::settings::common {

// The subscribers of a settings store with their selections; calls them when
// groups change.
//
// Callbacks are not owned; each must stay registered-alive until removed.
// Thread-safe: one recursive mutex guards the map and is held for a whole
// dispatch, so AddCallback/RemoveCallback from another thread wait for a
// dispatch to end, and a callback may subscribe or unsubscribe (itself or
// others) from inside OnChange: the dispatch walks a copy of the subscribers
// and skips those removed meanwhile.
//
// A callback that throws does not keep the others from being called: every
// selected subscriber gets the change, then the first exception is rethrown
// to the caller of OnChange.
class CallbackDispatcher {
 public:
  CallbackDispatcher();
  ~CallbackDispatcher();
  CallbackDispatcher(const CallbackDispatcher&) = delete;
  CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

  // Widens the callback's selection (a new entry starts empty).
  void AddCallback(IChangeCallback* cb, const GroupNameCollection& groups);
  void AddCallback(IChangeCallback* cb, const GroupNameMatcher& matcher);
  // Drops the callback's whole entry; unknown callbacks are ignored.
  void RemoveCallback(IChangeCallback* cb);

  // Calls, in ascending callback address order, every callback whose
  // selection matches some of `changed` with that subset and `settings`.
  void OnChange(const GroupNameCollection& changed, const core::IniFile& settings) const;
  // The changed groups are the groups present in `settings`.
  void OnChange(const core::IniFile& settings) const;

  // Adds every name and pattern of every subscriber to `out`.
  void GetAllSubscribedGroups(GroupNameCollection& out) const;

 private:
  mutable osa::Mutex mutex_;
  std::map<IChangeCallback*, GroupNameMatcher> callbacks_;  // Guarded by mutex_.
};

}  // namespace tavik::settings::common
