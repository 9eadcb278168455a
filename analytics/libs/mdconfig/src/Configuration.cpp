#include "motiondetection/Configuration.h"

#include <iostream>

#include "motiondetection/Platform.h"

namespace motiondetection {

Configuration::Configuration() {
  Platform::LoadMotionConfiguration(*this);
}

void Configuration::SetRegions(const Regions& regions) {
  m_regions = regions;
  Recount();
}

void Configuration::SetMap(const std::vector<std::uint8_t>& map) {
  m_map = map;
  Recount();
}

void Configuration::ClearRegions() {
  m_regions.clear();
  m_macroblockCount.clear();
}

int Configuration::MacroBlockCount(int idx) const {
  if (idx < 0 || static_cast<size_t>(idx) >= m_macroblockCount.size()) {
    return 0;
  }
  return m_macroblockCount[static_cast<size_t>(idx)];
}

// Counts the cells of each region: a cell holds its region's number, 0 for
// none.
void Configuration::Recount() {
  m_macroblockCount.resize(m_maxRegions > 0 ? static_cast<size_t>(m_maxRegions) : 0, 0);
  std::fill(m_macroblockCount.begin(), m_macroblockCount.end(), 0);
  for (std::uint8_t v : m_map) {
    if (v != 0 && static_cast<size_t>(v - 1) < m_macroblockCount.size()) {
      ++m_macroblockCount[v - 1u];
    }
  }
}

void Configuration::GridSize(int& columns, int& rows) const {
  int width = 0, height = 0;
  Platform::GetResolution(width, height);
  columns = (width + 15) / 16;
  rows = (height + 15) / 16;
}

bool Configuration::Save() const {
  return Platform::SaveMotionConfiguration(*this);
}

void Configuration::PrintConfiguration(bool detail) const {
  std::cout << "Motion Detection Configuration\n"
            << "\tRow: " << m_rows << "\n\tCol: " << m_columns << "\n\tEnabled: " << m_enabled
            << "\n\tSilenced: " << m_silenced << "\n";
  int i = 0;
  for (const Region& r : m_regions) {
    std::cout << "\tRegion: " << i << "\n\t\tName: " << r.Name()
              << "\n\t\tSensitivity: " << r.Sensitivity() << "\n\t\tThreshold: " << r.Threshold()
              << "\n\t\tAlarmEnabled: " << r.AlarmEnabled()
              << "\n\t\tMap count: " << MacroBlockCount(i) << "\n";
    ++i;
  }
  if (detail) {
    std::cout << "MapSize: " << m_map.size() << "\n";
    std::string cells;
    for (std::uint8_t v : m_map)
      cells += static_cast<char>(v + '0');
    std::cout << cells << "\n";
  }
}

}  // namespace motiondetection
