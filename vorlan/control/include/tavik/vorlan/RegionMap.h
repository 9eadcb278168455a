#pragma once

#include <string>

namespace tavik::vorlan {

// The motion-detection grid: rows x columns cells, row-major, each holding one
// label byte. "0" is no region; region n (from 1) is the character '0' + n,
// and labels compare as unsigned bytes. The buffer always holds exactly
// rows x columns labels. One thread at a time.
class RegionMap {
 public:
  RegionMap();
  // Every cell "0". osa::Exception "Invalid RegionMap dimensions" for a
  // negative size or a cell count beyond the int range.
  RegionMap(int rows, int columns);
  RegionMap(const RegionMap& other);
  RegionMap& operator=(RegionMap other);
  ~RegionMap();
  void swap(RegionMap& other) noexcept;

  int GetRows() const { return rows_; }
  int GetColumns() const { return columns_; }
  // The raw labels, rows x columns characters.
  const std::string& GetMap() const { return labels_; }

  // Fresh "0" cells overwritten from cell 0 by the first characters of
  // `text`; excess text is ignored.
  void SetMap(const std::string& text);
  void Clear();
  // Sets both dimensions, then Clear. Throws as the constructor (the map
  // unchanged).
  void ChangeDimensions(int rows, int columns);

  // Paints `label` into the box rows top..bottom-1, columns left..right-1
  // wherever the base64 `mask` has a 1 bit (least significant bit first,
  // running across box rows) and the cell's label is lower. Cells beyond the
  // mask's bits stay. osa::Exception "Invalid bounding box" (map unchanged)
  // for a box outside the grid or inverted.
  void OverlayMap(char label, int top, int left, int bottom, int right, const std::string& mask);
  int CountRegionLabels(char label) const;
  // The base64 bit mask of `label` over the whole grid; empty for an empty
  // grid.
  std::string GetMask(char label) const;
  // Whether any cell holds the label of the region of zero-based `index`.
  bool HasRegionIdx(int index) const;

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::string labels_;
};

}  // namespace tavik::vorlan
