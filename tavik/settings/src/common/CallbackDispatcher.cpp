#include "tavik/settings/common/CallbackDispatcher.h"

#include <exception>
#include <vector>

namespace tavik::settings::common {

CallbackDispatcher::CallbackDispatcher() : mutex_("CallbackDispatcher") {}

CallbackDispatcher::~CallbackDispatcher() = default;

void CallbackDispatcher::AddCallback(IChangeCallback* cb, const GroupNameCollection& groups) {
  osa::MutexAutoLock lock(&mutex_);
  callbacks_[cb].AddNamesAndPatterns(groups);
}

void CallbackDispatcher::AddCallback(IChangeCallback* cb, const GroupNameMatcher& matcher) {
  osa::MutexAutoLock lock(&mutex_);
  callbacks_[cb].Merge(matcher);
}

void CallbackDispatcher::RemoveCallback(IChangeCallback* cb) {
  osa::MutexAutoLock lock(&mutex_);
  callbacks_.erase(cb);
}

void CallbackDispatcher::OnChange(const GroupNameCollection& changed,
                                  const core::IniFile& settings) const {
  osa::MutexAutoLock lock(&mutex_);
  std::vector<IChangeCallback*> order;
  order.reserve(callbacks_.size());
  for (const auto& entry : callbacks_) {
    order.push_back(entry.first);
  }
  std::exception_ptr first_error;
  for (IChangeCallback* cb : order) {
    // A callback may have removed another (or itself) meanwhile.
    auto it = callbacks_.find(cb);
    if (it == callbacks_.end()) {
      continue;
    }
    GroupNameCollection selected;
    it->second.GetMatchingGroups(changed, selected);
    if (selected.empty()) {
      continue;
    }
    try {
      cb->OnChange(selected, settings);
    } catch (...) {
      if (!first_error) {
        first_error = std::current_exception();
      }
    }
  }
  if (first_error) {
    std::rethrow_exception(first_error);
  }
}

void CallbackDispatcher::OnChange(const core::IniFile& settings) const {
  GroupNameCollection changed;
  for (const auto& group : settings) {
    changed.insert(changed.end(), group.first);
  }
  OnChange(changed, settings);
}

void CallbackDispatcher::GetAllSubscribedGroups(GroupNameCollection& out) const {
  osa::MutexAutoLock lock(&mutex_);
  for (const auto& entry : callbacks_) {
    out.insert(entry.second.GetNames().begin(), entry.second.GetNames().end());
    out.insert(entry.second.GetPatterns().begin(), entry.second.GetPatterns().end());
  }
}

}  // namespace tavik::settings::common
