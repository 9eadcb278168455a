#pragma once

#include <sys/time.h>

#include <mutex>
#include <sstream>
#include <string>

#include "analytics/Metadata.h"
#include "analytics/ObjectTree.h"
#include "analytics/engines/SceneAnalyzerOutData.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlNs;

namespace rule_metadata {

// The vendor's analytics schema, declared without prefix on every document.
inline constexpr const char* kVantrelNamespace = "http://www.vantrel.com/schema/analytics";

// Writes one ONVIF MetadataStream document for one scene analyzer record:
// frame time, transformation, objects with shape, colour, class and
// behaviour, the object tree and the vendor extensions. Byte-for-byte
// deterministic. Thread-safe: one document at a time, under its own lock.
class OnvifSerializer {
 public:
  OnvifSerializer();
  ~OnvifSerializer();
  OnvifSerializer(const OnvifSerializer&) = delete;
  OnvifSerializer& operator=(const OnvifSerializer&) = delete;

  // The document, or "" when the record reports nothing (no objects, no tree
  // changes, no scene status) or the metadata holds no whole record.
  void Serialize(const analytics::Metadata& metadata, std::string& xml);

 private:
  void CreateXmlDoc(const timeval& time, int width, int height);
  void AddObject(const sceneanalyzer::tagMetadataObject& object);
  void AddColorClusterObject(_xmlNode* colorDescriptor, const sceneanalyzer::tagMetadataObject& object);
  void AddColorPatternObject(_xmlNode* colorDescriptor, const sceneanalyzer::tagMetadataObject& object);
  void AddVantrelObject(_xmlNode* object, const sceneanalyzer::tagMetadataObject& data);
  void AddObjectTree(const analytics::ObjectTree& tree);
  void AddGreyMean(const sceneanalyzer::tagSceneCharacteristics& scene);
  void CreateVantrelFrameNode();
  bool SerializeObjects(const sceneanalyzer::tagOutData* record, const analytics::ObjectTree& tree);
  bool SerializeSceneEvents(const sceneanalyzer::tagOutData* record);
  void OutputXmlData(std::string& xml);
  void FreeXmlData();

  std::mutex m_mutex;  // one document at a time
  _xmlDoc* m_doc = nullptr;
  _xmlNs* m_xmlNs = nullptr;
  _xmlNs* m_vantrelNs = nullptr;
  _xmlNode* m_frameNode = nullptr;
  _xmlNode* m_vantrelFrameNode = nullptr;
  std::ostringstream m_stringStream;
  std::ostringstream m_floatStream;
};

// "%FT%T" of the seconds in UTC, with "." and three digits of milliseconds
// when asked.
std::string MediaTimePoint(const timeval& time, bool withMilliseconds);

}  // namespace rule_metadata
