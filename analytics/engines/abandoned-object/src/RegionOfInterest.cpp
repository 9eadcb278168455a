#include "RegionOfInterest.h"

namespace abandonedobject_engine {

void RegionOfInterest::Print(std::string& text) const {
  text += "\t\tId            : " + std::to_string(m_id) + "\n";
  text += "\t\tPoints        : ";
  for (const auto& p : m_vertices) {
    text += "(" + std::to_string(p.X()) + ", " + std::to_string(p.Y()) + ") ";
  }
  text += "\n";
}

}  // namespace abandonedobject_engine
