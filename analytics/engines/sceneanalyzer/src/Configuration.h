#pragma once

#include <string>
#include <vector>

#include "analytics/Scene.h"
#include "analytics/types/Point.h"
#include "sceneanalyzer/SceneAnalyzerTypes.h"

namespace sceneanalyzer {

// One exclude zone: an id (-1: none) and a polygon in the 0..10000 scale.
class RegionOfInterest {
 public:
  using Polygon = std::vector<analytics::types::Point>;
  virtual ~RegionOfInterest() = default;

  int Id() const { return m_id; }
  void Id(int id) { m_id = id; }
  const Polygon& Vertices() const { return m_vertices; }
  void Vertices(const Polygon& polygon) { m_vertices = polygon; }
  void AddPoint(const analytics::types::Point& point) { m_vertices.push_back(point); }
  void AddPoint(int x, int y) { m_vertices.emplace_back(x, y); }
  // The zone as text; `text` is left alone when the zone has no vertex.
  virtual void Print(std::string& text) const;

 private:
  int m_id = -1;
  Polygon m_vertices;
};

// Turns a profile's scene into the core's configuration and zone records.
// One owner (the plug-in, under its lock).
class Configuration {
 public:
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetFrameRate() const { return m_frameRate; }
  void SetWidth(int width) { m_width = width; }
  void SetHeight(int height) { m_height = height; }
  void SetFrameRate(int rate) { m_frameRate = rate; }

  // Reads the scene of the scene analyzer's engine module from a profile
  // document; false (nothing changed) when the text is not XML.
  bool FromString(const std::string& xml);
  bool GetConfig(ConfigList& config) const;
  // The caller clears `zones` and sets every id to -1 first.
  bool GetROI(SharedROI& zones) const;
  int MinHeight() const;
  int MaxWidth() const;
  void Print() const;

  const analytics::Scene& GetScene() const { return m_scene; }
  static int ParameterType(const analytics::Scene& scene);

 private:
  int m_width = 320;
  int m_height = 240;
  int m_frameRate = 10000;
  analytics::Scene m_scene;
  std::vector<RegionOfInterest> m_excludeZones;
};

}  // namespace sceneanalyzer
