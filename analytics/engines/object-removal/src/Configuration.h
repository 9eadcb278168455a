#pragma once

#include <string>
#include <vector>

#include "RegionOfInterest.h"
#include "objectremoval/ObjectRemovalTypes.h"

namespace objectremoval_engine {

// The object removal engine's configuration: frame size and rate, the
// sensitivity level and the watched regions, and the records the detection
// core takes from them. One owner; the plug-in calls it under its lock.
class Configuration {
 public:
  int ImgWidth() const { return m_imgWidth; }
  int ImgHeight() const { return m_imgHeight; }
  int FrameRate() const { return m_frameRate; }
  void SetResolution(int width, int height) {
    m_imgWidth = width;
    m_imgHeight = height;
  }
  void SetFrameRate(int rate) { m_frameRate = rate; }
  int Sensitivity() const { return m_sensitivity; }
  void SetSensitivity(int sensitivity) { m_sensitivity = sensitivity; }
  std::vector<RegionOfInterest> Rois() const { return m_rois; }
  void SetRois(const std::vector<RegionOfInterest>& rois) { m_rois = rois; }

  // Size, rate, sensitivity, constants and the set of the configured level
  // (left as the caller put it when the table has none); always true.
  bool GetConfig(objectremoval::ConfigList& list) const;
  // The first 32 regions as zones in pixels; always true.
  bool GetROI(objectremoval::SharedROI& list) const;
  void Print() const;

 private:
  int m_imgWidth = 320;
  int m_imgHeight = 240;
  int m_frameRate = 10000;
  int m_sensitivity = 5;
  std::vector<RegionOfInterest> m_rois;
};

// Reads the engine's profile element into a configuration.
class ConfigDoc {
 public:
  // True when the text yields at least one region of 3 points or more.
  static bool Parse(const std::string& text, Configuration& config);
};

}  // namespace objectremoval_engine
