#pragma once

#include <string>

#include "analytics/types/Point.h"

namespace stoppedvehicle_engine {

// One exclude zone: an id and a polygon on the 0..10000 scale. Value type;
// one owner.
class RegionOfInterest {
 public:
  RegionOfInterest() = default;
  virtual ~RegionOfInterest() = default;
  RegionOfInterest(const RegionOfInterest&) = default;
  RegionOfInterest& operator=(const RegionOfInterest&) = default;

  int Id() const { return m_id; }
  void Id(int id) { m_id = id; }
  const analytics::types::Points& Vertices() const { return m_vertices; }
  void Vertices(const analytics::types::Points& vertices) { m_vertices = vertices; }
  void AddPoint(const analytics::types::Point& point) { m_vertices.push_back(point); }
  void AddPoint(int x, int y) { m_vertices.emplace_back(x, y); }

  // Appends the zone's id and points, for diagnostics.
  virtual void Print(std::string& text) const;

 private:
  int m_id = 0;
  analytics::types::Points m_vertices;
};

}  // namespace stoppedvehicle_engine
