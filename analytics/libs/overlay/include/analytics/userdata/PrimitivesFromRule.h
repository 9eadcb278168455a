#pragma once

#include <string>

#include "analytics/userdata/Primitive.h"
#include "analytics/userdata/Primitives.h"

namespace analytics::userdata {

// Draws one rule of a rule plug-in into a frame's primitive list: its region
// or line, its name, its direction arrow and its event count, with the ids
// 4r, 4r + 1, 4r + 2 and 4r + 3 for the rule at index r, in that order. Built
// for one call; no state beyond the index.
class PrimitivesFromRule {
 public:
  PrimitivesFromRule() = default;
  explicit PrimitivesFromRule(int ruleId) : m_ruleId(ruleId) {}

  int RuleId() const { return m_ruleId; }

  // Red when alarmed, else one of the 15 other colours by index.
  static Color GetColor(int ruleId, bool alarmed);

  // Shape and name, an arrow in `direction` at the centre of the bounding
  // box, and the count 100 units below it when count >= 0. Nothing for fewer
  // than two vertices. Always true.
  bool Get(Primitives& list, const std::string& name, int direction, const Points& vertices,
           bool alarmed, int count, bool drawName);
  // Shape and name only (count is not drawn). Always true.
  bool Get(Primitives& list, const std::string& name, const Points& vertices, bool alarmed,
           int count, bool drawName);
  // A polygon for three or more vertices, a line for two; the name at the
  // upper-left-most vertex plus (40, 40) when drawName and it is not empty.
  bool Draw(const Points& vertices, const std::string& name, Color color, Primitives& list,
            bool drawName);

 private:
  int m_ruleId = 0;
};

}  // namespace analytics::userdata
