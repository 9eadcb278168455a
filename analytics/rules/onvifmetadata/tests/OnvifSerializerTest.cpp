#include "OnvifSerializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/Metadata.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/testing/ChildProcess.h"

namespace rule_metadata {
namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns=\"http://www.vantrel.com/schema/analytics\"><tt:VideoAnalytics>"
    "<tt:Frame UtcTime=\"1970-01-01T00:00:01.005\"><tt:Transformation>"
    "<tt:Translate x=\"-1\" y=\"-1\"/><tt:Scale x=\"0.0057\" y=\"0.0069\"/></tt:Transformation>";
const std::string kTail = "</tt:Frame></tt:VideoAnalytics></tt:MetadataStream>\n";

struct Input {
  sceneanalyzer::tagOutData out{};
  analytics::ObjectTree tree;
  Input() {
    out.width = 352;
    out.height = 288;
  }
  sceneanalyzer::tagMetadataObject& Add(int id) {
    auto& o = out.objects[out.numMetadataObjs++];
    o.objid = id;
    return o;
  }
  std::string Serialize(size_t size = sizeof(sceneanalyzer::tagOutData)) {
    analytics::Metadata metadata("com.vantrel.engine.sceneanalyzer", analytics::TimeStamp(1, 5000));
    metadata.Data(size, &out);
    metadata.SetObjectTree(tree);
    OnvifSerializer serializer;
    std::string xml = "stale";
    serializer.Serialize(metadata, xml);
    return xml;
  }
};

std::string Object(const std::string& id, const std::string& box, const std::string& color,
                   const std::string& candidate, const std::string& behaviour,
                   const std::string& status) {
  return "<tt:Object ObjectId=\"" + id + "\"><tt:Appearance><tt:Shape><tt:BoundingBox " + box +
         "/><tt:CenterOfGravity x=\"15\" y=\"35\"/></tt:Shape>" + color + "<tt:Class>" +
         "<tt:ClassCandidate>" + candidate + "</tt:ClassCandidate></tt:Class></tt:Appearance>" +
         "<tt:Behaviour><tt:" + behaviour + "/></tt:Behaviour><tt:Extension><VantrelObject>" +
         "<Confidence>80</Confidence><ObjectStatus>" + status + "</ObjectStatus>" +
         "<AspectRatio>50</AspectRatio><Direction>3</Direction><Speed Unit=\"kmph\">12</Speed>" +
         "<NormalWidth Unit=\"cm\">60</NormalWidth><NormalHeight Unit=\"cm\">170</NormalHeight>" +
         "<Mass Unit=\"pixel\">100</Mass><DwellTime Unit=\"second\">4</DwellTime>" +
         "</VantrelObject></tt:Extension></tt:Object>";
}

void Fill(sceneanalyzer::tagMetadataObject& o, int who, int status) {
  o.left = 10;
  o.right = 20;
  o.top = 30;
  o.bottom = 40;
  o.xc = 15;
  o.yc = 35;
  o.who = who;
  o.objStatus = status;
  o.confidence = 80;
  o.aspectratio = 50;
  o.dir = 3;
  o.speed = 12;
  o.normw = 60;
  o.normh = 170;
  o.mass = 100;
  o.dwell = 4;
  o.recognitionWeight = 90;
}

const std::string kBox = "left=\"10\" top=\"30\" right=\"20\" bottom=\"40\"";
const std::string kGrey =
    "<tt:Extension><VantrelFrame><ColorCorrection><GrayMean><yMean>120</yMean><zMean>130</zMean>"
    "</GrayMean></ColorCorrection></VantrelFrame></tt:Extension>";

// Golden documents: what ONVIF clients read, byte for byte.
TEST(OnvifSerializerTest, GoldenDocuments) {
  const struct {
    const char* name;
    int who;
    int status;
    std::string candidate;
    std::string behaviour;
    std::string statusName;
  } kObjects[] = {
      {"human, normal", 1, 0, "<tt:Type>Human</tt:Type><tt:Likelihood>90</tt:Likelihood>", "Idle",
       "Normal"},
      {"truck, disappeared", 3, 4, "<tt:Type>Vehicle</tt:Type><tt:Likelihood>90</tt:Likelihood>",
       "Removed", "Disappear"},
      {"class 7, status 9", 7, 9, "<tt:Likelihood>90</tt:Likelihood>", "Idle", "Normal"},
      {"unclassified group status", 0, 2, "<tt:Type>Other</tt:Type><tt:Likelihood>90</tt:Likelihood>",
       "Idle", "Splitted"},
  };
  for (const auto& c : kObjects) {
    SCOPED_TRACE(c.name);
    Input input;
    Fill(input.Add(7), c.who, c.status);
    input.out.sceneCharacteristics = {120, 130};
    EXPECT_EQ(input.Serialize(), kHead +
                                     Object("7", kBox, "<tt:Color/>", c.candidate, c.behaviour,
                                            c.statusName) +
                                     kGrey + kTail);
  }
}

TEST(OnvifSerializerTest, SceneStatusOnlyFor10And12) {
  Input events;
  events.out.numMetadataEvents = 3;
  events.out.events[0].eventname = 10;
  events.out.events[1].eventname = 11;
  events.out.events[2].eventname = 12;
  EXPECT_EQ(events.Serialize(),
            kHead +
                "<tt:Extension><VantrelFrame><sceneStatus>low quality</sceneStatus>"
                "<sceneStatus>large motion</sceneStatus></VantrelFrame></tt:Extension>" +
                kTail);
  Input end;
  end.out.numMetadataEvents = 1;
  end.out.events[0].eventname = 11;
  EXPECT_EQ(end.Serialize(), "");
  Input nothing;
  EXPECT_EQ(nothing.Serialize(), "");
}

TEST(OnvifSerializerTest, ObjectTreeOrderAndIdSigns) {
  Input input;
  input.tree.AddSplitNode(5, {8, 9});
  input.tree.AddMergeNode({3, 4}, 2);
  input.tree.AddSplitNode(4294967295u, {1});
  input.tree.AddDeleteNode(4294967295u);
  input.tree.AddRenameNode(6, 16);
  EXPECT_EQ(input.Serialize(),
            kHead +
                "<tt:ObjectTree>"
                "<tt:Split><tt:from ObjectId=\"5\"/><tt:to ObjectId=\"8\"/><tt:to ObjectId=\"9\"/>"
                "</tt:Split>"
                "<tt:Split><tt:from ObjectId=\"4294967295\"/><tt:to ObjectId=\"1\"/></tt:Split>"
                "<tt:Merge><tt:from ObjectId=\"3\"/><tt:from ObjectId=\"4\"/><tt:to ObjectId=\"2\"/>"
                "</tt:Merge>"
                "<tt:Delete ObjectId=\"-1\"/>"
                "<tt:Rename><tt:from ObjectId=\"6\"/><tt:to ObjectId=\"16\"/></tt:Rename>"
                "</tt:ObjectTree>" +
                kTail);
}

TEST(OnvifSerializerTest, ColourClustersAndPatterns) {
  Input input;
  auto& o = input.Add(3);
  Fill(o, 2, 0);
  o.nColorCluster = 1;
  o.colorCluster[0] = {{16, 128, 130}, 0, 0.25f, {1.0f, 2.5f, 0.125f, 3.0f, 4.0f, 5.0f}};
  o.nColorPattern = 2;
  o.colorPattern[0] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 0};
  o.colorPattern[1] = {{6, 5, 4, 3, 2, 1}, {9, 8, 7}, {12, 11, 10}, 6};
  const std::string color =
      "<tt:Color><tt:ColorCluster><tt:Color X=\"16\" Y=\"128\" Z=\"130\"/>"
      "<tt:Weight>25.00</tt:Weight><tt:Covariance XX=\"1.00\" YY=\"2.50\" ZZ=\"0.12\" "
      "XY=\"3.00\" XZ=\"4.00\" YZ=\"5.00\"/></tt:ColorCluster>"
      "<tt:Extension><VantrelColorPattern>"
      "<XCoeff>1 2 3 4 5 6</XCoeff><YCoeff>7 8 9</YCoeff><ZCoeff>10 11 12</ZCoeff>"
      "<Coverage>whole</Coverage>"
      "<XCoeff>6 5 4 3 2 1</XCoeff><YCoeff>9 8 7</YCoeff><ZCoeff>12 11 10</ZCoeff>"
      "<Coverage>horzmiddle</Coverage>"
      "</VantrelColorPattern></tt:Extension></tt:Color>";
  input.out.sceneCharacteristics = {120, 130};
  EXPECT_EQ(input.Serialize(),
            kHead +
                Object("3", kBox, color,
                       "<tt:Type>Vehicle</tt:Type><tt:Likelihood>90</tt:Likelihood>", "Idle",
                       "Normal") +
                kGrey + kTail);
}

TEST(OnvifSerializerTest, DamagedRecordsAreNeverReadPastTheirEnd) {
  Input input;
  Fill(input.Add(1), 1, 0);
  EXPECT_EQ(input.Serialize(sizeof(sceneanalyzer::tagOutData) - 1), "");
  input.out.numMetadataObjs = 1000;  // taken as 64: the rest are empty entries
  input.out.objects[0].nColorCluster = 99;
  input.out.objects[0].nColorPattern = -5;
  input.out.objects[0].colorPattern[0].mode = 42;
  const std::string text = input.Serialize();
  size_t objects = 0;
  for (size_t at = text.find("<tt:Object "); at != std::string::npos;
       at = text.find("<tt:Object ", at + 1)) {
    ++objects;
  }
  EXPECT_EQ(objects, 64u);
  EXPECT_EQ(text.find("Coverage"), std::string::npos);
}

TEST(OnvifSerializerTest, TimeAndScale) {
  EXPECT_EQ(MediaTimePoint(timeval{1, 5000}, true), "1970-01-01T00:00:01.005");
  EXPECT_EQ(MediaTimePoint(timeval{1700000000, 999999}, false), "2023-11-14T22:13:20");
}

// Every document is well-formed XML, and both namespaces sit where clients
// look for them.
TEST(OnvifSerializerTest, DocumentsReadAsXmlWithBothNamespaces) {
  Input input;
  auto& o = input.Add(7);
  Fill(o, 1, 4);
  o.nColorPattern = 1;
  input.tree.AddDeleteNode(9);
  input.out.numMetadataEvents = 1;
  input.out.events[0].eventname = 12;
  char pattern[] = "/tmp/onvif-doc-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string file = dir + "/doc.xml";
  std::ofstream(file) << input.Serialize();
  analytics::testing::ChildProcess lint({"/usr/bin/xmllint", "--noout", file}, {});
  EXPECT_EQ(lint.Wait(std::chrono::seconds(20)), 0) << lint.Stderr();
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "tt = '{http://www.onvif.org/ver10/schema}'\n"
      "v = '{http://www.vantrel.com/schema/analytics}'\n"
      "assert r.tag == tt + 'MetadataStream'\n"
      "f = r.find(tt + 'VideoAnalytics/' + tt + 'Frame')\n"
      "o = f.find(tt + 'Object')\n"
      "assert o.get('ObjectId') == '7'\n"
      "assert o.find(tt + 'Extension/' + v + 'VantrelObject/' + v + 'ObjectStatus').text == 'Disappear'\n"
      "assert f.find(tt + 'Extension/' + v + 'VantrelFrame/' + v + 'sceneStatus').text == 'large motion'\n"
      "assert f.find(tt + 'ObjectTree/' + tt + 'Delete').get('ObjectId') == '9'\n";
  analytics::testing::ChildProcess python({TAVIK_PYTHON, "-c", script, file}, {});
  EXPECT_EQ(python.Wait(std::chrono::seconds(20)), 0) << python.Stderr();
  std::remove(file.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace rule_metadata

namespace rule_metadata {
namespace {

// An ONVIF metadata consumer of the test's own.
class Consumer : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                 public analytics::IOnvifMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(Consumer)
  SCENA_INTERFACE_ENTRY(analytics::IOnvifMetadataSink)
  SCENA_END_INTERFACE_MAP()

 public:
  Consumer(std::vector<std::string>* order, std::string name)
      : order_(order), name_(std::move(name)) {}
  analytics::RESULT OnOnvifMetadata(const std::string& xml) override {
    order_->push_back(name_ + ":" + std::to_string(xml.size()));
    return analytics::A_OK;
  }

 private:
  std::vector<std::string>* order_;
  std::string name_;
};

template <typename I>
analytics::AutoRef<I> As(analytics::Interface* object) {
  analytics::AutoRef<I> result;
  void* out = nullptr;
  if (object->QueryInterface(I::Guid(), &out) == analytics::A_OK) {
    result = static_cast<I*>(out);
  }
  return result;
}

TEST(OnvifMetadataRuleTest, DeliversEveryRecordToEachSinkInOrder) {
  analytics::PluginManager manager;
  analytics::AutoRef<analytics::IFactory> factory(manager.GetFactory("com.vantrel.rule.onvifmetadata"));
  ASSERT_FALSE(factory.IsEmpty());
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(&object, ""), analytics::F_INVALID_ARGS);
  ASSERT_EQ(factory->CreateObject(&object, "com.vantrel.rule.onvifmetadata"), analytics::A_OK);
  analytics::AutoRef<analytics::Interface> held(object);
  auto plugin = As<analytics::IPlugin>(object);
  auto source = As<analytics::IOnvifMetadataSource>(object);
  auto sink = As<analytics::IMetadataSink>(object);

  std::vector<std::string> order;
  auto* first = new Consumer(&order, "first");
  auto* second = new Consumer(&order, "second");
  EXPECT_EQ(source->Connect(first), analytics::A_OK);
  EXPECT_EQ(source->Connect(second), analytics::A_OK);
  EXPECT_EQ(source->Connect(first), analytics::A_OK);
  EXPECT_EQ(first->RefCount(), 2u);  // the test's and one of the rule's

  Input input;
  Fill(input.Add(7), 1, 0);
  analytics::Metadata record("com.vantrel.engine.sceneanalyzer", analytics::TimeStamp(1, 0));
  record.Data(sizeof input.out, &input.out);
  EXPECT_EQ(sink->OnMetadata(record), analytics::A_OK);  // not started: delivered all the same
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].rfind("first:", 0), 0u);
  EXPECT_EQ(order[1].rfind("second:", 0), 0u);

  analytics::Metadata other("com.vantrel.engine.stoppedvehicle", analytics::TimeStamp(1, 0));
  other.Data(sizeof input.out, &input.out);
  EXPECT_EQ(sink->OnMetadata(other), analytics::A_OK);
  analytics::Metadata empty("com.vantrel.engine.sceneanalyzer", analytics::TimeStamp(1, 0));
  EXPECT_EQ(sink->OnMetadata(empty), analytics::F_INVALID_ARGS);
  analytics::Metadata shortOne("com.vantrel.engine.sceneanalyzer", analytics::TimeStamp(1, 0));
  shortOne.Data(100, &input.out);
  EXPECT_EQ(sink->OnMetadata(shortOne), analytics::F_INVALID_ARGS);
  EXPECT_EQ(order.size(), 2u);

  EXPECT_EQ(plugin->Start(), analytics::A_OK);
  EXPECT_EQ(plugin->Stop(), analytics::A_OK);
  EXPECT_EQ(plugin->Stop(), analytics::F_INVALID_ARGS);
  EXPECT_EQ(source->Disconnect(first), analytics::A_OK);
  EXPECT_EQ(source->Disconnect(first), analytics::A_OK);
  EXPECT_EQ(first->RefCount(), 1u);
  first->Release();
  held.Clear();
  plugin.Clear();
  source.Clear();
  sink.Clear();
  EXPECT_EQ(second->RefCount(), 1u);  // the rule released its reference
  second->Release();
}

}  // namespace
}  // namespace rule_metadata
