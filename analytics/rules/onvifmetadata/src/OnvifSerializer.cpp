#include "OnvifSerializer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iomanip>

#include "analytics/Settings.h"

namespace rule_metadata {
namespace {

const char* const kObjectStatusNames[] = {"Normal", "Merged", "Splitted", "Still", "Disappear"};
const char* const kClassTypeNames[] = {"Animal", "Face", "Human", "Vehicle", "Other"};
const char* const kColorPatterNames[] = {"whole",     "tophalf",    "bottomhalf", "lefthalf",
                                         "righthalf", "vertmiddle", "horzmiddle"};
enum tagSceneStatusEnum {
  kNormal = 0,
  kLowQuality = 1,
  kLargeMotion = 2,
  kMoved = 3,
  kCovered = 4,
  kCrowed = 5,
  kSignalLost = 6,
  kOther = 7,
};
const char* const kSceneStatusNames[] = {"normal",  "low quality", "large motion", "moved",
                                         "covered", "crowed",      "signal lost",  "other"};
const char* const colorName[] = {"X", "Y", "Z"};
const char* const colorVarName[] = {"XX", "YY", "ZZ", "XY", "XZ", "YZ"};

constexpr char kMetadataDocTemplate[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Frame/>";

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }

template <typename T>
std::string StringFromNum(std::ostringstream& stream, T value) {
  stream.clear();
  stream.str(std::string());
  stream << value;
  return stream.str();
}

std::string StringFromFloat(std::ostringstream& stream, float value, int precision) {
  stream.clear();
  stream.str(std::string());
  stream << std::setprecision(precision) << value;
  return stream.str();
}

std::string CoeffToString(std::ostringstream& stream, const std::uint8_t* bytes, int count) {
  stream.clear();
  stream.str(std::string());
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      stream << ' ';
    }
    stream << static_cast<int>(bytes[i]);
  }
  return stream.str();
}

const char* ObjectStatusName(int status) {
  return status >= 0 && status <= 4 ? kObjectStatusNames[status] : kObjectStatusNames[0];
}

// The class name of `who`; null for values outside 0..4.
const char* ClassTypeName(int who) {
  switch (who) {
    case 0:
      return kClassTypeNames[4];
    case 1:
    case 4:
      return kClassTypeNames[2];
    case 2:
    case 3:
      return kClassTypeNames[3];
    default:
      return nullptr;
  }
}

xmlNode* AddNodeWithAttribute(xmlNode* parent, const char* name, const char* attribute1,
                              const std::string& value1, const char* attribute2 = "",
                              const std::string& value2 = std::string()) {
  if (parent == nullptr) {
    return nullptr;
  }
  xmlNode* node = xmlNewChild(parent, nullptr, X(name), nullptr);
  xmlNewProp(node, X(attribute1), X(value1));
  if (attribute2 != nullptr && *attribute2 != '\0') {
    xmlNewProp(node, X(attribute2), X(value2));
  }
  return node;
}

// A child with text content (escaped as text), and the attribute when named.
xmlNode* AddNodeValueWithAttribute(xmlNode* parent, const char* name, const std::string& text,
                                   const char* attribute = "", const std::string& value = "",
                                   xmlNs* ns = nullptr) {
  if (parent == nullptr) {
    return nullptr;
  }
  xmlNode* node = xmlNewChild(parent, ns, X(name), nullptr);
  xmlNodeAddContent(node, X(text));
  if (attribute != nullptr && *attribute != '\0') {
    xmlNewProp(node, X(attribute), X(value));
  }
  return node;
}

xmlNode* CreateNodeAndSubNode(xmlNode* parent, const char* name, const char* sub) {
  if (parent == nullptr) {
    return nullptr;
  }
  xmlNode* node = xmlNewChild(parent, nullptr, X(name), nullptr);
  xmlNewChild(node, nullptr, X(sub), nullptr);
  return node;
}

}  // namespace

std::string MediaTimePoint(const timeval& time, bool withMilliseconds) {
  std::tm utc{};
  const time_t seconds = time.tv_sec;
  gmtime_r(&seconds, &utc);
  char text[128];
  const size_t length = std::strftime(text, sizeof text, "%FT%T", &utc);
  std::string result(text, length);
  if (withMilliseconds) {
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>((time.tv_usec / 1000) % 1000));
    result += ms;
  }
  return result;
}

OnvifSerializer::OnvifSerializer() { m_floatStream << std::fixed; }

OnvifSerializer::~OnvifSerializer() { FreeXmlData(); }

void OnvifSerializer::Serialize(const analytics::Metadata& metadata, std::string& xml) {
  std::lock_guard<std::mutex> lock(m_mutex);
  xml.clear();
  // A short record is never read past its end.
  if (metadata.Data() == nullptr || metadata.DataSize() < sizeof(sceneanalyzer::tagOutData)) {
    return;
  }
  try {
    const auto* record = static_cast<const sceneanalyzer::tagOutData*>(metadata.Data());
    const analytics::ObjectTree& tree = metadata.GetObjectTree();
    if (record->numMetadataObjs > 0 || tree.HasObjectTreeNodes() || record->numMetadataEvents > 0) {
      timeval time{};
      metadata.GetTimeStamp().GetTimeVal(time);
      CreateXmlDoc(time, record->width, record->height);
      const bool objects = SerializeObjects(record, tree);
      const bool events = SerializeSceneEvents(record);
      if (objects || events) {
        OutputXmlData(xml);
      }
      FreeXmlData();
    }
  } catch (...) {
    FreeXmlData();
  }
}

void OnvifSerializer::CreateXmlDoc(const timeval& time, int width, int height) {
  m_doc = xmlParseMemory(kMetadataDocTemplate, sizeof kMetadataDocTemplate - 1);
  if (m_doc == nullptr) {
    return;
  }
  xmlNode* root = xmlDocGetRootElement(m_doc);
  xmlNodeSetName(root, X("MetadataStream"));
  m_xmlNs = xmlNewNs(root, X(analytics::Settings::OnvifNs()), X(analytics::Settings::OnvifPrefix()));
  xmlSetNs(root, m_xmlNs);
  m_vantrelNs = xmlNewNs(root, X(kVantrelNamespace), nullptr);
  xmlNode* analytics = xmlNewChild(root, nullptr, X("VideoAnalytics"), nullptr);
  m_frameNode = xmlNewChild(analytics, nullptr, X("Frame"), nullptr);
  xmlNewProp(m_frameNode, X("UtcTime"), X(MediaTimePoint(time, true)));
  xmlNode* transformation = xmlNewChild(m_frameNode, nullptr, X("Transformation"), nullptr);
  AddNodeWithAttribute(transformation, "Translate", "x", StringFromNum(m_stringStream, -1), "y",
                       StringFromNum(m_stringStream, -1));
  const float sx = static_cast<float>(2.0 / width);
  const float sy = static_cast<float>(2.0 / height);
  const std::string x = StringFromFloat(m_floatStream, sx, 4);
  AddNodeWithAttribute(transformation, "Scale", "x", x, "y", StringFromFloat(m_floatStream, sy, 4));
}

bool OnvifSerializer::SerializeObjects(const sceneanalyzer::tagOutData* record,
                                       const analytics::ObjectTree& tree) {
  const int objects = std::clamp(record->numMetadataObjs, 0, sceneanalyzer::kMaxOutObjects);
  for (int i = 0; i < objects; ++i) {
    AddObject(record->objects[i]);
  }
  AddObjectTree(tree);
  if (objects > 0) {
    AddGreyMean(record->sceneCharacteristics);
  }
  return objects > 0 || tree.HasObjectTreeNodes();
}

void OnvifSerializer::AddObject(const sceneanalyzer::tagMetadataObject& data) {
  if (m_frameNode == nullptr) {
    return;
  }
  xmlNode* object =
      AddNodeWithAttribute(m_frameNode, "Object", "ObjectId", StringFromNum(m_stringStream, data.objid));
  xmlNode* appearance = xmlNewChild(object, nullptr, X("Appearance"), nullptr);
  xmlNode* shape = xmlNewChild(appearance, nullptr, X("Shape"), nullptr);
  xmlNode* box = xmlNewChild(shape, nullptr, X("BoundingBox"), nullptr);
  xmlNewProp(box, X("left"), X(StringFromNum(m_stringStream, data.left)));
  xmlNewProp(box, X("top"), X(StringFromNum(m_stringStream, data.top)));
  xmlNewProp(box, X("right"), X(StringFromNum(m_stringStream, data.right)));
  xmlNewProp(box, X("bottom"), X(StringFromNum(m_stringStream, data.bottom)));
  const std::string xc = StringFromNum(m_stringStream, data.xc);
  AddNodeWithAttribute(shape, "CenterOfGravity", "x", xc, "y", StringFromNum(m_stringStream, data.yc));
  xmlNode* color = xmlNewChild(appearance, nullptr, X("Color"), nullptr);
  AddColorClusterObject(color, data);
  AddColorPatternObject(color, data);
  xmlNode* classNode = xmlNewChild(appearance, nullptr, X("Class"), nullptr);
  xmlNode* candidate = xmlNewChild(classNode, nullptr, X("ClassCandidate"), nullptr);
  if (const char* type = ClassTypeName(data.who)) {
    AddNodeValueWithAttribute(candidate, "Type", type);
  }
  AddNodeValueWithAttribute(candidate, "Likelihood",
                            StringFromNum(m_stringStream, data.recognitionWeight));
  CreateNodeAndSubNode(object, "Behaviour", data.objStatus == 4 ? "Removed" : "Idle");
  AddVantrelObject(object, data);
}

void OnvifSerializer::AddColorClusterObject(xmlNode* colorDescriptor,
                                            const sceneanalyzer::tagMetadataObject& data) {
  const int clusters = std::clamp(data.nColorCluster, 0, 8);
  for (int i = 0; i < clusters; ++i) {
    const sceneanalyzer::tagColorCluster& cluster = data.colorCluster[i];
    xmlNode* node = xmlNewChild(colorDescriptor, nullptr, X("ColorCluster"), nullptr);
    xmlNode* color = xmlNewChild(node, nullptr, X("Color"), nullptr);
    for (int c = 0; c < 3; ++c) {
      xmlNewProp(color, X(colorName[c]), X(StringFromNum(m_stringStream, static_cast<int>(cluster.XYZ[c]))));
    }
    AddNodeValueWithAttribute(node, "Weight", StringFromFloat(m_floatStream, cluster.Weight * 100, 2));
    xmlNode* covariance = xmlNewChild(node, nullptr, X("Covariance"), nullptr);
    for (int v = 0; v < 6; ++v) {
      xmlNewProp(covariance, X(colorVarName[v]), X(StringFromFloat(m_floatStream, cluster.var[v], 2)));
    }
  }
}

void OnvifSerializer::AddColorPatternObject(xmlNode* colorDescriptor,
                                            const sceneanalyzer::tagMetadataObject& data) {
  const int patterns = std::clamp(data.nColorPattern, 0, 7);
  if (patterns == 0) {
    return;
  }
  xmlNode* extension = xmlNewChild(colorDescriptor, nullptr, X("Extension"), nullptr);
  xmlNode* vantrel = xmlNewChild(extension, m_vantrelNs, X("VantrelColorPattern"), nullptr);
  for (int i = 0; i < patterns; ++i) {
    const sceneanalyzer::tagColorPattern& pattern = data.colorPattern[i];
    AddNodeValueWithAttribute(vantrel, "XCoeff", CoeffToString(m_stringStream, pattern.Y, 6));
    AddNodeValueWithAttribute(vantrel, "YCoeff", CoeffToString(m_stringStream, pattern.Cb, 3));
    AddNodeValueWithAttribute(vantrel, "ZCoeff", CoeffToString(m_stringStream, pattern.Cr, 3));
    // A mode outside the table names no coverage.
    if (pattern.mode >= 0 && pattern.mode <= 6) {
      AddNodeValueWithAttribute(vantrel, "Coverage", kColorPatterNames[pattern.mode]);
    }
  }
}

void OnvifSerializer::AddVantrelObject(xmlNode* object, const sceneanalyzer::tagMetadataObject& data) {
  if (object == nullptr) {
    return;
  }
  xmlNode* extension = xmlNewChild(object, nullptr, X("Extension"), nullptr);
  xmlNode* vantrel = xmlNewChild(extension, m_vantrelNs, X("VantrelObject"), nullptr);
  AddNodeValueWithAttribute(vantrel, "Confidence", StringFromNum(m_stringStream, data.confidence));
  AddNodeValueWithAttribute(vantrel, "ObjectStatus", ObjectStatusName(data.objStatus));
  AddNodeValueWithAttribute(vantrel, "AspectRatio", StringFromNum(m_stringStream, data.aspectratio));
  AddNodeValueWithAttribute(vantrel, "Direction", StringFromNum(m_stringStream, data.dir));
  AddNodeValueWithAttribute(vantrel, "Speed", StringFromNum(m_stringStream, data.speed), "Unit", "kmph");
  AddNodeValueWithAttribute(vantrel, "NormalWidth", StringFromNum(m_stringStream, data.normw), "Unit", "cm");
  AddNodeValueWithAttribute(vantrel, "NormalHeight", StringFromNum(m_stringStream, data.normh), "Unit", "cm");
  AddNodeValueWithAttribute(vantrel, "Mass", StringFromNum(m_stringStream, data.mass), "Unit", "pixel");
  AddNodeValueWithAttribute(vantrel, "DwellTime", StringFromNum(m_stringStream, data.dwell), "Unit", "second");
}

void OnvifSerializer::AddObjectTree(const analytics::ObjectTree& tree) {
  if (!tree.HasObjectTreeNodes() || m_frameNode == nullptr) {
    return;
  }
  xmlNode* node = xmlNewChild(m_frameNode, nullptr, X("ObjectTree"), nullptr);
  for (const auto& [from, targets] : tree.GetSplitNodes()) {
    xmlNode* split = xmlNewChild(node, nullptr, X("Split"), nullptr);
    AddNodeWithAttribute(split, "from", "ObjectId", StringFromNum(m_stringStream, from));
    for (unsigned to : targets) {
      AddNodeWithAttribute(split, "to", "ObjectId", StringFromNum(m_stringStream, to));
    }
  }
  for (const auto& [to, sources] : tree.GetMergeNodes()) {
    xmlNode* merge = xmlNewChild(node, nullptr, X("Merge"), nullptr);
    for (unsigned from : sources) {
      AddNodeWithAttribute(merge, "from", "ObjectId", StringFromNum(m_stringStream, from));
    }
    AddNodeWithAttribute(merge, "to", "ObjectId", StringFromNum(m_stringStream, to));
  }
  for (unsigned id : tree.GetDeleteNodes()) {
    AddNodeWithAttribute(node, "Delete", "ObjectId",
                         StringFromNum(m_stringStream, static_cast<int>(id)));
  }
  for (const auto& [from, to] : tree.GetRenameNodes()) {
    xmlNode* rename = xmlNewChild(node, nullptr, X("Rename"), nullptr);
    AddNodeWithAttribute(rename, "from", "ObjectId",
                         StringFromNum(m_stringStream, static_cast<int>(from)));
    AddNodeWithAttribute(rename, "to", "ObjectId", StringFromNum(m_stringStream, static_cast<int>(to)));
  }
}

void OnvifSerializer::CreateVantrelFrameNode() {
  if (m_frameNode == nullptr || m_vantrelFrameNode != nullptr) {
    return;
  }
  xmlNode* extension = xmlNewChild(m_frameNode, nullptr, X("Extension"), nullptr);
  m_vantrelFrameNode = xmlNewChild(extension, m_vantrelNs, X("VantrelFrame"), nullptr);
}

void OnvifSerializer::AddGreyMean(const sceneanalyzer::tagSceneCharacteristics& scene) {
  CreateVantrelFrameNode();
  if (m_vantrelFrameNode == nullptr) {
    return;
  }
  xmlNode* correction = xmlNewChild(m_vantrelFrameNode, nullptr, X("ColorCorrection"), nullptr);
  xmlNode* grey = xmlNewChild(correction, nullptr, X("GrayMean"), nullptr);
  AddNodeValueWithAttribute(grey, "yMean", StringFromNum(m_stringStream, static_cast<int>(scene.CbGrayMean)));
  AddNodeValueWithAttribute(grey, "zMean", StringFromNum(m_stringStream, static_cast<int>(scene.CrGrayMean)));
}

bool OnvifSerializer::SerializeSceneEvents(const sceneanalyzer::tagOutData* record) {
  bool written = false;
  const int events = std::clamp(record->numMetadataEvents, 0, sceneanalyzer::kMaxOutEvents);
  for (int i = 0; i < events; ++i) {
    const int code = record->events[i].eventname;
    if (code != 10 && code != 12) {
      continue;
    }
    CreateVantrelFrameNode();
    if (m_vantrelFrameNode == nullptr) {
      continue;
    }
    AddNodeValueWithAttribute(m_vantrelFrameNode, "sceneStatus",
                              kSceneStatusNames[code == 10 ? kLowQuality : kLargeMotion]);
    written = true;
  }
  return written;
}

void OnvifSerializer::OutputXmlData(std::string& xml) {
  if (m_doc == nullptr) {
    return;
  }
  xmlChar* dump = nullptr;
  int size = 0;
  xmlDocDumpMemory(m_doc, &dump, &size);
  if (dump != nullptr) {
    xml.assign(reinterpret_cast<const char*>(dump), static_cast<size_t>(size));
    xmlFree(dump);
  }
}

void OnvifSerializer::FreeXmlData() {
  if (m_doc != nullptr) {
    xmlFreeDoc(m_doc);
  }
  m_doc = nullptr;
  m_xmlNs = nullptr;
  m_vantrelNs = nullptr;
  m_frameNode = nullptr;
  m_vantrelFrameNode = nullptr;
}

}  // namespace rule_metadata
