#pragma once

#include "analytics/userdata/Polygon.h"

namespace analytics::userdata {

// A polygon filled with its own colour; one byte of fill colour after the
// common record.
class FilledPolygon : public Polygon {
 public:
  FilledPolygon();
  FilledPolygon(short id, Color color);
  FilledPolygon(short id, Color color, Color fillColor);
  Color FillColor() const { return m_fillColor; }
  void FillColor(Color color) { m_fillColor = color; }

  int Encode(unsigned char* buffer, std::size_t length) const override;
  std::size_t EncodedSize() const override;

 private:
  Color m_fillColor = Red;
};

}  // namespace analytics::userdata
