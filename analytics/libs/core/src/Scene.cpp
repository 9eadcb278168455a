#include "analytics/Scene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace analytics {
namespace {

using types::Line;
using types::Point;

int Width(const Line& line) { return std::abs(line[0].X() - line[1].X()); }
int Height(const Line& line) { return std::abs(line[0].Y() - line[1].Y()); }

Line MakeLine(int x0, int y0, int x1, int y1) { return Line{Point(x0, y0), Point(x1, y1)}; }

const char kDashes[] = "---------------------------------------------";

void PrintLine(const Line& line) {
  std::printf("%4d,%4d   %4d,%4d", line[0].X(), line[0].Y(), line[1].X(), line[1].Y());
}

}  // namespace

int CastrelCoordinate::ToPixelCoordinate(int coordinate, int maximum, bool allowNegative) {
  if (coordinate > 9999) {
    return maximum;
  }
  if (coordinate < 0 && !allowNegative) {
    return 0;
  }
  return static_cast<int>(static_cast<long long>(coordinate) * maximum / 10000);
}

int CastrelCoordinate::ToCastrelCoordinate(int pixel, int maximum) {
  if (pixel >= maximum) {
    return 10000;
  }
  if (pixel < 0) {
    return 0;
  }
  return static_cast<int>(static_cast<long long>(pixel) * 10000 / maximum);
}

Calibration::Calibration()
    : m_nearLeftSize(MakeLine(1000, 1000, 3000, 3000)),
      m_nearRightSize(MakeLine(7000, 1000, 9000, 3000)),
      m_distanceSize(MakeLine(4000, 6000, 6000, 8000)),
      m_physicalHeight(175),
      m_nearWidth(MakeLine(1000, 4000, 8000, 4000)),
      m_farWidth(MakeLine(1000, 7000, 8000, 7000)) {}

int Calibration::Fov() const {
  double far = Width(m_farWidth);
  double near = Width(m_nearWidth);
  if (far == 0) {
    far = 1;
  }
  if (near == 0) {
    near = 1;
  }
  return (near - far) / near < 0.1 ? 10 : 20;
}

int Calibration::MinY(int imageHeight) const {
  int wf = Width(m_farWidth);
  if (wf == 0) {
    wf = 1;
  }
  const int wn = Width(m_nearWidth);
  long long e;
  if (wn == wf) {
    e = -100000;
  } else {
    const long long yf = (m_farWidth[1].Y() + m_farWidth[0].Y()) / 2;
    const long long yn = (m_nearWidth[1].Y() + m_nearWidth[0].Y()) / 2;
    const long long horizon = yf - ((yn - yf) * wf) / (wn - wf);
    const int coordinate = static_cast<int>(std::clamp<long long>(horizon, -2000000000, 2000000000));
    e = CastrelCoordinate::ToPixelCoordinate(coordinate, imageHeight - 1, true);
  }
  return static_cast<int>(std::clamp<long long>(e, -100000, 120));
}

Scene::Scene()
    : m_background(0),
      m_sceneType(0),
      m_tuning(0),
      m_sensitivity(5),
      m_minSize(MakeLine(4500, 4500, 5500, 5500)),
      m_maxSize(MakeLine(1000, 1000, 9000, 9000)),
      m_avgSize(MakeLine(2000, 1500, 4000, 2500)) {}

int Scene::MinS(const types::Line& line) { return Height(line); }

int Scene::MinS_MinOfWidthHeight() const { return std::min(Width(m_minSize), Height(m_minSize)); }

int Scene::MaxS() const { return Width(m_maxSize); }

int Scene::MaxS(int imageHeight) const {
  return MaxS(m_maxSize, m_calibration.MinY(imageHeight), imageHeight);
}

int Scene::MaxS(const types::Line& line, int minY, int imageHeight) {
  long long y = CastrelCoordinate::ToPixelCoordinate(line[1].Y(), imageHeight - 1, false);
  if (y < minY + 10LL) {
    y = minY + 10LL;
  }
  const long long numerator = static_cast<long long>(Width(line)) * (imageHeight - minY - 1LL);
  return static_cast<int>(numerator / (y - minY));
}

void Scene::Print() const {
  std::printf("%s\nScene configuration:\n%s\n", kDashes, kDashes);
  std::printf("   SceneType:     %d\n", m_sceneType);
  std::printf("   Background:    %d\n", m_background);
  std::printf("   Tuning:        %d\n", m_tuning);
  std::printf("   Sensitivity:   %d\n", m_sensitivity);
  std::printf("   MinObjectSize: ");
  PrintLine(m_minSize);
  std::printf("\n   MaxObjectSize: ");
  PrintLine(m_maxSize);
  std::printf("\n   AvgObjectSize: ");
  PrintLine(m_avgSize);
  std::printf("\n   Calibration: \n");
  std::printf("         object sizes: ");
  PrintLine(m_calibration.NearLeftSize());
  std::printf(" (nearleft)\n%23s", "");
  PrintLine(m_calibration.DistanceSize());
  std::printf(" (distance)\n%23s", "");
  PrintLine(m_calibration.NearRightSize());
  std::printf(" (nearright)\n");
  std::printf("      Physical Height: %d\n", m_calibration.PhysicalHeight());
  std::printf("            NearWidth: ");
  PrintLine(m_calibration.NearWidth());
  std::printf("\n             FarWidth: ");
  PrintLine(m_calibration.FarWidth());
  std::printf("\n   Exclude zones: \n");
  for (const types::Points& zone : m_excludeZones) {
    std::printf("        ");
    for (const types::Point& point : zone) {
      std::printf("%d,%d  ", point.X(), point.Y());
    }
    std::printf("\n");
  }
  std::printf("%s\n", kDashes);
  std::fflush(stdout);
}

}  // namespace analytics
