#include "tavik/vorlan/onvif/eventing/TopicSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kTopicNs[] = "http://docs.oasis-open.org/wsn/t-1";
constexpr char kTopics[] = "http://www.onvif.org/ver10/topics";
constexpr char kSchema[] = "http://www.onvif.org/ver10/schema";
constexpr char kXsd[] = "http://www.w3.org/2001/XMLSchema";

// Prints every element of the document below its root as one line: depth,
// {namespace}name and the attributes in name order but the runtime's type
// attribute.
constexpr char kTreeScript[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.read())
def walk(e, depth):
    attrs = ' '.join('%s=%s' % (k, v) for k, v in sorted(e.attrib.items()) if 'XMLSchema-instance' not in k)
    print('%d %s %s' % (depth, e.tag, attrs))
    for c in e:
        walk(c, depth + 1)
for c in root:
    walk(c, 0)
)";

class TopicSetTest : public ::testing::Test {
 protected:
  // The topic set's tree inside a wstop:TopicSet element, written by the
  // generated serializer as a reply context writes it (the program's
  // namespace table declared on the first element).
  std::string WriteTree() { return WriteTree(topics().Get()); }
  static std::string WriteTree(soap_dom_element* first) {
    struct soap* soap = soap_new();
    std::ostringstream out;
    soap->os = &out;
    soap_dom_element* wrapper = soap_elt_new(soap, kTopicNs, "wstop:TopicSet");
    wrapper->elts = first;
    if (soap_begin_send(soap) == SOAP_OK) {
      soap_out_xsd__anyType(soap, "wstop:TopicSet", -1, wrapper, nullptr);
      soap_end_send(soap);
    }
    soap->os = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return out.str();
  }

  TopicSet& topics() { return *env_.topicSet; }

  VorlanEnv env_{core::IniFile(), nullptr};
};

TEST_F(TopicSetTest, MonitoringAndDeviceTopicsGiveTheTreeOfTheEventProperties) {
  EXPECT_EQ(topics().Get(), nullptr);
  EXPECT_EQ(topics().GetNamespaces(), (std::set<std::string>{kTopicNs, kSchema}));

  topics()
      .Register("tns1:Monitoring/ProcessorUsage")
      .IsProperty(true)
      .AddSourceDescription("Token", "tt:ReferenceToken", true)
      .AddDataDescription("Value", "xsd:float", true);
  topics()
      .Register("tns1:Monitoring/LinkStatus")
      .IsProperty(true)
      .AddSourceDescription("Token", "tt:ReferenceToken", true)
      .AddDataDescription("Link", "tt:NetworkInterfaceConnectionSetting", false);
  topics()
      .Register("tns1:Monitoring/OperatingTime/LastReboot")
      .IsProperty(true)
      .AddDataDescription("Status", "xsd:dateTime", true);
  topics()
      .Register("tns1:Monitoring/OperatingTime/LastClockSynchronization")
      .IsProperty(true)
      .AddDataDescription("Status", "xsd:dateTime", true);
  topics().Register("tns1:Device/OperationMode/ShutdownInitiated");

  EXPECT_EQ(topics().GetNamespaces(), (std::set<std::string>{kTopicNs, kSchema, kTopics, kXsd}));

  const std::string xml = WriteTree();
  const std::string t1 = std::string("{") + kTopicNs + "}";
  const std::string tns1 = std::string("{") + kTopics + "}";
  const std::string tt = std::string("{") + kSchema + "}";
  const std::string marker = t1 + "topic=true";
  EXPECT_EQ(test::RunPython(kTreeScript, xml),
            "0 " + tns1 +
                "Monitoring \n"
                "1 ProcessorUsage " +
                marker +
                "\n"
                "2 " +
                tt +
                "MessageDescription IsProperty=true\n"
                "3 " +
                tt +
                "Source \n"
                "4 " +
                tt +
                "SimpleItemDescription Name=Token Type=tt:ReferenceToken\n"
                "3 " +
                tt +
                "Data \n"
                "4 " +
                tt +
                "SimpleItemDescription Name=Value Type=xsd:float\n"
                "1 LinkStatus " +
                marker +
                "\n"
                "2 " +
                tt +
                "MessageDescription IsProperty=true\n"
                "3 " +
                tt +
                "Source \n"
                "4 " +
                tt +
                "SimpleItemDescription Name=Token Type=tt:ReferenceToken\n"
                "3 " +
                tt +
                "Data \n"
                "4 " +
                tt +
                "ElementItemDescription Name=Link Type=tt:NetworkInterfaceConnectionSetting\n"
                "1 OperatingTime \n"
                "2 LastReboot " +
                marker +
                "\n"
                "3 " +
                tt +
                "MessageDescription IsProperty=true\n"
                "4 " +
                tt +
                "Data \n"
                "5 " +
                tt +
                "SimpleItemDescription Name=Status Type=xsd:dateTime\n"
                "2 LastClockSynchronization " +
                marker +
                "\n"
                "3 " +
                tt +
                "MessageDescription IsProperty=true\n"
                "4 " +
                tt +
                "Data \n"
                "5 " +
                tt +
                "SimpleItemDescription Name=Status Type=xsd:dateTime\n"
                "0 " +
                tns1 +
                "Device \n"
                "1 OperationMode \n"
                "2 ShutdownInitiated " +
                marker + "\n")
      << xml;
}

TEST_F(TopicSetTest, ARepeatedRegistrationAddsNoElementButItsOwnDescription) {
  topics().Register("tns1:Monitoring/ProcessorUsage").IsProperty(true);
  TopicDescription second = topics().Register("tns1:Monitoring/tns1:ProcessorUsage");
  soap_dom_element* monitoring = topics().Get();
  ASSERT_NE(monitoring, nullptr);
  EXPECT_EQ(monitoring->next, nullptr);
  soap_dom_element* leaf = monitoring->elts;
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->next, nullptr);
  EXPECT_EQ(second.Element(), leaf);
  ASSERT_NE(leaf->atts, nullptr);
  EXPECT_EQ(leaf->atts->next, nullptr);

  auto descriptions = [&] {
    int n = 0;
    for (soap_dom_element* e = leaf->elts; e != nullptr; e = e->next)
      n += e->type == SOAP_TYPE_tt__MessageDescription;
    return n;
  };
  EXPECT_EQ(descriptions(), 1);
  second.AddDataDescription("Value", "xsd:float", true);
  TopicDescription copy = second;
  copy.AddSourceDescription("Token", "tt:ReferenceToken", true);
  EXPECT_EQ(descriptions(), 2);
  const auto* record = static_cast<const tt__MessageDescription*>(leaf->elts->next->node);
  ASSERT_NE(record->Source, nullptr);
  ASSERT_NE(record->Data, nullptr);
  EXPECT_EQ(record->IsProperty, nullptr);
}

// The copy of the tree in a runtime context of its own, its top-level
// elements linked as siblings for writing.
struct TreeCopy {
  explicit TreeCopy(const TopicSet& topics) : soap(soap_new()) {
    first = topics.Copy(soap, count);
    for (int i = 0; i + 1 < count; ++i)
      first[i].next = &first[i + 1];
  }
  ~TreeCopy() {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;
  struct soap* soap;
  int count = 0;
  soap_dom_element* first = nullptr;
};

TEST_F(TopicSetTest, ACopyKeepsTheTreeOfItsTimeWhileTopicsAreAddedAndDescribed) {
  {
    TreeCopy empty(topics());
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.first, nullptr);
  }
  TopicDescription usage = topics().Register("tns1:Monitoring/ProcessorUsage");
  usage.IsProperty(true).AddSourceDescription("Token", "tt:ReferenceToken", true);
  topics().Register("tns1:Device/OperationMode/ShutdownInitiated");
  const std::string then = WriteTree();
  TreeCopy copy(topics());
  EXPECT_EQ(copy.count, 2);
  EXPECT_EQ(WriteTree(copy.first), then);
  // Descriptions that grow the copied records, new children and new
  // top-level topics reach the live tree only.
  usage.AddSourceDescription("Other", "tt:ReferenceToken", true)
      .AddDataDescription("Value", "xsd:float", true);
  topics().Register("tns1:Monitoring/LinkStatus").IsProperty(true);
  topics().Register("tns1:RecordingConfig/JobState").IsProperty(true);
  EXPECT_NE(WriteTree(), then);
  EXPECT_EQ(WriteTree(copy.first), then);
  EXPECT_EQ(WriteTree(TreeCopy(topics()).first), WriteTree());
}

TEST_F(TopicSetTest, CopiesWrittenWhileAnotherThreadDescribesTopics) {
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i) {
      topics()
          .Register("tns1:Monitoring/Topic" + std::to_string(i % 20))
          .IsProperty(true)
          .AddSourceDescription("Token", "tt:ReferenceToken", true)
          .AddDataDescription("Value", "xsd:float", true);
    }
    done = true;
  });
  int copies = 0;
  while (!done || copies == 0) {
    TreeCopy copy(topics());
    const std::string xml = WriteTree(copy.first);
    EXPECT_NE(xml.find("wstop:TopicSet"), std::string::npos);
    EXPECT_FALSE(topics().GetNamespaces().empty());
    ++copies;
  }
  producer.join();
  EXPECT_EQ(WriteTree(TreeCopy(topics()).first), WriteTree());
}

TEST_F(TopicSetTest, MatchesRegisteredTopicsOnly) {
  EXPECT_FALSE(topics().Matches(WsTopic("//.", true, nullptr)));
  topics().Register("tns1:Monitoring/ProcessorUsage");
  topics().Register("tns1:Device/Trigger/DigitalInput");
  struct Case {
    const char* filter;
    bool matches;
  } cases[] = {
      {"tns1:Monitoring/ProcessorUsage", true},
      {"tns1:Monitoring/LinkStatus", false},
      {"tns1:Monitoring", false},
      {"tns1:Device//.", true},
      {"tns1:Monitoring//.", true},
      {"tns1:Recording//.", false},
      {"other:Monitoring/ProcessorUsage", false},
      {"//.", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(topics().Matches(WsTopic(c.filter, true, nullptr)), c.matches) << c.filter;
}

TEST_F(TopicSetTest, ABadPathRegistersNothingAndReleasesTheLock) {
  for (const char* bad : {"", "tns1:*", "tns1:Device//.", "tns1:a//b"})
    EXPECT_THROW(topics().Register(bad), osa::Exception) << bad;
  EXPECT_EQ(topics().Get(), nullptr);
  EXPECT_FALSE(topics().Matches(WsTopic("//.", true, nullptr)));
  topics().Register("tns1:Monitoring");
  EXPECT_NE(topics().Get(), nullptr);
}

TEST_F(TopicSetTest, DescriptionsNeedAnElementOfARuntimeContext) {
  soap_dom_element loose;
  for (soap_dom_element* element : {static_cast<soap_dom_element*>(nullptr), &loose}) {
    try {
      TopicDescription description(element);
      ADD_FAILURE() << "accepted";
    } catch (const IFaultException& e) {
      EXPECT_STREQ(e.what(), "Action Failed");
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
