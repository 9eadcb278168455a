#include "tavik/draw/Graphics.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

namespace tavik::draw {

using tavik::stl::Point;
using tavik::stl::Rectangle;

Graphics::~Graphics() = default;

Dimension Graphics::Size() const {
  return _pFBuff->Size();
}

void Graphics::SetPixel(const Color& color, const Point<short>& p) {
  color.InvalidateColor(_pFBuff->GetColorSpace());
  _pFBuff->SetPixel(color, p);
}

void Graphics::GetPixel(Color& color, const Point<short>& p) {
  const Color::ColorSpace cs = _pFBuff->GetColorSpace();
  color.InvalidateColor(cs);
  _pFBuff->GetPixel(color, p);
  if (color.GetCachedColorSpace() != Color::kUnspecified) {
    color.InvalidateRgb();
    return;
  }
  // Bayer buffers set red, green and blue themselves. A 5-6-5 buffer with an
  // alpha plane sets the alpha after the components, which drops the cached
  // space: restore it around the components before converting.
  if (_pFBuff->GetFormat() == FrameBuffer::kI565) {
    const short c1 = color.C1();
    const short c2 = color.C2();
    const short c3 = color.C3();
    color.SetColorSpace(cs);
    color.SetC1(c1);
    color.SetC2(c2);
    color.SetC3(c3);
    color.InvalidateRgb();
  }
}

void Graphics::DrawLine(const Pen& pen, const Point<short>& from, const Point<short>& to) {
  const Color& color = pen.Color();
  color.InvalidateColor(_pFBuff->GetColorSpace());
  int x = from.X();
  int y = from.Y();
  int dx2 = 2 * (to.X() - from.X());
  int dy2 = 2 * (to.Y() - from.Y());
  int sx = 1;
  int sy = 1;
  if (dx2 < 0) {
    dx2 = -dx2;
    sx = -1;
  }
  if (dy2 < 0) {
    dy2 = -dy2;
    sy = -1;
  }
  auto plot = [&] {
    _pFBuff->SetPixel(color, Point<short>(static_cast<short>(x), static_cast<short>(y)));
  };
  plot();
  if (dx2 > dy2) {
    int err = dy2 - dx2 / 2;
    while (x != to.X()) {
      if (err >= 0) {
        y += sy;
        err -= dx2;
      }
      x += sx;
      err += dy2;
      plot();
    }
  } else {
    int err = dx2 - dy2 / 2;
    while (y != to.Y()) {
      if (err >= 0) {
        x += sx;
        err -= dy2;
      }
      y += sy;
      err += dx2;
      plot();
    }
  }
}

void Graphics::DrawRectangle(const Pen& pen, const Rectangle<short>& rect) {
  DrawLine(pen, rect.UL(), rect.UR());
  DrawLine(pen, rect.UR(), rect.LR());
  DrawLine(pen, rect.LR(), rect.LL());
  DrawLine(pen, rect.LL(), rect.UL());
}

void Graphics::FillRectangle(const Brush& brush, const Rectangle<short>& rect) {
  const Color& color = brush.Color();
  color.InvalidateColor(_pFBuff->GetColorSpace());
  if (_pFBuff->FastFillRect(brush, rect)) {
    return;
  }
  for (int y = rect.Top(); y < rect.Bottom(); ++y) {
    for (int x = rect.Left(); x < rect.Right(); ++x) {
      _pFBuff->SetPixel(color, x, y);
    }
  }
}

void Graphics::DrawTriangle(const Pen& pen, const Point<short>& p0, const Point<short>& p1,
                            const Point<short>& p2) {
  DrawLine(pen, p0, p1);
  DrawLine(pen, p1, p2);
  DrawLine(pen, p2, p0);
}

void Graphics::FillTriangle(const Brush& brush, const Point<short>& p0, const Point<short>& p1,
                            const Point<short>& p2) {
  const Color& color = brush.Color();
  color.InvalidateColor(_pFBuff->GetColorSpace());
  const int x0 = p0.X(), y0 = p0.Y(), x1 = p1.X(), y1 = p1.Y(), x2 = p2.X(), y2 = p2.Y();
  const int e1 = x0 - x2;
  const int e2 = x1 - x2;
  const int e3 = y0 - y2;
  const int e4 = y1 - y2;
  const int det = e1 * e4 - e3 * e2;
  if (det <= 0) {
    return;
  }
  const int min_x = std::min({x0, x1, x2});
  const int max_x = std::max({x0, x1, x2});
  const int min_y = std::min({y0, y1, y2});
  const int max_y = std::max({y0, y1, y2});
  for (int y = min_y; y <= max_y; ++y) {
    for (int x = min_x; x <= max_x; ++x) {
      const int s = (x - x2) * e4 - (y - y2) * e2;
      const int t = (y - y2) * e1 - (x - x2) * e3;
      const int u = det - s - t;
      if (s > 0 && s <= det && t > 0 && t <= det && u > 0 && u <= det) {
        _pFBuff->SetPixel(color, x, y);
      }
    }
  }
}

void Graphics::DrawPolygon(const Pen& pen, const std::vector<Point<short>>& points) {
  const std::size_t n = points.size();
  if (n < 2) {
    return;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    DrawLine(pen, points[i + 1], points[i]);
  }
  DrawLine(pen, points[0], points[n - 1]);
}

void Graphics::FillPolygon(const Brush& brush, const std::vector<Point<short>>& points) {
  const std::size_t n = points.size();
  if (n < 2) {
    return;
  }
  assert(_pFBuff->GetFormat() == FrameBuffer::kRegion);
  assert(_pFBuff->GetColorSpace() == Color::kRegion);
  const Dimension size = Size();
  const int width = size.Width();
  const int height = size.Height();
  const Color& color = brush.Color();
  color.InvalidateColor(_pFBuff->GetColorSpace());

  std::vector<edge_t> edges;
  edges.reserve(n);
  int first_row = height;
  for (std::size_t i = 0; i < n; ++i) {
    const Point<short>& a = points[i];
    const Point<short>& b = points[(i + 1) % n];
    if (a.Y() == b.Y()) {
      continue;
    }
    const Point<short>& u = a.Y() < b.Y() ? a : b;
    const Point<short>& l = a.Y() < b.Y() ? b : a;
    edge_t e;
    e.upper = u;
    e.slope = ((l.X() - u.X()) * 1024) / (l.Y() - u.Y());
    e.end_row = l.Y();
    edges.push_back(e);
    first_row = std::min<int>(first_row, u.Y());
  }
  first_row = std::max(first_row, 0);

  std::int32_t crossings[kMaxCrossings];
  for (int y = first_row; y < height; ++y) {
    int count = 0;
    for (const edge_t& e : edges) {
      if (e.upper.Y() > y || y >= e.end_row) {
        continue;
      }
      const std::int32_t x = e.upper.X() + (((y - e.upper.Y()) * e.slope + 512) >> 10);
      // A row with more crossings than the list holds keeps the first ones.
      if (count == kMaxCrossings) {
        break;
      }
      int pos = count;
      while (pos > 0 && crossings[pos - 1] > x) {
        crossings[pos] = crossings[pos - 1];
        --pos;
      }
      crossings[pos] = x;
      ++count;
    }
    if (count == 0 || (count & 1) != 0) {
      continue;
    }
    for (int i = 0; i < count; i += 2) {
      int left = crossings[i];
      int right = crossings[i + 1];
      if (right < 0 || left >= width) {
        continue;
      }
      left = std::max(left, 0);
      right = std::min(right, width);
      for (int x = left; x < right; ++x) {
        _pFBuff->SetPixel(color, Point<short>(static_cast<short>(x), static_cast<short>(y)));
      }
    }
  }
}

void Graphics::WriteToPPM(const char* path) {
  const Dimension size = Size();
  const int width = std::max<int>(size.Width(), 0);
  const int height = std::max<int>(size.Height(), 0);
  std::vector<unsigned char> image(static_cast<std::size_t>(width) * height * 3);
  Color color;
  color.InvalidateColor(_pFBuff->GetColorSpace());
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      GetPixel(color, Point<short>(static_cast<short>(x), static_cast<short>(y)));
      image[i++] = color.R();
      image[i++] = color.G();
      image[i++] = color.B();
    }
  }
  std::printf("Creating file: %s\n", path);
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    return;
  }
  std::fprintf(f, "P6\n%u %u\n%u\n", static_cast<unsigned>(width), static_cast<unsigned>(height),
               255u);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
}

}  // namespace tavik::draw
