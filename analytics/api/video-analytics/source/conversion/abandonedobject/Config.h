#pragma once

#include <string>

#include "conversion/StationaryObjectConfig.h"

namespace profile_conversion::abandonedobject {

// What the abandoned object behaviour's documents hold apart from the other
// behaviour of objects that stay: its rule plug-in and its maker template
// with the ranges it tells the client.
struct Behaviour {
  static std::string Id();
  static const char* const kTemplate;
  static constexpr int kDwellMin = 5;
  static constexpr int kDwellMax = 1000;
  static constexpr int kDelayMin = 30;
  static constexpr int kDelayMax = 1800;
};

using Rule = StationaryObjectRule;
using Rules = RuleSet<Rule>::Rules;
using Config = StationaryObjectConfig<Behaviour>;

}  // namespace profile_conversion::abandonedobject
