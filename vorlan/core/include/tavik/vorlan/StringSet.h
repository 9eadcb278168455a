#pragma once

#include <set>
#include <string>

namespace tavik::vorlan {

// The texts of a request's array of C strings as an ordered set: duplicates
// collapse and the texts come out in byte-wise order. Null entries are
// skipped; a null array or a count below 1 gives the empty set.
std::set<std::string> MakeStringSet(const char* const* texts, int count);

}  // namespace tavik::vorlan
