#pragma once

#include "analytics/ProfileDoc.h"
#include "regionrules/Geometry.h"

namespace regionrules {

// The polygon points and the line points of a rule element (Point elements
// of ElementItem/Polygon and ElementItem/Line under its Parameters).
void ReadShape(analytics::ProfileDoc& doc, analytics::DocumentNode* node, Points& polygon,
               Points& line);

}  // namespace regionrules
