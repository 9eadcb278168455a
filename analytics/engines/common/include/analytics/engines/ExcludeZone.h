#pragma once

#include <string>

#include "analytics/types/Point.h"

namespace analytics::engines {

// One exclude zone of an engine's profile: an id and a polygon on the
// 0..10000 scale. Value type; one owner.
class ExcludeZone {
 public:
  ExcludeZone() = default;
  virtual ~ExcludeZone() = default;
  ExcludeZone(const ExcludeZone&) = default;
  ExcludeZone& operator=(const ExcludeZone&) = default;

  int Id() const { return m_id; }
  void Id(int id) { m_id = id; }
  const types::Points& Vertices() const { return m_vertices; }
  void Vertices(const types::Points& vertices) { m_vertices = vertices; }
  void AddPoint(const types::Point& point) { m_vertices.push_back(point); }
  void AddPoint(int x, int y) { m_vertices.emplace_back(x, y); }

  // Appends the zone's id and points, for diagnostics.
  virtual void Print(std::string& text) const {
    text += "\t\tId            : " + std::to_string(m_id) + "\n";
    text += "\t\tPoints        : ";
    for (const auto& p : m_vertices) {
      text += "(" + std::to_string(p.X()) + ", " + std::to_string(p.Y()) + ") ";
    }
    text += "\n";
  }

 private:
  int m_id = 0;
  types::Points m_vertices;
};

}  // namespace analytics::engines
