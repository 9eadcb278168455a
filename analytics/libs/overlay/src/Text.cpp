#include "analytics/userdata/Text.h"

#include <algorithm>
#include <cstring>

namespace analytics::userdata {

Text::Text() : Primitive(tagPrimitiveType::Text) {}

Text::Text(short id, Color color) : Primitive(tagPrimitiveType::Text, id, color) {}

Text::Text(short id, Color color, const std::string& text)
    : Primitive(tagPrimitiveType::Text, id, color), m_text(text) {}

void Text::Location(const Point& anchor) { m_points = {anchor}; }

std::size_t Text::EncodedSize() const {
  return Primitive::EncodedSize() + 1 + std::min(m_text.size(), kMaxEncodedText);
}

int Text::Encode(unsigned char* buffer, std::size_t length) const {
  const int common = Primitive::Encode(buffer, length);
  if (common == 0) {
    return 0;
  }
  // The length byte holds 8 bits: a longer text is cut so that the byte and
  // what follows agree.
  const std::size_t text_length = std::min(m_text.size(), kMaxEncodedText);
  buffer[common] = static_cast<unsigned char>(text_length);
  std::memcpy(buffer + common + 1, m_text.data(), text_length);
  return common + 1 + static_cast<int>(text_length);
}

}  // namespace analytics::userdata
