#pragma once

#include <string>

#include "analytics/userdata/Primitive.h"

namespace analytics::userdata {

// A text at an anchor point; after the common record one length byte and the
// text's bytes. A text longer than 255 bytes is cut to 255 when encoded.
class Text : public Primitive {
 public:
  static constexpr std::size_t kMaxEncodedText = 255;

  Text();
  Text(short id, Color color);
  Text(short id, Color color, const std::string& text);
  void SetText(const std::string& text) { m_text = text; }
  const std::string& GetText() const { return m_text; }
  // Replaces the points by the single anchor.
  void Location(const Point& anchor);
  Point Location() const { return m_points.front(); }

  int Encode(unsigned char* buffer, std::size_t length) const override;
  std::size_t EncodedSize() const override;

 private:
  std::string m_text;
};

}  // namespace analytics::userdata
