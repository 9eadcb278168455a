#pragma once

#include <string>

#include "analytics/Document.h"
#include "conversion/sceneanalyzer/Config.h"

namespace profile_conversion::sceneanalyzer {

// The maker's scene document: root "analyticProfile" (in no namespace) with
// the profile name, camera preset, codes, calibration, object size filters
// and exclude zones. Stateless; nothing throws.
class VantrelDoc {
 public:
  // Reads the scene over `config` (what the document lacks keeps its value;
  // zones are appended). False, config untouched, when the text does not
  // parse or holds no analyticProfile element in no namespace.
  static bool DocToConfig(const std::string& doc, Config& config);
  // The scene as a new document; `doc` is replaced only on success. Zones
  // are named from "Exclude 1" in order; a zone without points is left out
  // but uses up its number.
  static bool ConfigToDoc(const Config& config, std::string& doc);
  static std::string BehaviorNodeQry() { return "//analyticProfile"; }

 private:
  static analytics::DocumentNode* SelectCalibrationNode(analytics::Document& doc,
                                                        analytics::DocumentNode* node);
  static void NodeToPoint(analytics::Document& doc, analytics::DocumentNode* vertex,
                          analytics::types::Point& point);
  // Stores the line only when the query selects exactly two vertices.
  static void NodeToLine(analytics::Document& doc, analytics::DocumentNode* parent,
                         const std::string& query, TwoPoints& line);
  static void NodeToPolygon(analytics::Document& doc, analytics::DocumentNode* zone,
                            analytics::types::Points& polygon);
  static void NodeToCalibration(analytics::Document& doc, analytics::DocumentNode* node,
                                Calibration& calibration);

  static void AddPointNode(analytics::DocumentNode* parent, const analytics::types::Point& point);
  static void AddPointsNodes(analytics::DocumentNode* parent,
                             const analytics::types::Points& points);
  static void AddNodeFromLine(analytics::DocumentNode* parent, const std::string& element,
                              const std::string& name, int minValue, const TwoPoints& line);
  static void AddCalibrationNodes(analytics::DocumentNode* parent, const Calibration& calibration);
  static void AddObjectSizeFilterNodes(analytics::DocumentNode* parent, const Config& config);
  static void AddNodeFromZone(analytics::DocumentNode* parent, const analytics::types::Points& zone,
                              int number);
  static void AddExcludeZonesNodes(analytics::DocumentNode* parent, const Config& config);
};

}  // namespace profile_conversion::sceneanalyzer
