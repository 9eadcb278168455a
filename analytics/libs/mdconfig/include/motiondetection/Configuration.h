#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace motiondetection {

// A cell of the motion-detection grid.
class Coordinate {
 public:
  Coordinate() = default;
  Coordinate(unsigned row, unsigned column) : m_row(row), m_column(column) {}
  unsigned Row() const { return m_row; }
  unsigned Column() const { return m_column; }
  void Row(unsigned row) { m_row = row; }
  void Column(unsigned column) { m_column = column; }

 private:
  unsigned m_row = 0;
  unsigned m_column = 0;
};

// One motion-detection region. Copyable value.
class Region {
 public:
  const std::string& Name() const { return m_name; }
  void Name(const std::string& name) { m_name = name; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }
  // In grid cells once loaded.
  int Threshold() const { return m_threshold; }
  void Threshold(int threshold) { m_threshold = threshold; }
  bool AlarmEnabled() const { return m_alarmEnabled; }
  void AlarmEnabled(bool enabled) { m_alarmEnabled = enabled; }
  const Coordinate& UpperLeft() const { return m_upperLeft; }
  void UpperLeft(const Coordinate& c) { m_upperLeft = c; }
  const Coordinate& LowerRight() const { return m_lowerRight; }
  void LowerRight(const Coordinate& c) { m_lowerRight = c; }
  const std::string& Mask() const { return m_mask; }
  void Mask(const std::string& mask) { m_mask = mask; }

 private:
  std::string m_name;
  int m_sensitivity = 50;
  int m_threshold = 50;
  bool m_alarmEnabled = false;
  Coordinate m_upperLeft;
  Coordinate m_lowerRight;
  std::string m_mask;
};

typedef std::list<Region> Regions;

// A snapshot of the camera's motion-detection settings, read from the
// settings server when constructed ("Video/MotionDetection*"). When the server
// cannot be reached the snapshot keeps its defaults: enabled and no region.
// Copyable value; one thread at a time.
class Configuration {
 public:
  Configuration();

  int Rows() const { return m_rows; }
  void Rows(int rows) { m_rows = rows; }
  int Columns() const { return m_columns; }
  void Columns(int columns) { m_columns = columns; }
  int MaxSensitivity() const { return m_maxSensitivity; }
  void MaxSensitivity(int value) { m_maxSensitivity = value; }
  int MaxRegions() const { return m_maxRegions; }
  void MaxRegions(int value) { m_maxRegions = value; }
  bool Enabled() const { return m_enabled; }
  void Enabled(bool enabled) { m_enabled = enabled; }
  bool Silenced() const { return m_silenced; }
  void Silenced(bool silenced) { m_silenced = silenced; }

  Regions GetRegions() const { return m_regions; }
  // Replace and recount the cells per region.
  void SetRegions(const Regions& regions);
  const std::vector<std::uint8_t>& GetMap() const { return m_map; }
  void SetMap(const std::vector<std::uint8_t>& map);
  // Empties the regions and the counters (the map stays).
  void ClearRegions();
  // Cells of region idx (0 for the first); 0 outside the counters.
  int MacroBlockCount(int idx) const;
  // The 16-pixel macro-block grid of the camera's first stream, partial
  // blocks counted. Settings failures propagate (tavik::osa::Exception).
  void GridSize(int& columns, int& rows) const;
  bool Save() const;
  void PrintConfiguration(bool detail) const;

 private:
  void Recount();

  int m_rows = 24;
  int m_columns = 40;
  int m_maxSensitivity = 100;
  int m_maxRegions = 1;
  bool m_enabled = true;
  bool m_silenced = false;
  Regions m_regions;
  std::vector<std::uint8_t> m_map;
  std::vector<int> m_macroblockCount;
};

}  // namespace motiondetection
