#include "tavik/vorlan/onvif/eventing/Message.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kXsiText[] =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xsi:type=\"wsnt:NotificationMessageHolderType\"";

// Prints every element as one line: depth, {namespace}name, the attributes
// in name order (namespace declarations are not attributes here) and the
// element's text when it has any.
constexpr char kTreeScript[] = R"(
import sys, xml.etree.ElementTree as ET
def walk(e, depth):
    attrs = ' '.join('%s=%s' % (k, v) for k, v in sorted(e.attrib.items()))
    text = (e.text or '').strip()
    print('%d %s %s%s' % (depth, e.tag, attrs, ' [' + text + ']' if text else ''))
    for c in e:
        walk(c, depth + 1)
walk(ET.fromstring(sys.stdin.read()), 0)
)";

constexpr char kWsnt[] = "{http://docs.oasis-open.org/wsn/b-2}";
constexpr char kTt[] = "{http://www.onvif.org/ver10/schema}";
constexpr char kDialect[] = "Dialect=http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";

bool XmllintAccepts(const std::string& xml) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vorlan-message-" + std::to_string(getpid()));
  std::ofstream(path) << xml;
  const std::string command = "xmllint --noout '" + path.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(path);
  return status == 0;
}

class MessageTest : public ::testing::Test {
 protected:
  MessageTest() { env_.AddImp(TypeInfo::Of<imp::SoapIO>(), new imp::SoapIO(&env_)); }

  // One element in a runtime context of its own, which the message then owns.
  static soap_dom_element* Element(const std::string& xml) {
    struct soap* soap = soap_new();
    soap_dom_element* element = imp::SoapIO::ParseXmlString(soap, xml);
    EXPECT_NE(element, nullptr) << xml;
    return element;
  }

  Message NewMessage(const char* topic) {
    timeval tv{1394187330, 250};  // 2014-03-07T10:15:30.000250Z
    return Message(&env_, WsTopic(topic, false, nullptr), VorlanTime(tv));
  }

  VorlanEnv env_{core::IniFile(), nullptr};
};

TEST_F(MessageTest, WritesANotificationMessageWithEveryItemKind) {
  Message message = NewMessage("tns1:Monitoring/LinkStatus");
  message.SetOperation(Message::Changed)
      .AddSource("Token", "eth0")
      .AddSource("Extra", Element("<x:Origin xmlns:x=\"urn:x\">camera</x:Origin>"))
      .AddKey("Id", "7&<")
      .AddData("Link", Element("<tt:Link xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                               "Speed=\"100\">up</tt:Link>"))
      .AddData("Value", "1")
      .AddData<bool>("State", true);
  const std::string xml = message.ToXml();
  EXPECT_TRUE(XmllintAccepts(xml)) << xml;
  EXPECT_EQ(xml.find(kXsiText), std::string::npos) << xml;
  const std::string wsnt = kWsnt, tt = kTt;
  EXPECT_EQ(test::RunPython(kTreeScript, xml),
            "0 " + wsnt +
                "NotificationMessage \n"
                "1 " +
                wsnt + "Topic " + kDialect +
                " [tns1:Monitoring/LinkStatus]\n"
                "1 " +
                wsnt +
                "Message \n"
                "2 " +
                tt +
                "Message PropertyOperation=Changed UtcTime=2014-03-07T10:15:30.000250Z\n"
                "3 " +
                tt +
                "Source \n"
                "4 " +
                tt +
                "SimpleItem Name=Token Value=eth0\n"
                "4 " +
                tt +
                "ElementItem Name=Extra\n"
                "5 {urn:x}Origin  [camera]\n"
                "3 " +
                tt +
                "Key \n"
                "4 " +
                tt +
                "SimpleItem Name=Id Value=7&<\n"
                "3 " +
                tt +
                "Data \n"
                "4 " +
                tt +
                "SimpleItem Name=Value Value=1\n"
                "4 " +
                tt +
                "SimpleItem Name=State Value=true\n"
                "4 " +
                tt +
                "ElementItem Name=Link\n"
                "5 " +
                tt + "Link Speed=100 [up]\n")
      << xml;
  // The topic's prefix is declared where the topic text can reach it.
  EXPECT_NE(xml.find("xmlns:tns1=\"http://www.onvif.org/ver10/topics\""), std::string::npos) << xml;
}

TEST_F(MessageTest, PropertyOperationAttribute) {
  struct Case {
    int operation;
    const char* written;  // null: no attribute
  } cases[] = {
      {Message::NoOperation, nullptr},
      {Message::Initialized, "Initialized"},
      {Message::Deleted, "Deleted"},
      {Message::Changed, "Changed"},
      {7, "Changed"},
  };
  for (const Case& c : cases) {
    Message message = NewMessage("tns1:Device/OperationMode/ShutdownInitiated");
    message.SetOperation(static_cast<Message::Operation>(c.operation));
    const std::string out = test::RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "m = "
        "ET.fromstring(sys.stdin.read()).find('.//{http://www.onvif.org/ver10/schema}Message')\n"
        "print(m.get('PropertyOperation'), m.get('UtcTime'), len(list(m)))\n",
        message.ToXml());
    EXPECT_EQ(out, std::string(c.written ? c.written : "None") + " 2014-03-07T10:15:30.000250Z 0\n")
        << c.operation;
  }
}

TEST_F(MessageTest, TextIsCachedUntilTheMessageChanges) {
  soap_dom_element* link = Element("<Link>up</Link>");
  Message message = NewMessage("tns1:Monitoring/LinkStatus");
  message.AddData("Link", link);
  const std::string first = message.ToXml();
  // A change behind the message's back shows only once the message changes.
  link->text = soap_strdup(link->soap, "down");
  EXPECT_EQ(message.ToXml(), first);
  message.AddKey("Id", "1");
  const std::string second = message.ToXml();
  EXPECT_NE(second.find("<Link>down</Link>"), std::string::npos) << second;
  EXPECT_NE(second.find("Name=\"Id\""), std::string::npos) << second;
  link->text = soap_strdup(link->soap, "gone");
  message.SetOperation(Message::Deleted);
  EXPECT_NE(message.ToXml().find("<Link>gone</Link>"), std::string::npos);
}

TEST_F(MessageTest, CopiesOutliveTheOriginalAndShareElementItems) {
  std::optional<Message> original = NewMessage("tns1:Monitoring/LinkStatus");
  original->AddData("Link", Element("<Link>up</Link>")).AddSource("Token", "eth0");
  Message copy = *original;
  Message assigned = NewMessage("tns1:Other");
  assigned = *original;
  assigned = assigned;
  const std::string expected = original->ToXml();
  original.reset();
  EXPECT_EQ(copy.ToXml(), expected);
  EXPECT_EQ(assigned.ToXml(), expected);
  copy.AddKey("Id", "2");
  EXPECT_NE(copy.ToXml(), expected);
  EXPECT_EQ(assigned.ToXml(), expected);
  EXPECT_NE(assigned.ToXml().find("<Link>up</Link>"), std::string::npos);
}

TEST_F(MessageTest, OnlyTheGeneratorsTypeTextOnTheRootIsRemoved) {
  // An element item that carries the same text keeps it.
  Message message = NewMessage("tns1:Monitoring/LinkStatus");
  message.AddData("Raw", Element(std::string("<Raw") + kXsiText + "/>"));
  const std::string xml = message.ToXml();
  EXPECT_TRUE(XmllintAccepts(xml)) << xml;
  const std::string out = test::RunPython(
      "import sys, xml.etree.ElementTree as ET\n"
      "r = ET.fromstring(sys.stdin.read()).find('.//Raw')\n"
      "print(r.get('{http://www.w3.org/2001/XMLSchema-instance}type'))\n",
      xml);
  EXPECT_EQ(out, "wsnt:NotificationMessageHolderType\n") << xml;
}

TEST_F(MessageTest, ElementItemsNeedARuntimeContext) {
  Message message = NewMessage("tns1:Monitoring/LinkStatus");
  soap_dom_element loose;
  EXPECT_THROW(message.AddData("Loose", &loose), osa::Exception);
  message.AddData("Empty", static_cast<soap_dom_element*>(nullptr));
  const std::string xml = message.ToXml();
  EXPECT_NE(xml.find("<tt:SimpleItem Name=\"Empty\" Value=\"\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Loose"), std::string::npos) << xml;
}

TEST(MessageWithoutTransport, ToXmlFailsAndCachesNothing) {
  VorlanEnv env{core::IniFile(), nullptr};
  Message message(&env, WsTopic("tns1:A", false, nullptr), VorlanTime(0L));
  EXPECT_THROW(message.ToXml(), osa::Exception);
  env.AddImp(TypeInfo::Of<imp::SoapIO>(), new imp::SoapIO(&env));
  EXPECT_NE(message.ToXml().find("tns1:A"), std::string::npos);
}

TEST_F(MessageTest, FillsAReplysNotificationMessage) {
  struct soap* soap = soap_new();
  {
    SoapContext ctx(soap);
    wsnt__NotificationMessageHolderType holder{};
    wsnt__TopicExpressionType topic{};
    topic.Dialect = soap_strdup(soap, "urn:dialect");
    holder.Topic = &topic;
    Message message = NewMessage("tns1:Monitoring/ProcessorUsage");
    message.AddSource("Token", "cpu").AddData("Value", "12.5");
    message.ToNotificationMessage(ctx, &holder);
    EXPECT_EQ(holder.Topic, &topic);
    EXPECT_STREQ(topic.__item, "tns1:Monitoring/ProcessorUsage");
    EXPECT_STREQ(topic.Dialect, "urn:dialect");
    ASSERT_NE(holder.Message.tt__Message, nullptr);
    const tt__Message* m = holder.Message.tt__Message;
    EXPECT_STREQ(m->UtcTime, "2014-03-07T10:15:30.000250Z");
    EXPECT_EQ(m->PropertyOperation, nullptr);
    ASSERT_NE(m->Source, nullptr);
    ASSERT_EQ(m->Source->__sizeSimpleItem, 1);
    EXPECT_STREQ(m->Source->SimpleItem[0].Value, "cpu");
    EXPECT_EQ(m->Key, nullptr);
    ASSERT_NE(m->Data, nullptr);
    EXPECT_STREQ(m->Data->SimpleItem[0].Name, "Value");
    // The reply declares the two prefixes.
    bool tt = false, wsnt = false;
    for (const Namespace* n = soap->namespaces; n != nullptr && n->id != nullptr; ++n) {
      tt |= std::string(n->id) == "tt";
      wsnt |= std::string(n->id) == "wsnt";
    }
    EXPECT_TRUE(tt && wsnt);
  }
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
