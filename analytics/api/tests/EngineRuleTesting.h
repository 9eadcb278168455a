#pragma once

// Documents and readers of the tests of the behaviours that come with an
// engine configuration: maker documents built from parts, and what the
// converters wrote read back as plain values.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/Document.h"
#include "analytics/ProfileDoc.h"

namespace scena_api_testing {

using Pts = std::vector<std::pair<int, int>>;
using Items = std::vector<std::pair<std::string, std::string>>;
using NodePtr = std::unique_ptr<analytics::DocumentNode>;

inline std::string Behavior(const std::string& id, const std::string& attributes,
                            const std::string& children) {
  return "<?xml version=\"1.0\"?>\n<behavior version=\"2.0\" id=\"" + id + "\" " + attributes +
         ">" + children + "</behavior>";
}

inline std::string Vertices(const Pts& points) {
  std::string text = "<vertices>";
  for (const auto& [x, y] : points) {
    text += "<vertex><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) + "</y></vertex>";
  }
  return text + "</vertices>";
}

inline std::string Rois(const std::string& rois) {
  return "<rois>" + rois + "</rois>";
}

// An ONVIF profile with an engines part, rules and, unless null, the
// behaviour's "ActiveBehaviors" value.
inline std::string Profile(const std::string& id, const std::string& engines,
                           const std::string& rules, const char* active) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
      "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
      "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">";
  if (active != nullptr) {
    text +=
        "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
        "<tt:SimpleItem Name=\"" +
        id + "\" Value=\"" + active +
        "\"/></tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>";
  }
  return text + "<tt:engines>" + engines + "</tt:engines><tt:rules>" + rules +
         "</tt:rules></tt:analytics-profile>";
}

inline std::string Module(const std::string& element, const std::string& type,
                          const std::string& name, const std::string& params) {
  return "<tt:" + element + " Type=\"" + type + "\"" +
         (name.empty() ? "" : " Name=\"" + name + "\"") + "><tt:Parameters>" + params +
         "</tt:Parameters></tt:" + element + ">";
}

inline std::string Item(const std::string& name, const std::string& value) {
  return "<tt:SimpleItem Name=\"" + name + "\" Value=\"" + value + "\"/>";
}

inline std::string Shape(const char* kind, const Pts& points) {
  std::string text = std::string("<tt:ElementItem><tt:") + kind + ">";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:" + kind + "></tt:ElementItem>";
}

// One zone as written: a rule module, or an item of the engine's zone list.
struct Zone {
  std::string name;
  Items items;
  std::string shape;  // "Polygon", "Line" or "" without one
  Pts points;
  bool operator==(const Zone&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Zone& zone) {
  out << "{" << zone.name << ",";
  for (const auto& [name, value] : zone.items) {
    out << " " << name << "=" << value;
  }
  out << ", " << zone.shape;
  for (const auto& [x, y] : zone.points) {
    out << " (" << x << "," << y << ")";
  }
  return out << "}";
}

inline Pts PointsOf(analytics::ProfileDoc& doc, const std::string& query,
                    analytics::DocumentNode* node) {
  analytics::types::Points points;
  doc.GetPoints(points, query, node);
  Pts out;
  for (const auto& p : points) {
    out.emplace_back(p.X(), p.Y());
  }
  return out;
}

// The simple items directly below `parent` (`path` "tt:Parameters/" to go
// one level down), the name and the shape: `shapePath` is where the shape's
// element lies ("tt:Parameters/tt:ElementItem[not(@Name)]/" in a rule
// module).
inline Zone ReadZone(analytics::ProfileDoc& doc, analytics::DocumentNode* node,
                     const std::string& path, const std::string& shapePath) {
  Zone zone;
  zone.name = node->GetProperty("Name");
  for (analytics::DocumentNode* item : doc.SelectNodes(path + "tt:SimpleItem", node)) {
    zone.items.emplace_back(item->GetProperty("Name"), item->GetProperty("Value"));
    delete item;
  }
  for (const char* shape : {"Polygon", "Line"}) {
    NodePtr found(doc.SelectNode(shapePath + "tt:" + shape, node));
    if (found) {
      zone.shape = shape;
      zone.points = PointsOf(doc, "tt:Point", found.get());
    }
  }
  return zone;
}

// The rule modules of a type; false when the text does not parse.
inline bool ReadModules(const std::string& text, const std::string& type,
                        std::vector<Zone>& modules) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  for (analytics::DocumentNode* node : doc.SelectRules(type)) {
    modules.push_back(ReadZone(doc, node, "tt:Parameters/", "tt:Parameters/tt:ElementItem/"));
    delete node;
  }
  return true;
}

// The text of every rule module of a document, as another profile would
// hold them.
inline std::string RuleModules(const std::string& text) {
  analytics::ProfileDoc doc;
  std::string modules;
  if (doc.ParseString(text)) {
    for (analytics::DocumentNode* node : doc.SelectRules("")) {
      modules += node->DumpToString();
      delete node;
    }
  }
  return modules;
}

// An engine configuration: the engine module's own simple items and the
// items of its first zone list.
struct Engine {
  Items settings;
  std::vector<Zone> zones;
};

// `shapePath` as for ReadZone, relative to a zone item.
inline bool ReadEngine(const std::string& text, const std::string& engineId,
                       const std::string& shapePath, Engine& engine) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  NodePtr module(doc.SelectEngine(engineId));
  if (!module) {
    return false;
  }
  for (analytics::DocumentNode* item :
       doc.SelectNodes("tt:Parameters/tt:SimpleItem", module.get())) {
    engine.settings.emplace_back(item->GetProperty("Name"), item->GetProperty("Value"));
    delete item;
  }
  for (analytics::DocumentNode* node :
       doc.SelectNodes("tt:Parameters/tt:ElementItem[1]/tt:ElementItem", module.get())) {
    engine.zones.push_back(ReadZone(doc, node, "", shapePath));
    delete node;
  }
  return true;
}

// A maker document read back: the behaviour element's attributes and
// children, and per roi its children's texts ("vertices" as "x,y;...",
// "<name>@" the "min"-"max" attributes) and their names in document order.
struct Roi {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
};

struct Maker {
  std::map<std::string, std::string> header;
  std::vector<Roi> rois;
};

inline std::string VertexText(analytics::Document& doc, analytics::DocumentNode* node) {
  std::string text;
  for (analytics::DocumentNode* vertex : doc.SelectNodes("vertices/vertex", node)) {
    text += doc.GetSingleValue("x", vertex) + "," + doc.GetSingleValue("y", vertex) + ";";
    delete vertex;
  }
  return text;
}

// The element's name among those the maker documents have; "?" otherwise.
inline std::string NameOf(analytics::Document& doc, analytics::DocumentNode* node) {
  for (const char* name :
       {"minPoints", "maxPoints", "objectSpeed", "sensitivity", "name", "enable", "alarmSeverity",
        "dwellTime", "include", "zoneSensitivity", "direction", "alarmDelay", "vertices"}) {
    if (NodePtr self(doc.SelectNode(std::string("self::") + name, node)); self) {
      return name;
    }
  }
  return "?";
}

inline bool ReadMaker(const std::string& text, const std::string& urn, Maker& maker) {
  analytics::Document doc;
  if (text.rfind("<?xml", 0) != 0 || !doc.ParseString(text)) {
    return false;
  }
  NodePtr behavior(doc.SelectNode("/behavior[@id='" + urn + "']"));
  if (!behavior) {
    return false;
  }
  for (const char* attribute : {"version", "active", "advanceMode"}) {
    maker.header[attribute] = behavior->GetProperty(attribute);
  }
  for (analytics::DocumentNode* child : doc.SelectNodes("*[not(self::rois)]", behavior.get())) {
    maker.header[NameOf(doc, child)] = child->GetValue();
    delete child;
  }
  for (analytics::DocumentNode* roi : doc.SelectNodes("rois/roi", behavior.get())) {
    Roi r;
    for (analytics::DocumentNode* child : doc.SelectNodes("*", roi)) {
      const std::string name = NameOf(doc, child);
      r.order.push_back(name);
      if (name == "vertices") {
        r.values[name] = VertexText(doc, roi);
      } else {
        r.values[name] = child->GetValue();
        const std::string min = child->GetProperty("min");
        if (!min.empty()) {
          r.values[name + "@"] = min + "-" + child->GetProperty("max");
        }
      }
      delete child;
    }
    maker.rois.push_back(r);
    delete roi;
  }
  return true;
}

}  // namespace scena_api_testing
