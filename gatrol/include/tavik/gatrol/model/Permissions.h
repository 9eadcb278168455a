#pragma once

#include <set>

#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/model/Uuid.h"

namespace tavik::gatrol::model {

// One permission identifier and the group bits that hold it.
struct PermissionEntry {
  const char* id;
  unsigned mask;
};

// The permission identifiers and their group masks.
extern const PermissionEntry kPermissionTable[16];

// The permission set of a group: every identifier whose mask has the group's
// bit; admins hold every identifier. Group 0 and the no-account value hold none.
std::set<_uuid_t> PermissionsOfGroup(Group group);

}  // namespace tavik::gatrol::model
