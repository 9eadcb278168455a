// Filters parsed from the wsnt:Filter of real Subscribe envelopes, matched
// against event messages; message-content expressions are checked against
// python3 lxml evaluating the same XPath on the same message text.
#include "tavik/vorlan/onvif/eventing/Filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/FilterParser.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kConcrete[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
constexpr char kConcreteSet[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
constexpr char kItemFilter[] = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";
constexpr char kTns1[] = "xmlns:tns1=\"http://www.onvif.org/ver10/topics\"";
constexpr char kTt[] = "xmlns:tt=\"http://www.onvif.org/ver10/schema\"";

std::string TopicExpression(const std::string& dialect, const std::string& text,
                            const std::string& attributes = kTns1) {
  return "<wsnt:TopicExpression" + (attributes.empty() ? "" : " " + attributes) +
         (dialect.empty() ? "" : " Dialect=\"" + dialect + "\"") + ">" + text +
         "</wsnt:TopicExpression>";
}

std::string MessageContent(const std::string& dialect, const std::string& xpath,
                           const std::string& attributes = kTt) {
  return "<wsnt:MessageContent " + attributes + " Dialect=\"" + dialect + "\">" + xpath +
         "</wsnt:MessageContent>";
}

std::string FilterOf(const std::string& children) {
  return "<wsnt:Filter>" + children + "</wsnt:Filter>";
}

// The result of parsing a filter: the filter, or the detail type of the
// fault with its reason.
struct Parsed {
  std::unique_ptr<Filter> filter;
  int fault = 0;
  std::string reason;
  std::string unknown_filter;  // the InvalidFilter entry
};

class FilterTest : public ::testing::Test {
 protected:
  FilterTest() {
    env_.AddImp(TypeInfo::Of<imp::SoapIO>(), new imp::SoapIO(&env_));
    for (const char* topic :
         {"tns1:Monitoring/ProcessorUsage", "tns1:Monitoring/LinkStatus",
          "tns1:Device/Trigger/DigitalInput", "tns1:Device/Trigger/DigitalInput/Input1"})
      env_.topicSet->Register(topic);
  }

  Parsed Parse(const std::string& body, const std::string& envelope_attributes = "") {
    Parsed result;
    test::Request request;
    wsnt__FilterType* filter = nullptr;
    if (!body.empty()) {
      filter = request.ReadSubscribeFilter(test::SubscribeEnvelope(body, envelope_attributes));
      EXPECT_NE(filter, nullptr) << body;
    }
    // The policy faults read the context's current element slot, which
    // reading the request leaves alone.
    EXPECT_EQ(request.get()->dom, nullptr);
    SoapContext ctx(request.get());
    try {
      result.filter = FilterParser(ctx, filter).CreateFilter();
    } catch (const IFaultException& e) {
      result.fault = e.GetDetailType();
      result.reason = e.what();
      if (e.GetDetailType() == SOAP_TYPE__wsnt__InvalidFilterFault) {
        const auto* detail = static_cast<const wsnt__InvalidFilterFaultType*>(e.GetDetail());
        if (detail->__sizeUnknownFilter == 1)
          result.unknown_filter = detail->UnknownFilter[0];
      }
    }
    return result;
  }

  Message NewMessage(const char* topic, const char* token = "cpu") {
    Message message(&env_, WsTopic(topic, false, nullptr), VorlanTime(1394187330L));
    message.AddSource("Token", token).AddData("Value", "12.5");
    return message;
  }

  // Which of the messages the filter passes, as a string of 0 and 1.
  static std::string Passes(const Filter& filter, const std::vector<Message>& messages) {
    std::string out;
    for (const Message& m : messages)
      out += filter.Matches(m) ? '1' : '0';
    return out;
  }

  std::vector<Message> Messages() {
    return {NewMessage("tns1:Monitoring/ProcessorUsage"),
            NewMessage("tns1:Monitoring/LinkStatus", "eth0"),
            NewMessage("tns1:Device/Trigger/DigitalInput", "in"),
            NewMessage("tns1:Device/Trigger/DigitalInput/Input1", "in1")};
  }

  VorlanEnv env_{core::IniFile(), nullptr};
};

TEST_F(FilterTest, ParsedFiltersAndTheMessagesTheyPass) {
  const std::string usage = TopicExpression(kConcrete, "tns1:Monitoring/ProcessorUsage");
  struct Case {
    std::string body;    // the wsnt:Filter element; empty: none
    const char* passes;  // for Messages(), or null when a fault is expected
    int fault;
  } cases[] = {
      {"", "1111", 0},
      {FilterOf(usage), "1000", 0},
      {FilterOf(TopicExpression(kConcreteSet,
                                "tns1:Monitoring/ProcessorUsage|tns1:Monitoring/LinkStatus")),
       "1100", 0},
      {FilterOf(TopicExpression(kConcreteSet, "tns1:Device/Trigger/DigitalInput//.")), "0011", 0},
      {FilterOf(TopicExpression(kConcrete, "tns1:Device/Trigger/DigitalInput")), "0010", 0},
      // Both expressions must hold.
      {FilterOf(
           TopicExpression(kConcreteSet, "tns1:Monitoring//.") +
           MessageContent(kItemFilter, "boolean(//tt:SimpleItem[@Name='Token'][@Value='eth0'])")),
       "0100", 0},
      {FilterOf(MessageContent("urn:any-dialect", "//tt:Source")), "1111", 0},
      {"<wsnt:Filter/>", nullptr, SOAP_TYPE__wsnt__TopicExpressionDialectUnknownFault},
      {FilterOf(TopicExpression("", "tns1:Monitoring/ProcessorUsage")), nullptr,
       SOAP_TYPE__wsnt__InvalidTopicExpressionFault},
      {FilterOf(TopicExpression("urn:other", "tns1:Monitoring/ProcessorUsage")), nullptr,
       SOAP_TYPE__wsnt__TopicExpressionDialectUnknownFault},
      {FilterOf(TopicExpression(kConcrete, "tns1:Device/Trigger/DigitalInput//.")), nullptr,
       SOAP_TYPE__wsnt__TopicNotSupportedFault},
      {FilterOf(TopicExpression(kConcrete, "tns1:Monitoring/Unknown")), nullptr,
       SOAP_TYPE__wsnt__TopicNotSupportedFault},
      {FilterOf(TopicExpression(kConcrete, "bad topic")), nullptr,
       SOAP_TYPE__wsnt__TopicNotSupportedFault},
      // White space stays part of the names.
      {FilterOf(TopicExpression(kConcreteSet,
                                "tns1:Monitoring/ProcessorUsage | tns1:Monitoring/LinkStatus")),
       nullptr, SOAP_TYPE__wsnt__TopicNotSupportedFault},
      {FilterOf(TopicExpression(kConcreteSet, "tns1:Monitoring/ProcessorUsage ")), nullptr,
       SOAP_TYPE__wsnt__TopicNotSupportedFault},
      {FilterOf(TopicExpression(kConcreteSet, "tns1:Monitoring/ProcessorUsage|")), nullptr,
       SOAP_TYPE__wsnt__TopicNotSupportedFault},
      {FilterOf(MessageContent(kItemFilter, "//tt:Source[")), nullptr,
       SOAP_TYPE__wsnt__InvalidMessageContentExpressionFault},
      {FilterOf(MessageContent("", "//tt:Source")), nullptr,
       SOAP_TYPE__wsnt__InvalidTopicExpressionFault},
      {FilterOf("<wsnt:ProducerProperties Dialect=\"urn:x\">x</wsnt:ProducerProperties>"), nullptr,
       SOAP_TYPE__wsnt__InvalidFilterFault},
  };
  const std::vector<Message> messages = Messages();
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.body);
    if (c.passes != nullptr) {
      ASSERT_NE(parsed.filter, nullptr) << c.body << " fault " << parsed.fault;
      EXPECT_EQ(Passes(*parsed.filter, messages), c.passes) << c.body;
    } else {
      EXPECT_EQ(parsed.filter, nullptr) << c.body;
      EXPECT_EQ(parsed.fault, c.fault) << c.body;
      EXPECT_EQ(parsed.reason, "") << c.body;
    }
  }
}

TEST_F(FilterTest, UnknownFilterEntryNamesTheFirstTopicExpression) {
  const std::string producer =
      "<wsnt:ProducerProperties Dialect=\"urn:x\">x</wsnt:ProducerProperties>";
  Parsed parsed = Parse(FilterOf(producer));
  EXPECT_EQ(parsed.fault, SOAP_TYPE__wsnt__InvalidFilterFault);
  EXPECT_EQ(parsed.unknown_filter, "undefined");
  // The topic expression is good and comes first; the unknown child fails.
  parsed = Parse(FilterOf(TopicExpression(kConcrete, "tns1:Monitoring/ProcessorUsage") + producer));
  EXPECT_EQ(parsed.fault, SOAP_TYPE__wsnt__InvalidFilterFault);
  EXPECT_EQ(parsed.unknown_filter, "tns1:Monitoring/ProcessorUsage");
}

TEST_F(FilterTest, TopicPrefixDeclaredAnywhereInScope) {
  const std::vector<Message> messages = Messages();
  for (const std::string prefix : {"tns1", "t"}) {
    const std::string expression = prefix + ":Monitoring/ProcessorUsage";
    const std::string declared = "xmlns:" + prefix + "=\"http://www.onvif.org/ver10/topics\"";
    struct Case {
      std::string body;
      std::string envelope_attributes;
    } cases[] = {
        {FilterOf(TopicExpression(kConcrete, expression, declared)), ""},
        {"<wsnt:Filter " + declared + ">" + TopicExpression(kConcrete, expression, "") +
             "</wsnt:Filter>",
         ""},
        {FilterOf(TopicExpression(kConcrete, expression, "")), declared},
        // An inner declaration wins over an outer one of the same prefix.
        {FilterOf(TopicExpression(kConcrete, expression, declared)),
         "xmlns:" + prefix + "=\"urn:elsewhere\""},
    };
    for (const Case& c : cases) {
      const Parsed parsed = Parse(c.body, c.envelope_attributes);
      ASSERT_NE(parsed.filter, nullptr) << c.body << " fault " << parsed.fault;
      EXPECT_EQ(Passes(*parsed.filter, messages), "1000") << c.body;
    }
    // The request's binding comes before the program's own.
    EXPECT_EQ(Parse(FilterOf(TopicExpression(kConcrete, expression,
                                             "xmlns:" + prefix + "=\"urn:elsewhere\"")))
                  .fault,
              SOAP_TYPE__wsnt__TopicNotSupportedFault)
        << prefix;
  }
  // Declared nowhere: the prefix is unknown, so the topic is not supported.
  EXPECT_EQ(Parse(FilterOf(TopicExpression(kConcrete, "t:Monitoring/ProcessorUsage", ""))).fault,
            SOAP_TYPE__wsnt__TopicNotSupportedFault);
}

TEST_F(FilterTest, MessageContentAgreesWithLxml) {
  // Prefixes of the expressions, declared on the MessageContent element.
  const std::string declarations =
      "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
      "xmlns:w=\"http://docs.oasis-open.org/wsn/b-2\"";
  const char* expressions[] = {
      "boolean(//tt:SimpleItem[@Name='Token' and @Value='cpu'])",
      "//tt:Data/tt:SimpleItem[@Value='12.5']",
      "count(//tt:SimpleItem) = 2",
      "/w:NotificationMessage/w:Topic[contains(., 'Trigger')]",
      "//tt:Message[@UtcTime='2014-03-07T10:15:30Z']",
      "not(//tt:Key)",
      "//tt:SimpleItem[starts-with(@Value, 'in')]",
      "//w:Topic[@Dialect]",
      "//tt:Nothing",
  };
  const std::vector<Message> messages = Messages();
  std::string ours, input;
  for (const Message& m : messages)
    input += m.ToXml() + '\0';
  input += '\1';
  for (const char* xpath : expressions) {
    const Parsed parsed = Parse(FilterOf(MessageContent(kItemFilter, xpath, declarations)));
    ASSERT_NE(parsed.filter, nullptr) << xpath << " fault " << parsed.fault;
    ours += Passes(*parsed.filter, messages) + "\n";
    input += std::string(xpath) + '\0';
  }
  const std::string reference = vorlan::test::RunPython(R"(
import sys
from lxml import etree
docs, xpaths = sys.stdin.buffer.read().decode().split('\1')
docs = [etree.fromstring(d.encode()) for d in docs.split('\0') if d]
ns = {'tt': 'http://www.onvif.org/ver10/schema', 'w': 'http://docs.oasis-open.org/wsn/b-2'}
for x in [x for x in xpaths.split('\0') if x]:
    print(''.join('1' if etree.XPath(x, namespaces=ns)(d) else '0' for d in docs))
)",
                                                        input);
  EXPECT_EQ(ours, reference);
  EXPECT_EQ(ours.substr(0, 5), "1000\n");
}

TEST_F(FilterTest, MessageContentKeepsItsBindingsAfterTheRequest) {
  // The request's memory is gone (and reused) before the filter is used.
  Parsed parsed = Parse(FilterOf(MessageContent(kItemFilter, "//q:SimpleItem[@Value='eth0']",
                                                "xmlns:q=\"http://www.onvif.org/ver10/schema\"")));
  ASSERT_NE(parsed.filter, nullptr);
  Parse(FilterOf(MessageContent(kItemFilter, "//z:x", "xmlns:z=\"urn:zzzzzzzzzzzzzzzzzzzzzzzz\"")));
  EXPECT_EQ(Passes(*parsed.filter, Messages()), "0100");
  EXPECT_EQ(Passes(*parsed.filter, Messages()), "0100");
}

TEST_F(FilterTest, ARebindingInsideTheFilterIsNoConflict) {
  // "tt" is bound on the envelope to a wrong URI and rebound on the element.
  Parsed parsed = Parse(FilterOf(MessageContent(kItemFilter, "//tt:SimpleItem[@Value='in1']")),
                        "xmlns:tt=\"urn:wrong\"");
  ASSERT_NE(parsed.filter, nullptr);
  EXPECT_EQ(Passes(*parsed.filter, Messages()), "0001");
}

TEST_F(FilterTest, AnExpressionThatFailsOnAMessageThrows) {
  // The prefix compiles but is bound nowhere: evaluation fails.
  Parsed parsed = Parse(FilterOf(MessageContent(kItemFilter, "//nowhere:x", "")));
  ASSERT_NE(parsed.filter, nullptr);
  EXPECT_THROW(parsed.filter->Matches(Messages()[0]), osa::Exception);
}

TEST_F(FilterTest, SpaceAroundTheWholeExpressionStays) {
  // The runtime drops the white space that starts an element's text; what
  // reaches the expression is taken as it stands.
  test::Request request;
  SoapContext ctx(request.get());
  for (const char* dialect : {kConcrete, kConcreteSet}) {
    for (const char* text : {" tns1:Monitoring/ProcessorUsage", "tns1:Monitoring/ProcessorUsage\n"})
      EXPECT_THROW(IFilterExpression::Create(ctx, "TopicExpression", dialect, text),
                   IFilterExpression::TopicNotSupportedException)
          << dialect << " [" << text << "]";
    EXPECT_NE(IFilterExpression::Create(ctx, "TopicExpression", dialect,
                                        "tns1:Monitoring/ProcessorUsage"),
              nullptr);
  }
  EXPECT_THROW(IFilterExpression::Create(ctx, "Other", "urn:d", "x"),
               IFilterExpression::InvalidFilterTypeException);
  EXPECT_THROW(IFilterExpression::Create(ctx, "Other", "", "x"),
               IFilterExpression::InvalidDialectException);
}

TEST_F(FilterTest, TheFilterTypeWritesItsChildrenBack) {
  test::Request request;
  wsnt__FilterType* filter = request.ReadSubscribeFilter(test::SubscribeEnvelope(FilterOf(
      TopicExpression(kConcrete, "tns1:Monitoring/LinkStatus") +
      MessageContent(kItemFilter, "//tt:Source") + "<x:Other xmlns:x=\"urn:x\">y</x:Other>")));
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->__size, 3);
  std::ostringstream out;
  request.get()->os = &out;
  ASSERT_EQ(soap_begin_send(request.get()), SOAP_OK);
  soap_serialize_wsnt__FilterType(request.get(), filter);
  ASSERT_EQ(soap_out_wsnt__FilterType(request.get(), "wsnt:Filter", -1, filter, nullptr), SOAP_OK);
  soap_end_send(request.get());
  request.get()->os = nullptr;
  EXPECT_EQ(vorlan::test::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for c in ET.fromstring(sys.stdin.read()):
    print(c.tag, c.get('Dialect'), c.text)
)",
                                    out.str()),
            "{http://docs.oasis-open.org/wsn/b-2}TopicExpression " + std::string(kConcrete) +
                " tns1:Monitoring/LinkStatus\n"
                "{http://docs.oasis-open.org/wsn/b-2}MessageContent " +
                kItemFilter +
                " //tt:Source\n"
                "{urn:x}Other None y\n")
      << out.str();
}

TEST(FilterExpressions, NullExpressionAndDialectTexts) {
  Filter filter;
  try {
    filter.AddFilterExpression(nullptr);
    ADD_FAILURE();
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter filter was NULL");
  }
  EXPECT_EQ(IFilterExpression::ConcreteDialect(), kConcrete);
  EXPECT_EQ(IFilterExpression::OnvifConcreteSetDialect(), kConcreteSet);
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
