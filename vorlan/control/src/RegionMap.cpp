#include "tavik/vorlan/RegionMap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "tavik/cutil/base64.h"
#include "tavik/osa/Exception.h"

namespace tavik::vorlan {

namespace {

// The cell count of a valid size; throws for sizes the map cannot hold.
std::size_t CellCount(int rows, int columns) {
  if (rows < 0 || columns < 0 || (rows != 0 && columns > INT_MAX / rows))
    throw osa::Exception("Invalid RegionMap dimensions");
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

}  // namespace

RegionMap::RegionMap() = default;

RegionMap::RegionMap(int rows, int columns)
    : rows_(rows), columns_(columns), labels_(CellCount(rows, columns), '0') {}

RegionMap::RegionMap(const RegionMap& other) = default;

RegionMap& RegionMap::operator=(RegionMap other) {
  swap(other);
  return *this;
}

RegionMap::~RegionMap() = default;

void RegionMap::swap(RegionMap& other) noexcept {
  std::swap(rows_, other.rows_);
  std::swap(columns_, other.columns_);
  labels_.swap(other.labels_);
}

void RegionMap::SetMap(const std::string& text) {
  std::string labels(CellCount(rows_, columns_), '0');
  labels.replace(0, std::min(labels.size(), text.size()), text, 0,
                 std::min(labels.size(), text.size()));
  labels_.swap(labels);
}

void RegionMap::Clear() {
  SetMap(std::string());
}

void RegionMap::ChangeDimensions(int rows, int columns) {
  std::string labels(CellCount(rows, columns), '0');
  rows_ = rows;
  columns_ = columns;
  labels_.swap(labels);
}

void RegionMap::OverlayMap(char label, int top, int left, int bottom, int right,
                           const std::string& mask) {
  if (top < 0 || left < 0 || bottom > rows_ || top > bottom || right > columns_ || left > right)
    throw osa::Exception("Invalid bounding box");
  if (mask.size() > UINT32_MAX)
    return;
  const auto length = static_cast<std::uint32_t>(mask.size());
  std::vector<unsigned char> bits(base64_decode_len(mask.data(), length));
  const std::size_t decoded =
      bits.empty() ? 0 : base64_decode(mask.data(), length, bits.data(), bits.size());
  const std::size_t total_bits = decoded * 8;
  const auto wanted = static_cast<unsigned char>(label);
  std::size_t bit = 0;
  for (int r = top; r < bottom; ++r) {
    for (int c = left; c < right; ++c, ++bit) {
      if (bit >= total_bits)
        return;
      if ((bits[bit / 8] >> (bit % 8)) & 1) {
        char& cell = labels_[static_cast<std::size_t>(r) * columns_ + c];
        if (static_cast<unsigned char>(cell) < wanted)
          cell = label;
      }
    }
  }
}

int RegionMap::CountRegionLabels(char label) const {
  return static_cast<int>(std::count(labels_.begin(), labels_.end(), label));
}

std::string RegionMap::GetMask(char label) const {
  if (labels_.empty())
    return std::string();
  std::vector<unsigned char> bytes((labels_.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (labels_[i] == label)
      bytes[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
  }
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::string text(base64_encode_len(bytes.data(), n), '\0');
  text.resize(base64_encode(bytes.data(), n, text.data(), static_cast<std::uint32_t>(text.size())));
  return text;
}

bool RegionMap::HasRegionIdx(int index) const {
  return labels_.find(static_cast<char>(0x31 + index)) != std::string::npos;
}

}  // namespace tavik::vorlan
