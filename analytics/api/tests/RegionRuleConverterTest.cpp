// Loitering, adaptive motion and object counting conversions against the
// build's plug-in repository: the shipped manifests and default documents,
// and the real rule plug-ins taking what the converters write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RuleTesting.h"
#include "TestRepository.h"
#include "analytics/Document.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "conversion/AdaptiveMotionConverter.h"
#include "conversion/Factory.h"
#include "conversion/LoiteringConverter.h"
#include "conversion/ObjectCountingConverter.h"

namespace profile_conversion {
namespace {

using analytics::DocumentNode;
using NodePtr = std::unique_ptr<DocumentNode>;
using Pts = std::vector<std::pair<int, int>>;

const bool kSettingsChosen = setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1) == 0;

constexpr const char* kLoiteringId = "com.vantrel.rule.loiteringdetection";
constexpr const char* kLoiteringUrn = "urn:vantrel-com:AlgorithmId:LoiteringDetection:1";
constexpr const char* kMotionId = "com.vantrel.rule.adaptivemotion";
constexpr const char* kMotionUrn = "urn:vantrel-com:AlgorithmId:AdaptiveMotion:1";
constexpr const char* kCountingId = "com.vantrel.rule.objectcounting";
constexpr const char* kCountingUrn = "urn:vantrel-com:AlgorithmId:ObjectCounting:1";

std::string Behavior(const std::string& id, const std::string& attributes,
                     const std::string& children) {
  return "<?xml version=\"1.0\"?>\n<behavior version=\"2.0\" id=\"" + id + "\" " + attributes +
         ">" + children + "</behavior>";
}

std::string Vertices(const Pts& points) {
  std::string text = "<vertices>";
  for (const auto& [x, y] : points) {
    text += "<vertex><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) + "</y></vertex>";
  }
  return text + "</vertices>";
}

std::string Rois(const std::string& rois) {
  return "<rois>" + rois + "</rois>";
}

std::string AvgObj(const std::string& vertices) {
  return "<filters><objectsizes><objectsize><name>avgObj</name>" + vertices +
         "</objectsize></objectsizes></filters>";
}

using Items = std::vector<std::pair<std::string, std::string>>;

// One rule module as written: its name, simple items in order, zone.
struct Written {
  Written() = default;
  Written(std::string n, Items i, std::string s, Pts z, Pts a = {}, bool h = false)
      : name(std::move(n)),
        items(std::move(i)),
        shape(std::move(s)),
        zone(std::move(z)),
        avg(std::move(a)),
        has_avg(h) {}
  std::string name;
  Items items;
  std::string shape;  // "Polygon", "Line" or "" without a zone item
  Pts zone;
  Pts avg;  // the ObjectSizeFilters points, when the item is there
  bool has_avg = false;
};

Pts PointsOf(analytics::ProfileDoc& doc, const std::string& query, DocumentNode* node) {
  analytics::types::Points points;
  doc.GetPoints(points, query, node);
  Pts out;
  for (const auto& p : points) {
    out.emplace_back(p.X(), p.Y());
  }
  return out;
}

// The modules of a type in an ONVIF document; false when it does not parse.
bool ReadModules(const std::string& text, const std::string& type, std::vector<Written>& modules,
                 std::vector<std::string>* others = nullptr) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  for (DocumentNode* node : doc.SelectRules(type)) {
    Written m;
    m.name = node->GetProperty("Name");
    for (DocumentNode* item : doc.SelectNodes("tt:Parameters/tt:SimpleItem", node)) {
      m.items.emplace_back(item->GetProperty("Name"), item->GetProperty("Value"));
      delete item;
    }
    for (const char* shape : {"Polygon", "Line"}) {
      NodePtr found(doc.SelectNode(
          std::string("tt:Parameters/tt:ElementItem[not(@Name)]/tt:") + shape, node));
      if (found) {
        m.shape = shape;
        m.zone = PointsOf(doc, "tt:Point", found.get());
      }
    }
    NodePtr avg(doc.SelectNode(
        "tt:Parameters/tt:ElementItem[@Name='ObjectSizeFilters']/tt:Rectangle[@Name='AvgSize']",
        node));
    if (avg) {
      m.has_avg = true;
      m.avg = PointsOf(doc, "tt:Point", avg.get());
    }
    modules.push_back(m);
    delete node;
  }
  if (others != nullptr) {
    for (DocumentNode* node : doc.SelectNodes("//tt:Rule")) {
      if (node->GetProperty("Type") != type) {
        others->push_back(node->GetProperty("Type"));
      }
      delete node;
    }
  }
  return true;
}

class RegionRuleConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kSettingsChosen); }
};

// ----- maker document to rule modules -----

struct ToOnvifCase {
  const char* label;
  std::string doc;
  bool active;
  std::vector<Written> modules;
};

void CheckToOnvif(ProfileDocConverter& converter, const char* type,
                  const std::vector<ToOnvifCase>& cases) {
  for (const ToOnvifCase& c : cases) {
    SCOPED_TRACE(c.label);
    ProfileParameters params;
    params.Active(!c.active);
    const std::string onvif = converter.FromVantrelToOnvif(c.doc, params);
    std::vector<Written> modules;
    ASSERT_TRUE(ReadModules(onvif, type, modules)) << onvif;
    EXPECT_EQ(params.Active(), c.active);
    EXPECT_EQ(onvif.find("ActiveBehaviors"), std::string::npos);
    ASSERT_EQ(modules.size(), c.modules.size()) << onvif;
    for (size_t i = 0; i < modules.size(); ++i) {
      EXPECT_EQ(modules[i].name, c.modules[i].name);
      EXPECT_EQ(modules[i].items, c.modules[i].items) << onvif;
      EXPECT_EQ(modules[i].shape, c.modules[i].shape);
      EXPECT_EQ(modules[i].zone, c.modules[i].zone);
      EXPECT_EQ(modules[i].has_avg, c.modules[i].has_avg);
      EXPECT_EQ(modules[i].avg, c.modules[i].avg);
    }
  }
}

Items LoiteringItems(int enable, int severity, int dwell, int delay) {
  return {{"EnableAlarm", std::to_string(enable)},
          {"Severity", std::to_string(severity)},
          {"DwellTime", std::to_string(dwell)},
          {"AlarmDelay", std::to_string(delay)},
          {"DelayBeforeAlarm", std::to_string(delay)}};
}

TEST_F(RegionRuleConverterTest, LoiteringMakerDocumentsBecomeRuleModules) {
  const Pts square = {{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}};
  const std::vector<ToOnvifCase> cases = {
      {"by alias, all set",
       Behavior(kLoiteringUrn, "active=\"1\"",
                Rois("<roi><name>Door</name><enable>1</enable><alarmSeverity>2</alarmSeverity>"
                     "<dwellTime>7</dwellTime><alarmDelay>45</alarmDelay>" +
                     Vertices(square) + "</roi>")),
       true,
       {{"Door", LoiteringItems(1, 2, 7, 45), "Polygon", square}}},
      {"by plug-in id, defaults, no vertices",
       Behavior(kLoiteringId, "", Rois("<roi/>")),
       false,
       {{"", LoiteringItems(0, 0, 5, 300), "", {}}}},
      {"clamping, enable 2, out-of-range values pass",
       Behavior(kLoiteringUrn, "active=\"true\"",
                Rois("<roi><enable>2</enable><alarmSeverity>7</alarmSeverity>"
                     "<dwellTime>2000</dwellTime><alarmDelay>10</alarmDelay></roi>"
                     "<roi><enable>true</enable><alarmSeverity>-2</alarmSeverity></roi>")),
       false,
       {{"", LoiteringItems(1, 3, 2000, 10), "", {}}, {"", LoiteringItems(0, 0, 5, 300), "", {}}}},
      {"numbers followed by text, text, a vertex without y, two points stay a polygon",
       Behavior(kLoiteringUrn, "active=\"2x\"",
                Rois("<roi><name>A</name><dwellTime>12s</dwellTime><alarmDelay>soon</alarmDelay>"
                     "<vertices><vertex><x>10</x></vertex><vertex><x>20</x><y>30</y></vertex>"
                     "</vertices></roi>")),
       true,
       {{"A", LoiteringItems(0, 0, 12, 300), "Polygon", {{10, 0}, {20, 30}}}}},
      {"several rois in document order",
       Behavior(
           kLoiteringUrn, "",
           Rois("<roi><name>1</name></roi>") + "<x>" + Rois("<roi><name>2</name></roi>") + "</x>"),
       false,
       {{"1", LoiteringItems(0, 0, 5, 300), "", {}}, {"2", LoiteringItems(0, 0, 5, 300), "", {}}}},
  };
  LoiteringConverter converter;
  CheckToOnvif(converter, kLoiteringId, cases);
}

Items MotionItems(int enable, int direction, int severity, int dwell) {
  return {{"EnableAlarm", std::to_string(enable)},
          {"Direction", std::to_string(direction)},
          {"Severity", std::to_string(severity)},
          {"DwellTime", std::to_string(dwell)}};
}

TEST_F(RegionRuleConverterTest, AdaptiveMotionMakerDocumentsBecomeRuleModules) {
  const std::vector<ToOnvifCase> cases = {
      {"a line of two points, all set",
       Behavior(kMotionUrn, "active=\"1\"",
                Rois("<roi><name>Gate</name><enable>1</enable><direction>4</direction>"
                     "<alarmSeverity>9</alarmSeverity><dwellTime>3</dwellTime>" +
                     Vertices({{1000, 5000}, {9000, 5000}}) + "</roi>")),
       true,
       {{"Gate", MotionItems(1, 4, 3, 3), "Line", {{1000, 5000}, {9000, 5000}}}}},
      {"by plug-in id, defaults: direction Any",
       Behavior(kMotionId, "",
                Rois("<roi><vertices><vertex><x>1</x><y>2</y></vertex><vertex/><vertex>"
                     "<x>5</x><y>6</y></vertex></vertices></roi>")),
       false,
       {{"", MotionItems(0, 8, 0, 5), "Polygon", {{1, 2}, {0, 0}, {5, 6}}}}},
      {"no zone, direction text kept at its default",
       Behavior(kMotionUrn, "", Rois("<roi><direction>north</direction></roi>")),
       false,
       {{"", MotionItems(0, 8, 0, 5), "", {}}}},
  };
  AdaptiveMotionConverter converter;
  CheckToOnvif(converter, kMotionId, cases);
}

Items CountingItems(int enable, int direction, int severity, int dwell, int count, int reset) {
  return {{"EnableAlarm", std::to_string(enable)}, {"Direction", std::to_string(direction)},
          {"Severity", std::to_string(severity)},  {"DwellTime", std::to_string(dwell)},
          {"AlarmOnCount", std::to_string(count)}, {"ResetCounterOnAlarm", std::to_string(reset)}};
}

TEST_F(RegionRuleConverterTest, ObjectCountingMakerDocumentsBecomeRuleModules) {
  const Pts line = {{1000, 1000}, {9000, 1000}};
  const std::vector<ToOnvifCase> cases = {
      {"all set; the size goes into every module",
       Behavior(kCountingUrn, "active=\"1\" advanceMode=\"1\"",
                AvgObj(Vertices({{10, 20}, {30, 40}, {50, 60}})) +
                    Rois("<roi><name>L</name><enable>1</enable><direction>0</direction>"
                         "<alarmSeverity>-1</alarmSeverity><dwellTime>2000</dwellTime>"
                         "<alarmCount>2</alarmCount><countReset>2</countReset>" +
                         Vertices(line) + "</roi><roi><name>Z</name>" +
                         Vertices({{1, 1}, {5, 1}, {5, 5}}) + "</roi>")),
       true,
       {{"L", CountingItems(1, 0, 0, 2000, 2, 1), "Line", line, {{10, 20}, {30, 40}}, true},
        {"Z",
         CountingItems(0, 8, 0, 5, 1, 0),
         "Polygon",
         {{1, 1}, {5, 1}, {5, 5}},
         {{10, 20}, {30, 40}},
         true}}},
      {"one size vertex; defaults; a zone without vertices",
       Behavior(kCountingId, "", AvgObj(Vertices({{7, 8}})) + Rois("<roi/>")),
       false,
       {{"", CountingItems(0, 8, 0, 5, 1, 0), "", {}, {{7, 8}, {0, 0}}, true}}},
      {"no size at all is written as (0, 0), (0, 0)",
       Behavior(kCountingUrn, "", Rois("<roi/>")),
       false,
       {{"", CountingItems(0, 8, 0, 5, 1, 0), "", {}, {{0, 0}, {0, 0}}, true}}},
      {"no zones: no module, so no size",
       Behavior(kCountingUrn, "active=\"1\"", AvgObj(Vertices({{7, 8}, {9, 9}}))),
       true,
       {}},
  };
  ObjectCountingConverter converter;
  CheckToOnvif(converter, kCountingId, cases);
}

TEST_F(RegionRuleConverterTest, UnreadableMakerDocumentsGiveNothing) {
  LoiteringConverter loitering;
  AdaptiveMotionConverter motion;
  ObjectCountingConverter counting;
  const struct {
    ProfileDocConverter* converter;
    std::string own;
  } kConverters[] = {{&loitering, kLoiteringUrn}, {&motion, kMotionUrn}, {&counting, kCountingUrn}};
  for (const auto& k : kConverters) {
    SCOPED_TRACE(k.own);
    const std::string kCases[] = {
        "",
        "not xml",
        "<behavior id=\"" + k.own + "\">",
        Behavior("urn:vantrel-com:AlgorithmId:CameraSabotage:1", "active=\"1\"", Rois("<roi/>")),
        Behavior(k.own + "x", "", ""),
        "<other id=\"" + k.own + "\"/>",
    };
    for (const std::string& doc : kCases) {
      ProfileParameters params;
      params.Active(true);
      EXPECT_EQ(k.converter->FromVantrelToOnvif(doc, params), "") << doc;
      EXPECT_TRUE(params.Active());
    }
  }
}

// ----- rule modules to maker document -----

std::string Profile(const std::string& id, const std::string& rules, const char* active) {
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
  return text + "<tt:rules>" + rules + "</tt:rules></tt:analytics-profile>";
}

std::string RuleModule(const std::string& type, const std::string& name,
                       const std::string& params) {
  return "<tt:Rule Type=\"" + type + "\" Name=\"" + name + "\"><tt:Parameters>" + params +
         "</tt:Parameters></tt:Rule>";
}

std::string Item(const std::string& name, const std::string& value) {
  return "<tt:SimpleItem Name=\"" + name + "\" Value=\"" + value + "\"/>";
}

std::string Shape(const char* kind, const Pts& points, const std::string& name = "") {
  std::string text =
      "<tt:ElementItem" + (name.empty() ? "" : " Name=\"" + name + "\"") + "><tt:" + kind + ">";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:" + kind + "></tt:ElementItem>";
}

std::string AvgSize(const Pts& points) {
  std::string text = "<tt:ElementItem Name=\"ObjectSizeFilters\"><tt:Rectangle Name=\"AvgSize\">";
  for (const auto& [x, y] : points) {
    text += "<tt:Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  }
  return text + "</tt:Rectangle></tt:ElementItem>";
}

// A maker document read back: active flag, avg size and per roi its
// children (name to text, "vertices" as "x,y;x,y").
struct Roi {
  std::map<std::string, std::string> values;
};

struct Maker {
  std::string active;
  std::string advance;
  std::string avg;
  std::vector<Roi> rois;
};

std::string VertexText(analytics::Document& doc, const std::string& path, DocumentNode* node) {
  std::string text;
  for (DocumentNode* vertex : doc.SelectNodes(path, node)) {
    text += doc.GetSingleValue("x", vertex) + "," + doc.GetSingleValue("y", vertex) + ";";
    delete vertex;
  }
  return text;
}

bool ReadMaker(const std::string& text, const std::string& urn, Maker& maker) {
  analytics::Document doc;
  if (text.rfind("<?xml", 0) != 0 || !doc.ParseString(text)) {
    return false;
  }
  NodePtr behavior(doc.SelectNode("/behavior[@id='" + urn + "']"));
  if (!behavior) {
    return false;
  }
  maker.active = behavior->GetProperty("active");
  maker.advance = behavior->GetProperty("advanceMode");
  maker.avg = VertexText(doc, "filters/objectsizes/objectsize/vertices/vertex", behavior.get());
  for (DocumentNode* roi : doc.SelectNodes("rois/roi", behavior.get())) {
    Roi r;
    for (const char* field : {"name", "enable", "direction", "alarmSeverity", "dwellTime",
                              "alarmDelay", "alarmCount", "countReset"}) {
      NodePtr node(doc.SelectNode(field, roi));
      if (node) {
        r.values[field] = node->GetValue();
      }
    }
    if (NodePtr v(doc.SelectNode("vertices", roi)); v) {
      r.values["vertices"] = VertexText(doc, "vertices/vertex", roi);
    }
    maker.rois.push_back(r);
    delete roi;
  }
  return true;
}

struct ToMakerCase {
  const char* label;
  std::string doc;
  std::string active;  // "" for no document at all
  std::vector<std::map<std::string, std::string>> rois;
  std::string avg = "";
};

void CheckToMaker(ProfileDocConverter& converter, const std::string& urn,
                  const std::vector<ToMakerCase>& cases) {
  for (const ToMakerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ProfileParameters params;
    params.Active(true);
    const std::string text = converter.FromOnvifToVantrel(c.doc, params);
    if (c.active.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    Maker maker;
    ASSERT_TRUE(ReadMaker(text, urn, maker)) << text;
    EXPECT_EQ(maker.active, c.active);
    EXPECT_EQ(maker.advance, "0");
    EXPECT_EQ(maker.avg, c.avg);
    ASSERT_EQ(maker.rois.size(), c.rois.size()) << text;
    for (size_t i = 0; i < c.rois.size(); ++i) {
      EXPECT_EQ(maker.rois[i].values, c.rois[i]) << text;
    }
  }
}

TEST_F(RegionRuleConverterTest, LoiteringRuleModulesBecomeMakerDocuments) {
  const std::string id = kLoiteringId;
  const std::string square = Shape("Polygon", {{1, 2}, {3, 4}, {5, 6}});
  const std::vector<ToMakerCase> cases = {
      {"all set",
       Profile(id,
               RuleModule(id, "Door",
                          Item("EnableAlarm", "1") + Item("Severity", "2") +
                              Item("DwellTime", "9") + Item("AlarmDelay", "10") + square),
               "1"),
       "1",
       {{{"name", "Door"},
         {"enable", "1"},
         {"alarmSeverity", "2"},
         {"dwellTime", "9"},
         {"alarmDelay", "10"},
         {"vertices", "1,2;3,4;5,6;"}}}},
      {"defaults: dwell 5, delay 300; lines are not read; not listed as active",
       Profile(id, RuleModule(id, "", Shape("Line", {{1, 1}, {2, 2}})), nullptr),
       "0",
       {{{"name", ""},
         {"enable", "0"},
         {"alarmSeverity", "0"},
         {"dwellTime", "5"},
         {"alarmDelay", "300"}}}},
      {"clamping, true, fractions; several modules in order, others ignored",
       Profile(id,
               RuleModule(id, "A",
                          Item("EnableAlarm", "true") + Item("Severity", "7") +
                              Item("DelayBeforeAlarm", "99") +
                              "<tt:ElementItem><tt:Polygon><tt:Point x=\"12.7\" y=\"3\"/>"
                              "</tt:Polygon></tt:ElementItem>") +
                   RuleModule(kMotionId, "other", Item("EnableAlarm", "1")) +
                   RuleModule(id, "B", Item("EnableAlarm", "2") + Item("Severity", "-2")),
               "0"),
       "0",
       {{{"name", "A"},
         {"enable", "0"},
         {"alarmSeverity", "3"},
         {"dwellTime", "5"},
         {"alarmDelay", "300"},
         {"vertices", "12,3;"}},
        {{"name", "B"},
         {"enable", "1"},
         {"alarmSeverity", "0"},
         {"dwellTime", "5"},
         {"alarmDelay", "300"}}}},
      {"no module: still the template, inactive", Profile(id, "", nullptr), "0", {}},
      {"not xml", "<tt:rules", "", {}},
  };
  LoiteringConverter converter;
  CheckToMaker(converter, kLoiteringUrn, cases);
}

TEST_F(RegionRuleConverterTest, AdaptiveMotionRuleModulesBecomeMakerDocuments) {
  const std::string id = kMotionId;
  const std::vector<ToMakerCase> cases = {
      {"a line reads back as its two points",
       Profile(
           id,
           RuleModule(id, "Gate",
                      Item("EnableAlarm", "1") + Item("Direction", "6") + Item("Severity", "1") +
                          Item("DwellTime", "4") + Shape("Line", {{1000, 5000}, {9000, 5000}})),
           "1"),
       "1",
       {{{"name", "Gate"},
         {"enable", "1"},
         {"direction", "6"},
         {"alarmSeverity", "1"},
         {"dwellTime", "4"},
         {"vertices", "1000,5000;9000,5000;"}}}},
      {"defaults: direction 0, dwell 0; a polygon wins over a line",
       Profile(
           id,
           RuleModule(id, "",
                      Shape("Line", {{1, 1}, {2, 2}}) + Shape("Polygon", {{5, 5}, {6, 6}, {7, 7}})),
           "0"),
       "0",
       {{{"name", ""},
         {"enable", "0"},
         {"direction", "0"},
         {"alarmSeverity", "0"},
         {"dwellTime", "0"},
         {"vertices", "5,5;6,6;7,7;"}}}},
      {"inactive without modules gives nothing", Profile(id, "", "0"), "", {}},
      {"active without modules gives the template", Profile(id, "", "1"), "1", {}},
  };
  AdaptiveMotionConverter converter;
  CheckToMaker(converter, kMotionUrn, cases);
}

TEST_F(RegionRuleConverterTest, ObjectCountingRuleModulesBecomeMakerDocuments) {
  const std::string id = kCountingId;
  const std::vector<ToMakerCase> cases = {
      {"every item missing reads 0; the last module with a size wins",
       Profile(
           id,
           RuleModule(id, "A", AvgSize({{1, 2}, {3, 4}})) +
               RuleModule(id, "B",
                          AvgSize({{5, 6}}) + Item("Direction", "2") + Item("AlarmOnCount", "3") +
                              Item("ResetCounterOnAlarm", "2") + Item("Severity", "9") +
                              Shape("Line", {{1000, 1000}, {9000, 1000}})) +
               RuleModule(id, "C", ""),
           "1"),
       "1",
       {{{"name", "A"},
         {"enable", "0"},
         {"direction", "0"},
         {"alarmSeverity", "0"},
         {"dwellTime", "0"},
         {"alarmCount", "0"},
         {"countReset", "0"}},
        {{"name", "B"},
         {"enable", "0"},
         {"direction", "2"},
         {"alarmSeverity", "3"},
         {"dwellTime", "0"},
         {"alarmCount", "3"},
         {"countReset", "1"},
         {"vertices", "1000,1000;9000,1000;"}},
        {{"name", "C"},
         {"enable", "0"},
         {"direction", "0"},
         {"alarmSeverity", "0"},
         {"dwellTime", "0"},
         {"alarmCount", "0"},
         {"countReset", "0"}}},
       "5,6;0,0;"},
      {"no size item anywhere: (0, 0), (0, 0)",
       Profile(id, RuleModule(id, "A", ""), nullptr),
       "0",
       {{{"name", "A"},
         {"enable", "0"},
         {"direction", "0"},
         {"alarmSeverity", "0"},
         {"dwellTime", "0"},
         {"alarmCount", "0"},
         {"countReset", "0"}}},
       "0,0;0,0;"},
      {"inactive without modules gives nothing", Profile(id, "", nullptr), "", {}},
      {"active without zones: the template with two size vertices",
       Profile(id, "", "1"),
       "1",
       {},
       "0,0;0,0;"},
  };
  ObjectCountingConverter converter;
  CheckToMaker(converter, kCountingUrn, cases);
}

// ----- shipped documents, round trips, the factory -----

TEST_F(RegionRuleConverterTest, ShippedMakerDefaultsConvertAndComeBack) {
  LoiteringConverter loitering;
  AdaptiveMotionConverter motion;
  ObjectCountingConverter counting;
  const struct {
    ProfileDocConverter* converter;
    const char* id;
    const char* urn;
  } kCases[] = {{&loitering, kLoiteringId, kLoiteringUrn},
                {&motion, kMotionId, kMotionUrn},
                {&counting, kCountingId, kCountingUrn}};
  analytics::PluginManager manager;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string shipped = manager.GetVantrelDefaultConfiguration(c.id);
    ASSERT_FALSE(shipped.empty());
    ProfileParameters params;
    params.Active(true);
    const std::string onvif = c.converter->FromVantrelToOnvif(shipped, params);
    EXPECT_FALSE(params.Active());
    std::vector<Written> modules;
    ASSERT_TRUE(ReadModules(onvif, c.id, modules)) << onvif;
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_FALSE(modules[0].zone.empty());
    // The rule plug-in accepts it.
    analytics::AutoRef<analytics::IPlugin> plugin = scena_api_testing::CreatePlugin(c.id);
    ASSERT_NE(plugin.Raw(), nullptr);
    ASSERT_EQ(plugin->SetConfiguration(onvif), analytics::A_OK);
    std::string kept;
    plugin->GetConfiguration(kept);
    EXPECT_EQ(kept, onvif);
    // And back: the same rois.
    Maker before, after;
    ASSERT_TRUE(ReadMaker(shipped, c.urn, before));
    ASSERT_TRUE(ReadMaker(c.converter->FromOnvifToVantrel(onvif, params), c.urn, after));
    EXPECT_EQ(after.avg, before.avg);
    ASSERT_EQ(after.rois.size(), before.rois.size());
    EXPECT_EQ(after.rois[0].values, before.rois[0].values);
  }
}

TEST(RegionRuleFactoryTest, TheConvertersAreFoundByEitherIdInTheirOrder) {
  ASSERT_TRUE(kSettingsChosen);
  const std::vector<std::string> ids = Factory::ConverterIds();
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(ids[0], kMotionId);
  EXPECT_EQ(ids[1], kCountingId);
  EXPECT_EQ(ids[4], kLoiteringId);
  for (const char* id : {kLoiteringId, kLoiteringUrn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    EXPECT_NE(dynamic_cast<LoiteringConverter*>(converter.get()), nullptr) << id;
  }
  for (const char* id : {kMotionId, kMotionUrn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    EXPECT_NE(dynamic_cast<AdaptiveMotionConverter*>(converter.get()), nullptr) << id;
  }
  for (const char* id : {kCountingId, kCountingUrn}) {
    std::unique_ptr<ProfileDocConverter> converter(Factory::CreateConverter(id));
    ASSERT_NE(dynamic_cast<ObjectCountingConverter*>(converter.get()), nullptr) << id;
    std::string engine = "unchanged", config = "unchanged";
    EXPECT_FALSE(converter->AdditionalComponent(engine, config));
    EXPECT_EQ(engine, "unchanged");
  }
}

// ----- the running rules take what was converted -----

using regionrules::testing::At;
using regionrules::testing::Record;
using regionrules::testing::RecordingSink;

class RunningRule {
 public:
  RunningRule(const char* id, const std::string& onvif)
      : plugin_(scena_api_testing::CreatePlugin(id)) {
    EXPECT_NE(plugin_.Raw(), nullptr);
    if (plugin_.Raw() == nullptr) {
      return;
    }
    EXPECT_EQ(plugin_->SetConfiguration(onvif), analytics::A_OK);
    std::string kept;
    plugin_->GetConfiguration(kept);
    EXPECT_EQ(kept, onvif) << "the plug-in refused the modules";
    void* found = nullptr;
    plugin_->QueryInterface(analytics::IMetadataSink::Guid(), &found);
    sink_ = static_cast<analytics::IMetadataSink*>(found);
    found = nullptr;
    plugin_->QueryInterface(analytics::IEventSource::Guid(), &found);
    source_ = static_cast<analytics::IEventSource*>(found);
    EXPECT_NE(sink_, nullptr);
    EXPECT_NE(source_, nullptr);
    if (source_ != nullptr) {
      source_->Connect(events_);
    }
    plugin_->Start();
  }
  ~RunningRule() {
    if (plugin_.Raw() != nullptr) {
      plugin_->Stop();
    }
    if (source_ != nullptr) {
      source_->Disconnect(events_);
      source_->Release();
    }
    if (sink_ != nullptr) {
      sink_->Release();
    }
    events_->Release();
  }
  RunningRule(const RunningRule&) = delete;
  RunningRule& operator=(const RunningRule&) = delete;

  // Active events raised by one frame of one object at frame time `ms`.
  size_t Frame(int x, int y, long ms) {
    if (sink_ == nullptr) {
      return 0;
    }
    const size_t before = events_->Events().size();
    Record record;
    record.Object(1, x, y);
    analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(ms));
    metadata.Data(sizeof record.out, &record.out);
    sink_->OnMetadata(metadata);
    return events_->Events().size() - before;
  }
  std::vector<analytics::Event> Events() { return events_->Events(); }

 private:
  analytics::AutoRef<analytics::IPlugin> plugin_;
  analytics::IMetadataSink* sink_ = nullptr;
  analytics::IEventSource* source_ = nullptr;
  RecordingSink* events_ = new RecordingSink();
};

TEST_F(RegionRuleConverterTest, ALoiteringZoneRaisesAfterItsConvertedDelay) {
  LoiteringConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(
      Behavior(kLoiteringUrn, "active=\"1\"",
               Rois("<roi><name>Bench</name><enable>1</enable><alarmSeverity>2</alarmSeverity>"
                    "<dwellTime>0</dwellTime><alarmDelay>10</alarmDelay>" +
                    Vertices({{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}}) + "</roi>")),
      params);
  RunningRule rule(kLoiteringId, onvif);
  long ms = 0;
  for (; ms <= 10000; ms += 500) {
    ASSERT_EQ(rule.Frame(5000, 5000, ms), 0u) << "raised at " << ms << " ms";
  }
  EXPECT_EQ(rule.Frame(5000, 5000, ms), 1u);
  const auto events = rule.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name(), "Bench");
  EXPECT_EQ(events[0].Severity(), analytics::Major);
}

TEST_F(RegionRuleConverterTest, ACountingLineReportsOnItsConvertedCount) {
  ObjectCountingConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(
      Behavior(kCountingUrn, "active=\"1\"",
               Rois("<roi><name>Gate</name><enable>1</enable><direction>0</direction>"
                    "<alarmSeverity>3</alarmSeverity><dwellTime>0</dwellTime>"
                    "<alarmCount>2</alarmCount>" +
                    Vertices({{1000, 1000}, {9000, 1000}}) + "</roi>")),
      params);
  RunningRule rule(kCountingId, onvif);
  // Northward over the line: the first crossing counts, the second reports.
  EXPECT_EQ(rule.Frame(5000, 1500, 0), 0u);
  EXPECT_EQ(rule.Frame(5000, 300, 100), 0u);
  EXPECT_EQ(rule.Frame(5000, 1500, 1000), 0u);
  EXPECT_EQ(rule.Frame(5000, 300, 1100), 1u);
  const auto events = rule.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name(), "Gate");
  EXPECT_EQ(events[0].Severity(), analytics::Critical);
}

TEST_F(RegionRuleConverterTest, AnAdaptiveMotionZoneWatchesItsConvertedDirection) {
  AdaptiveMotionConverter converter;
  ProfileParameters params;
  const std::string onvif = converter.FromVantrelToOnvif(
      Behavior(kMotionUrn, "active=\"1\"",
               Rois("<roi><name>Hall</name><enable>1</enable><direction>0</direction>"
                    "<alarmSeverity>1</alarmSeverity><dwellTime>0</dwellTime>" +
                    Vertices({{1000, 1000}, {9000, 1000}}) + "</roi>")),
      params);
  RunningRule rule(kMotionId, onvif);
  size_t raised = 0;
  // Southward first: not watched; then northward.
  raised += rule.Frame(5000, 300, 0) + rule.Frame(5000, 1500, 100);
  EXPECT_EQ(raised, 0u);
  raised += rule.Frame(5000, 300, 1000);
  ASSERT_EQ(raised, 1u);
  EXPECT_EQ(rule.Events()[0].Name(), "Hall");
  EXPECT_EQ(rule.Events()[0].Severity(), analytics::Normal);
}

}  // namespace
}  // namespace profile_conversion
