#pragma once

#include <string>

#include "analytics/ProfileDoc.h"
#include "conversion/sceneanalyzer/Config.h"

namespace profile_conversion::sceneanalyzer {

// The scene analyzer's engine module of an ONVIF profile document. Writing
// edits the plug-in's default configuration: it sets the items found there
// and appends the exclude zones after the default's own; everything else
// passes through. Stateless; nothing throws.
class OnvifDoc {
 public:
  // Reads the engine module over `config` (missing items keep their value;
  // zones are appended). False when the text does not parse or has no scene
  // analyzer engine element.
  static bool DocToConfig(const std::string& doc, Config& config);
  // `doc` is replaced only on success; false when the plug-in's default
  // configuration is missing, does not parse or has no engine element.
  static bool ConfigToDoc(const Config& config, std::string& doc);

 private:
  static analytics::DocumentNode* SelectCalibrationNode(analytics::ProfileDoc& doc,
                                                        analytics::DocumentNode* engine);
  static void NodeToCalibration(analytics::ProfileDoc& doc, analytics::DocumentNode* item,
                                Calibration& calibration);
  static void CalibrationToNode(analytics::ProfileDoc& doc, analytics::DocumentNode* item,
                                const Calibration& calibration);
  // Reads the first two Points of the named item; the line keeps its value
  // with fewer.
  static void NodeToLine(analytics::ProfileDoc& doc, analytics::DocumentNode* parent,
                         const std::string& element, const std::string& name, TwoPoints& line);
  // Writes only where the named item has exactly two Points.
  static void LineToNode(analytics::ProfileDoc& doc, analytics::DocumentNode* parent,
                         const TwoPoints& line, const std::string& element,
                         const std::string& name);
  static void PolygonToNode(analytics::DocumentNode* parent,
                            const analytics::types::Points& polygon);
  static void NodeToPolygon(analytics::ProfileDoc& doc, analytics::DocumentNode* polygonNode,
                            analytics::types::Points& polygon);
};

}  // namespace profile_conversion::sceneanalyzer
