#pragma once

#include "analytics/userdata/Ellipse.h"

namespace analytics::userdata {

// An ellipse filled with its own colour; one byte of fill colour after the
// common record.
class FilledEllipse : public Ellipse {
 public:
  FilledEllipse();
  FilledEllipse(short id, Color color);
  FilledEllipse(short id, Color color, Color fillColor);
  Color FillColor() const { return m_fillColor; }
  void FillColor(Color color) { m_fillColor = color; }

  int Encode(unsigned char* buffer, std::size_t length) const override;
  std::size_t EncodedSize() const override;

 private:
  Color m_fillColor = Red;
};

}  // namespace analytics::userdata
