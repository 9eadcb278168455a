// The event service's faults as the reply writes them, read back by python3:
// code, reason and the detail element with its content.
#include "tavik/vorlan/onvif/eventing/EventFaultGenerator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "EventTestSupport.h"
#include "PythonPeer.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

using G = EventFaultGenerator;

// One line per fault: code, reason, detail element, then its children as
// name=text in order.
constexpr char kFaultScript[] = R"(
import sys, xml.etree.ElementTree as ET
ENV = '{http://www.w3.org/2003/05/soap-envelope}'
NAMES = {'http://docs.oasis-open.org/wsn/b-2': 'wsnt', 'http://docs.oasis-open.org/wsrf/r-2': 'wsrfr',
         'http://docs.oasis-open.org/wsrf/bf-2': 'wsrfbf',
         'http://www.onvif.org/ver10/events/wsdl': 'Event'}
def name(tag):
    uri, local = tag[1:].split('}')
    return NAMES.get(uri, uri) + ':' + local
for doc in sys.stdin.read().split('\0'):
    if not doc.strip():
        continue
    fault = ET.fromstring(doc).find('.//' + ENV + 'Fault')
    code = fault.find(ENV + 'Code/' + ENV + 'Value').text
    subcode = fault.find(ENV + 'Code/' + ENV + 'Subcode')
    reason = fault.find(ENV + 'Reason/' + ENV + 'Text').text or ''
    detail = list(fault.find(ENV + 'Detail'))
    assert len(detail) == 1, doc
    items = ['%s=%s' % (name(c.tag), c.text or '') for c in detail[0]]
    print('|'.join([code, 'subcode' if subcode is not None else '-', reason, name(detail[0].tag)] + items))
)";

class EventFaultGeneratorTest : public ::testing::Test {
 protected:
  EventFaultGeneratorTest() {
    clock_->Set(1394187330, 250);  // 2014-03-07T10:15:30.000250Z
    env_.AddImp(TypeInfo::Of<SubscriptionManagerImp>(), new SubscriptionManagerImp(&env_));
  }

  static core::IniFile Settings() {
    core::IniFile ini;
    ini.SetValue("ONVIF/Eventing", "PullPointMaxTimeout.sec", "60");
    ini.SetValue("ONVIF/Eventing", "PullPointQueueSize", "7");
    return ini;
  }

  // The fault reply (SOAP 1.2) of the generated exception, from the
  // envelope on.
  static std::string Reply(struct soap* soap, const IFaultException& fault) {
    soap_set_version(soap, 2);
    HandleSoapFault(soap, nullptr, fault).Execute();
    std::ostringstream out;
    soap->os = &out;
    soap_send_fault(soap);
    soap->os = nullptr;
    const std::string text = out.str();
    const auto at = text.find("<SOAP-ENV:Envelope");
    return at == std::string::npos ? text : text.substr(at);
  }

  test::TestClock* clock_ = new test::TestClock(0);
  VorlanEnv env_{Settings(), clock_};
};

TEST_F(EventFaultGeneratorTest, EveryTypeWithItsCodeReasonAndDetail) {
  constexpr char kStamp[] = "wsrfbf:Timestamp=2014-03-07T10:15:30.000250Z";
  struct Case {
    G::FaultType type;
    const char* expected;  // as the script prints it, the time stamp as %
  } cases[] = {
      {G::PullMessagesFault,
       "SOAP-ENV:Sender|-|why|Event:PullMessagesFaultResponse|Event:MaxTimeout=PT1M|"
       "Event:MaxMessageLimit=7"},
      {G::ResourceUnknown, "SOAP-ENV:Sender|-|why|wsrfr:ResourceUnknownFault|%"},
      {G::ResourceUnavailable, "SOAP-ENV:Receiver|-|why|wsrfr:ResourceUnavailableFault|%"},
      {G::InvalidFilter,
       "SOAP-ENV:Sender|-||wsnt:InvalidFilterFault|%|wsnt:UnknownFilter=undefined"},
      {G::TopicExpressionDialectUnknown,
       "SOAP-ENV:Sender|-|why|wsnt:TopicExpressionDialectUnknownFault|%"},
      {G::InvalidTopicExpression, "SOAP-ENV:Sender|-|why|wsnt:InvalidTopicExpressionFault|%"},
      {G::TopicNotSupported, "SOAP-ENV:Sender|-|why|wsnt:TopicNotSupportedFault|%"},
      {G::InvalidProducerPropertiesExpression,
       "SOAP-ENV:Sender|-|why|wsnt:InvalidProducerPropertiesExpressionFault|%"},
      {G::InvalidMessageContentExpression,
       "SOAP-ENV:Sender|-|why|wsnt:InvalidMessageContentExpressionFault|%"},
      {G::UnrecognizedPolicyRequest, "SOAP-ENV:Sender|-|why|wsnt:UnrecognizedPolicyRequestFault|%"},
      {G::UnsupportedPolicyRequest, "SOAP-ENV:Sender|-||wsnt:UnsupportedPolicyRequestFault|%"},
      {G::NotifyMessageNotSupported, "SOAP-ENV:Sender|-|why|wsnt:NotifyMessageNotSupportedFault|%"},
      {G::TerminationTimeInPast,
       "SOAP-ENV:Sender|-|Requested timeout is in the past|"
       "wsnt:UnacceptableInitialTerminationTimeFault|%"},
      {G::TerminationTimeTooLate,
       "SOAP-ENV:Sender|-|Requested timeout exceeds maximum of PT15M|"
       "wsnt:UnacceptableInitialTerminationTimeFault|%"},
      {G::InvalidTerminationTime,
       "SOAP-ENV:Sender|-|Invalid specification|wsnt:UnacceptableInitialTerminationTimeFault|%"},
      {G::SubscribeCreationFailed, "SOAP-ENV:Receiver|-|why|wsnt:SubscribeCreationFailedFault|%"},
      {G::UnableToCreatePullPoint, "SOAP-ENV:Receiver|-|why|wsnt:UnableToCreatePullPointFault|%"},
      {G::MultipleTopicsSpecified, "SOAP-ENV:Sender|-|why|wsnt:MultipleTopicsSpecifiedFault|%"},
      {G::NoCurrentMessageOnTopic, "SOAP-ENV:Sender|-|why|wsnt:NoCurrentMessageOnTopicFault|%"},
      {G::PauseFailed, "SOAP-ENV:Receiver|-|why|wsnt:PauseFailedFault|%"},
      {G::ResumeFailed, "SOAP-ENV:Receiver|-|why|wsnt:ResumeFailedFault|%"},
      {G::UnableToDestroySubscription,
       "SOAP-ENV:Receiver|-|why|wsnt:UnableToDestroySubscriptionFault|%"},
      {G::UnacceptableTerminationTime,
       "SOAP-ENV:Sender|-|why|wsnt:UnacceptableTerminationTimeFault|%"},
      {G::UnableToDestroyPullPoint, "SOAP-ENV:Receiver|-|why|wsnt:UnableToDestroyPullPointFault|%"},
      {G::UnableToGetMessages, "SOAP-ENV:Receiver|-|why|wsnt:UnableToGetMessagesFault|%"},
  };
  std::string replies, expected;
  for (const Case& c : cases) {
    test::Request request;
    SoapContext ctx(request.get());
    const IFaultException fault = G(ctx).Generate(c.type, "why");
    EXPECT_TRUE(fault.GetSubcode().empty() && fault.GetSecondSubcode().empty()) << c.type;
    EXPECT_NE(fault.GetDetail(), nullptr) << c.type;
    replies += Reply(request.get(), fault) + '\0';
    std::string line = c.expected;
    const auto stamp = line.find('%');
    if (stamp != std::string::npos)
      line.replace(stamp, 1, kStamp);
    expected += line + "\n";
  }
  EXPECT_EQ(vorlan::test::RunPython(kFaultScript, replies), expected);
}

TEST_F(EventFaultGeneratorTest, InvalidFilterEntryAndPolicyElement) {
  std::string replies;
  {
    test::Request request;
    SoapContext ctx(request.get());
    replies +=
        Reply(request.get(), G(ctx).Generate(G::InvalidFilter, "ignored", "tns1:A/B")) + '\0';
  }
  // The offending policy element in the context's slot: named with the
  // prefix the table binds to its namespace, the slot cleared; an unbound
  // namespace leaves the local name.
  struct {
    G::FaultType type;
    const char* nstr;
  } policies[] = {{G::UnrecognizedPolicyRequest, "http://docs.oasis-open.org/wsn/b-2"},
                  {G::UnsupportedPolicyRequest, "urn:nowhere"}};
  for (const auto& p : policies) {
    test::Request request;
    SoapContext ctx(request.get());
    soap_dom_element* policy = nullptr;
    ctx.CreateNew(&policy);
    policy->name = soap_strdup(request.get(), "p:MaximumNumber");
    policy->nstr = soap_strdup(request.get(), p.nstr);
    request.get()->dom = policy;
    const IFaultException fault = G(ctx).Generate(p.type, "policy");
    EXPECT_EQ(request.get()->dom, nullptr);
    replies += Reply(request.get(), fault) + '\0';
  }
  {
    // The runtime leaves the slot alone on the fault's way out: a fault of
    // another type keeps it for the policy fault that may follow.
    test::Request request;
    SoapContext ctx(request.get());
    soap_dom_element* policy = nullptr;
    ctx.CreateNew(&policy);
    policy->name = soap_strdup(request.get(), "MaximumNumber");
    request.get()->dom = policy;
    const std::string reply = Reply(request.get(), G(ctx).Generate(G::TopicNotSupported));
    EXPECT_EQ(reply.find("MaximumNumber"), std::string::npos) << reply;
    EXPECT_EQ(request.get()->dom, policy);
    request.get()->dom = nullptr;
  }
  clock_->Set(1394187331, 0);
  {
    // A later fault of the same request carries the clock's new time.
    test::Request request;
    SoapContext ctx(request.get());
    G generator(ctx);
    generator.Generate(G::TopicNotSupported);
    replies += Reply(request.get(), generator.Generate(G::TopicNotSupported)) + '\0';
  }
  EXPECT_EQ(vorlan::test::RunPython(kFaultScript, replies),
            "SOAP-ENV:Sender|-||wsnt:InvalidFilterFault|wsrfbf:Timestamp=2014-03-07T10:15:30."
            "000250Z|wsnt:UnknownFilter=tns1:A/B\n"
            "SOAP-ENV:Sender|-|policy|wsnt:UnrecognizedPolicyRequestFault|wsrfbf:Timestamp=2014-"
            "03-07T10:15:30.000250Z|wsnt:UnrecognizedPolicy=wsnt:MaximumNumber\n"
            "SOAP-ENV:Sender|-||wsnt:UnsupportedPolicyRequestFault|wsrfbf:Timestamp=2014-03-07T10:"
            "15:30.000250Z|wsnt:UnsupportedPolicy=MaximumNumber\n"
            "SOAP-ENV:Sender|-||wsnt:TopicNotSupportedFault|wsrfbf:Timestamp=2014-03-07T10:15:31."
            "000000Z\n");
}

TEST_F(EventFaultGeneratorTest, UnknownTypeAndMissingManager) {
  test::Request request;
  SoapContext ctx(request.get());
  for (int type : {-1, 25}) {
    try {
      G(ctx).Generate(static_cast<G::FaultType>(type));
      ADD_FAILURE() << type;
    } catch (const IFaultException&) {
      ADD_FAILURE() << "a fault for " << type;
    } catch (const osa::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown fault type " + std::to_string(type));
    }
  }
}

TEST(EventFaultGeneratorWithoutManager, LimitsFaultsThrowTheEnvironmentsError) {
  VorlanEnv env{core::IniFile(), nullptr};
  test::Request request;
  SoapContext ctx(request.get());
  for (G::FaultType type : {G::PullMessagesFault, G::TerminationTimeTooLate}) {
    try {
      G(ctx).Generate(type);
      ADD_FAILURE() << type;
    } catch (const IFaultException&) {
      ADD_FAILURE() << "a fault for " << type;
    } catch (const osa::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("No imp with type"), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(G(ctx).Generate(G::ResourceUnknown));
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
