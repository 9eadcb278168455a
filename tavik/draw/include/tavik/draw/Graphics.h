#pragma once

#include <cstdint>
#include <vector>

#include "tavik/draw/Color.h"
#include "tavik/draw/FrameBuffer.h"

// One side of a polygon in the fill's edge table.
struct edge_t {
  tavik::stl::Point<short> upper;  // the end with the smaller y
  std::int32_t slope = 0;          // change of x per row, x 1024
  std::int32_t end_row = 0;        // y of the lower end, excluded
};

namespace tavik::draw {

// Draws on one frame buffer that the caller owns and keeps alive: pixels,
// lines, rectangles, triangles, polygons, and a PPM (P6) dump of the surface.
// Every operation first converts the pen's or brush's colour into the frame
// buffer's space (in place). Clipping is the frame buffer's, except for the
// polygon fill. One thread at a time, together with the pens and brushes.
class Graphics {
 public:
  explicit Graphics(FrameBuffer* fb) : _pFBuff(fb) {}
  Graphics(const Graphics& other) = default;
  virtual ~Graphics();

  virtual Dimension Size() const;

  void SetPixel(const Color& color, const tavik::stl::Point<short>& p);
  // Reads the pixel into the colour's components and red, green and blue.
  void GetPixel(Color& color, const tavik::stl::Point<short>& p);
  // Bresenham; both ends drawn, one pixel wide.
  void DrawLine(const Pen& pen, const tavik::stl::Point<short>& from,
                const tavik::stl::Point<short>& to);
  // The outline spans width + 1 columns and height + 1 rows.
  void DrawRectangle(const Pen& pen, const tavik::stl::Rectangle<short>& rect);
  void FillRectangle(const Brush& brush, const tavik::stl::Rectangle<short>& rect);
  void DrawTriangle(const Pen& pen, const tavik::stl::Point<short>& p0,
                    const tavik::stl::Point<short>& p1, const tavik::stl::Point<short>& p2);
  // Sets only pixels strictly inside; points must be clockwise on screen.
  void FillTriangle(const Brush& brush, const tavik::stl::Point<short>& p0,
                    const tavik::stl::Point<short>& p1, const tavik::stl::Point<short>& p2);
  void DrawPolygon(const Pen& pen, const std::vector<tavik::stl::Point<short>>& points);
  // Even-odd scan-line fill; region frame buffers only (asserted).
  void FillPolygon(const Brush& brush, const std::vector<tavik::stl::Point<short>>& points);
  // Silently does nothing when the file cannot be created.
  void WriteToPPM(const char* path);

 private:
  static constexpr int kMaxCrossings = 64;

  FrameBuffer* _pFBuff;
};

}  // namespace tavik::draw
