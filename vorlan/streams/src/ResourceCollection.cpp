#include "tavik/vorlan/ResourceCollection.h"

#include <sstream>

namespace tavik::vorlan {

const ResourceCollection ResourceCollection::EMPTY;

bool ResourceCollection::IsValid() const {
  // Written as "at most" so that a NaN fails every comparison.
  return ipipe <= 100 && dsp <= 100 && bw <= 100 && cpu <= 100 && coproc <= 100;
}

std::string ResourceCollection::GetDebugString() const {
  std::ostringstream out;
  out << "ipipe = " << ipipe << " dsp = " << dsp << " bw = " << bw << " cpu = " << cpu
      << " coproc = " << coproc;
  return out.str();
}

}  // namespace tavik::vorlan
