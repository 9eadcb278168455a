#pragma once

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"

namespace tavik::settings {

// Receiver of settings changes. Registered by address: it must stay alive
// until it is unsubscribed. Where OnChange runs depends on who dispatches it
// (the settings client's connection thread, or the thread that changed the
// settings).
class IChangeCallback {
 public:
  virtual ~IChangeCallback() = default;
  // `groups`: the changed groups that this subscriber selected; `settings`:
  // the new content of the changed groups (a group that was removed is named
  // in `groups` but absent from `settings`).
  virtual void OnChange(const GroupNameCollection& groups, const core::IniFile& settings) = 0;
};

}  // namespace tavik::settings
