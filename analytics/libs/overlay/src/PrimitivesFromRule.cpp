#include "analytics/userdata/PrimitivesFromRule.h"

#include <algorithm>

#include "analytics/userdata/Arrow.h"
#include "analytics/userdata/Line.h"
#include "analytics/userdata/Polygon.h"
#include "analytics/userdata/Text.h"

namespace analytics::userdata {

Color PrimitivesFromRule::GetColor(int ruleId, bool alarmed) {
  if (alarmed) {
    return Red;
  }
  return static_cast<Color>(ruleId % 15 + 1);
}

bool PrimitivesFromRule::Get(Primitives& list, const std::string& name, int direction,
                             const Points& vertices, bool alarmed, int count, bool drawName) {
  if (vertices.size() < 2) {
    return true;
  }
  const Color color = GetColor(m_ruleId, alarmed);
  Draw(vertices, name, color, list, drawName);

  int min_x = vertices.front().X(), max_x = min_x;
  int min_y = vertices.front().Y(), max_y = min_y;
  for (const Point& p : vertices) {
    min_x = std::min(min_x, p.X());
    max_x = std::max(max_x, p.X());
    min_y = std::min(min_y, p.Y());
    max_y = std::max(max_y, p.Y());
  }
  const Point centre(min_x + (max_x - min_x) / 2, min_y + (max_y - min_y) / 2);

  auto* arrow =
      new Arrow(static_cast<short>(4 * m_ruleId + 2), color, static_cast<Direction>(direction));
  arrow->Location(centre);
  list.Add(arrow);
  if (count >= 0) {
    auto* text = new Text(static_cast<short>(4 * m_ruleId + 3), color, std::to_string(count));
    text->Location(Point(centre.X(), centre.Y() + 100));
    list.Add(text);
  }
  return true;
}

bool PrimitivesFromRule::Get(Primitives& list, const std::string& name, const Points& vertices,
                             bool alarmed, int /*count*/, bool drawName) {
  if (vertices.size() >= 2) {
    Draw(vertices, name, GetColor(m_ruleId, alarmed), list, drawName);
  }
  return true;
}

bool PrimitivesFromRule::Draw(const Points& vertices, const std::string& name, Color color,
                              Primitives& list, bool drawName) {
  const short shape_id = static_cast<short>(4 * m_ruleId);
  if (vertices.size() >= 3) {
    auto* polygon = new Polygon(shape_id, color);
    for (const Point& p : vertices) {
      polygon->AddPoint(p);
    }
    list.Add(polygon);
  } else if (vertices.size() == 2) {
    auto* line = new Line(shape_id, color);
    line->SetPoints(vertices[0], vertices[1]);
    list.Add(line);
  }
  if (drawName && !name.empty() && !vertices.empty()) {
    Point anchor = vertices.front();
    for (const Point& p : vertices) {
      if (p.X() <= anchor.X() && p.Y() <= anchor.Y()) {
        anchor = p;
      }
    }
    auto* text = new Text(static_cast<short>(4 * m_ruleId + 1), color, name);
    text->Location(Point(anchor.X() + 40, anchor.Y() + 40));
    list.Add(text);
  }
  return true;
}

}  // namespace analytics::userdata
