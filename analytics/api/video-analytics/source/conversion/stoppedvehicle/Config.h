#pragma once

#include <string>

#include "conversion/StationaryObjectConfig.h"

namespace profile_conversion::stoppedvehicle {

// What the stopped vehicle behaviour's documents hold apart from the other
// behaviour of objects that stay: its rule plug-in and its maker template
// with the ranges it tells the client.
struct Behaviour {
  static std::string Id();
  static const char* const kTemplate;
  static constexpr int kDwellMin = 3;
  static constexpr int kDwellMax = 1000;
  static constexpr int kDelayMin = 3;
  static constexpr int kDelayMax = 300;
};

using Rule = StationaryObjectRule;
using Rules = RuleSet<Rule>::Rules;
using Config = StationaryObjectConfig<Behaviour>;

}  // namespace profile_conversion::stoppedvehicle
