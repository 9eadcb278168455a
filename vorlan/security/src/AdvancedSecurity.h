#pragma once

#include <string>

namespace tavik::vorlan::onvif {

// The xs:duration of a key generation estimate: whole seconds below a minute,
// else minutes below an hour, else hours, each rounded to the nearest unit.
std::string EstimatedCreationTime(unsigned seconds);

}  // namespace tavik::vorlan::onvif
