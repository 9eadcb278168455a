#pragma once

#include <string>
#include <vector>

#include "profilemanager/Profile.h"

namespace profilemanager {

// The profiles index: <profiles><profile id= fileName= [active="1"]/>...
class ProfilesDoc {
 public:
  ProfilesDoc() = delete;

  // Appends a stopped record per valid entry to `profiles` (the caller owns
  // them) and the ones marked active also to `profiles2Activate`. False (lists
  // untouched) when the index does not parse.
  static bool Load(const std::string& filename, std::vector<Profile*>& profiles,
                   std::vector<Profile*>& profiles2Activate);
  // Rewrites the entries in list order, active="1" for the running one. A
  // missing index is created; a malformed one, or one whose root is not
  // "profiles", is left alone and false returned, as is a failed write.
  static bool Save(const std::vector<Profile*>& profiles, const std::string& filename);
};

}  // namespace profilemanager
