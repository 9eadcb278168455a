#include "Configuration.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ParametersTable.h"
#include "SceneAnalyzerManifest.h"
#include "analytics/ProfileDoc.h"

namespace sceneanalyzer {
namespace {

using analytics::CastrelCoordinate;

int ToPixel(int v, int max) { return CastrelCoordinate::ToPixelCoordinate(v, max, false); }

Point PixelPoint(const analytics::types::Point& p, int w, int h) {
  return Point{ToPixel(p.X(), w - 1), ToPixel(p.Y(), h - 1)};
}

void LinePoints(Point* out, const analytics::types::Line& line, int w, int h) {
  out[0] = PixelPoint(line[0], w, h);
  out[1] = PixelPoint(line[1], w, h);
}

}  // namespace

void RegionOfInterest::Print(std::string& text) const {
  if (m_vertices.empty()) return;
  std::ostringstream s;
  s << "\t\tId            : " << m_id << "\n\t\tPoints        : ";
  for (const auto& p : m_vertices) s << "(" << p.X() << "," << p.Y() << ") ";
  s << "\n";
  text = s.str();
}

bool Configuration::FromString(const std::string& xml) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(xml)) return false;
  doc.GetScene(m_scene, SceneAnalyzerManifest::TheManifest.Id(), "");
  m_scene.Print();
  m_excludeZones.clear();
  int id = 0;
  for (const auto& polygon : m_scene.ExcludeZones()) {
    RegionOfInterest roi;
    roi.Id(id++);
    roi.Vertices(polygon);
    m_excludeZones.push_back(roi);
  }
  return true;
}

int Configuration::ParameterType(const analytics::Scene& scene) {
  const int tuning = scene.Tuning() == 0 ? 0 : (scene.Tuning() == 1 ? 1 : 2);
  const bool noisy = scene.Background() != 0;
  switch (scene.SceneType()) {
    case 0: return (noisy ? kIndoorNoisyConservative : kIndoorStillConservative) + tuning;
    case 1: return (noisy ? kOutdoorNoisyConservative : kOutdoorStillConservative) + tuning;
    case 2: return kMovingCloudNormal;
    default: return kIndoorStillConservative;
  }
}

int Configuration::MinHeight() const { return ToPixel(m_scene.MinS(), m_height - 1); }

int Configuration::MaxWidth() const { return ToPixel(m_scene.MaxS(m_height), m_width - 1); }

bool Configuration::GetConfig(ConfigList& c) const {
  const int w = m_width, h = m_height;
  const analytics::Calibration& cal = m_scene.GetCalibration();
  c.imageWidth = w;
  c.imageHeight = h;
  c.debug = ParametersTable::Instance().DebugLevel();
  c.bgBuild = 1;
  c.bgUB = 7;
  c.minVar = 5;
  c.failMotion = 60;
  c.failStd = 15;
  c.failSens = 15;
  c.frameRate = m_frameRate >= 1000 ? m_frameRate : 10000;
  c.stay = 120;
  c.newStay = 3;
  c.mergX = 0;
  c.mergY = 4;
  c.sRange = 10;
  c.lostFrames = 5;
  c.movX = c.movY = c.vmovX = c.vmovY = c.vmovF = 10;
  c.fov = cal.Fov();
  c.minY = cal.MinY(h);
  c.sensitivity = 11 - m_scene.Sensitivity();
  // Sizes projected to the bottom row.
  const long long y0 = std::min<long long>(h / 2, c.minY);
  const long long b = ToPixel(m_scene.MinObjectSize()[1].Y(), h - 1);
  const long long d = b < y0 + 10 ? 10 : b - y0;
  c.minS = static_cast<int>((h - y0) * ToPixel(m_scene.MinS(), h - 1) / d);
  c.maxS = ToPixel(m_scene.MaxS(h), w - 1);
  c.histThresh = 20;
  c.averFrames = 3;
  c.derosion = 3;
  c.consistencyFilter = 0;
  c.bgLearn = 5;
  c.useCorr = 0;
  const auto& avg = m_scene.AvgObjectSize();
  long long a = ToPixel(avg[1].Y(), h - 1);
  if (a < y0 + 10) a = y0 + 10;
  c.bodyX = static_cast<int>((h - y0) * ToPixel(std::abs(avg[0].X() - avg[1].X()) + 1, w - 1) /
                             (a - y0));
  c.bodyY = static_cast<int>((h - y0) * ToPixel(std::abs(avg[0].Y() - avg[1].Y()) + 1, h - 1) /
                             (a - y0));
  c.gamma = 0;
  c.sceneMode = m_scene.SceneType();
  c.tuningLevel = m_scene.Tuning();
  CalibrationParameters& k = c.caliParams;
  LinePoints(k.minObjPoint, m_scene.MinObjectSize(), w, h);
  LinePoints(k.maxObjPoint, m_scene.MaxObjectSize(), w, h);
  LinePoints(k.nearWidthPoint, cal.NearWidth(), w, h);
  LinePoints(k.farWidthPoint, cal.FarWidth(), w, h);
  LinePoints(k.obj1SizePoint, cal.NearLeftSize(), w, h);
  LinePoints(k.obj2SizePoint, cal.DistanceSize(), w, h);
  LinePoints(k.obj3SizePoint, cal.NearRightSize(), w, h);
  k.objPhysicalHeight = cal.PhysicalHeight();
  c.colorClusterThreshold = 1;
  c.colorClusterIntensity = 3;
  ParametersTbl row;
  if (ParametersTable::Instance().GetValue(ParameterType(m_scene), row)) {
    c.gamma = row.gamma;
    c.bgLearn = row.bgLearn;
    c.bgUB = row.bgUB;
    c.derosion = row.derosion;
    c.failMotion = row.failMotion;
    c.failStd = row.failStd;
    c.histThresh = row.histThresh;
    c.lostFrames = row.lostFrames;
    c.mergX = row.mergX;
    c.mergY = row.mergY;
    c.movX = row.movX;
    c.movY = row.movY;
    c.minVar = row.minVar;
    c.consistencyFilter = row.consistencyFilter;
    c.sRange = row.sRange;
    c.stay = row.stay;
    c.newStay = row.newStay;
    c.vmovX = row.vmovX;
    c.vmovY = row.vmovY;
    c.vmovF = row.vmovF;
    c.useCorr = row.useCorr;
  }
  return true;
}

bool Configuration::GetROI(SharedROI& zones) const {
  int sent = 0;
  for (const RegionOfInterest& roi : m_excludeZones) {
    if (sent++ >= kMaxZones) break;
    if (roi.Id() < 0 || roi.Id() >= kMaxZones) continue;
    ROI& z = zones.zone[roi.Id()];
    z.id = roi.Id();
    z.boxMode = 1;
    z.minh = ToPixel(m_scene.MinS(), m_height - 1);
    z.maxw = ToPixel(m_scene.MaxS(m_height), m_height - 1);
    const auto& v = roi.Vertices();
    const int copied = static_cast<int>(std::min<std::size_t>(v.size(), 6));
    for (int i = 0; i < copied; ++i) z.vertices[i] = PixelPoint(v[i], m_width, m_height);
    z.nvertices = copied;
    if (copied >= 3 && z.vertices[copied - 1].x == z.vertices[0].x &&
        z.vertices[copied - 1].y == z.vertices[0].y) {
      z.nvertices = copied - 1;
    }
    z.roiMode = v.size() < 3 ? ROI_LINE : ROI_BOX;
    for (int i = z.nvertices; i < 6; ++i) z.vertices[i] = Point{0, 0};
  }
  return true;
}

void Configuration::Print() const {
  const std::string eq(45, '=');
  const analytics::Calibration& cal = m_scene.GetCalibration();
  std::ostringstream s;
  auto line = [&](const analytics::types::Line& l) {
    return "(" + std::to_string(l[0].X()) + "," + std::to_string(l[0].Y()) + ") (" +
           std::to_string(l[1].X()) + "," + std::to_string(l[1].Y()) + ") ";
  };
  s << eq << "\nScene Analyzer - Configuration:\n" << eq << "\n";
  s << "\tSceneType: " << m_scene.SceneType() << "\n\tBackgroundType: " << m_scene.Background()
    << "\n\tTuningLevel: " << m_scene.Tuning() << "\n";
  s << "\tNearWidth: " << line(cal.NearWidth()) << "\n\tFarWidth: " << line(cal.FarWidth())
    << "\n";
  s << "\tFov: " << cal.Fov() << "\n\tMinY: " << cal.MinY(m_height) << "\n\tMins: "
    << m_scene.MinS() << "\n\tMaxs: " << m_scene.MaxS(m_height) << "\n\tSensitivity: "
    << m_scene.Sensitivity() << "\n";
  s << "\tImage Width: " << m_width << "\n\tImage Height: " << m_height << "\n";
  s << "\tExclude zones: (" << m_excludeZones.size() << ")\n";
  for (const RegionOfInterest& roi : m_excludeZones) {
    std::string text;
    roi.Print(text);
    if (!text.empty()) s << text << "\n";
  }
  s << eq << "\n";
  std::fputs(s.str().c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace sceneanalyzer
