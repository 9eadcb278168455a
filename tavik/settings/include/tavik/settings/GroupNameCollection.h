#pragma once

#include <set>
#include <string>

namespace tavik::settings {

// A set of settings group names and '*' patterns, in byte order, each once.
using GroupNameCollection = std::set<std::string>;

}  // namespace tavik::settings
