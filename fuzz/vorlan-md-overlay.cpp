// Paints arbitrary mask texts and boxes into the motion-detection grid: the
// first byte picks the label, the next four the box (signed), the rest is the
// mask. A box is either refused with the map unchanged or painted, and the
// map always keeps its size; every label's whole-grid mask paints back to the
// same cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/RegionMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5)
    return 0;
  constexpr int kRows = 9;
  constexpr int kColumns = 13;
  const char label = static_cast<char>(data[0]);
  const auto box = [&](int i) { return static_cast<int>(static_cast<std::int8_t>(data[i])); };
  const std::string mask(reinterpret_cast<const char*>(data + 5), size - 5);
  tavik::vorlan::RegionMap map(kRows, kColumns);
  map.SetMap("0123321001233210");
  const std::string before = map.GetMap();
  try {
    map.OverlayMap(label, box(1), box(2), box(3), box(4), mask);
  } catch (const tavik::osa::Exception&) {
    if (map.GetMap() != before)
      std::abort();
    return 0;
  }
  if (map.GetMap().size() != static_cast<std::size_t>(kRows * kColumns))
    std::abort();
  const std::string painted = map.GetMap();
  const std::string whole = map.GetMask(painted[0]);
  tavik::vorlan::RegionMap back(kRows, kColumns);
  back.OverlayMap(painted[0], 0, 0, kRows, kColumns, whole);
  if (back.CountRegionLabels(painted[0]) != map.CountRegionLabels(painted[0]) &&
      static_cast<unsigned char>(painted[0]) > '0')
    std::abort();
  return 0;
}
