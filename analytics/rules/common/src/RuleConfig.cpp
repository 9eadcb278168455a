#include "regionrules/RuleConfig.h"

#include "analytics/Settings.h"

namespace regionrules {

void ReadShape(analytics::ProfileDoc& doc, analytics::DocumentNode* node, Points& polygon,
               Points& line) {
  const std::string p = analytics::Settings::OnvifPrefix();
  const std::string base = p + ":Parameters/" + p + ":ElementItem/" + p + ":";
  doc.GetPoints(polygon, base + "Polygon/" + p + ":Point", node);
  doc.GetPoints(line, base + "Line/" + p + ":Point", node);
}

}  // namespace regionrules
