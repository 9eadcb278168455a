#include "tavik/vorlan/ConfigModifyFault.h"

#include <gtest/gtest.h>

#include <string>

#include "soapH.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

namespace tavik::vorlan {
namespace {

// An operation of the test service that cannot set its configuration.
int ServeConfigModify(struct soap* soap) {
  if (soap_element_begin_in(soap, "Test:ConfigModify", 0, nullptr))
    return soap->error;
  if ((soap->body && soap_element_end_in(soap, "Test:ConfigModify")) || soap_body_end_in(soap) ||
      soap_envelope_end_in(soap) || soap_end_recv(soap)) {
    return soap->error;
  }
  try {
    ThrowConfigModifyFault();
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  }
}

const bool registered = (testing::RegisterTestService(),
                         RegisterSoapOperation("Test", "ConfigModify", &ServeConfigModify));

std::string Serve(const char* env) {
  const std::string envelope = std::string("<s:Envelope xmlns:s=\"") + env +
                               "\" xmlns:t=\"urn:schemas-vantrel-com:service:Test:1\">"
                               "<s:Body><t:ConfigModify/></s:Body></s:Envelope>";
  return testing::ServeOne(testing::HttpPost("/control/Test-1", envelope), nullptr, nullptr);
}

bool Has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(ConfigModifyFaultTest, ThrowsTheConfigModifyFault) {
  EXPECT_THROW(ThrowConfigModifyFault(), IFaultException);
}

TEST(ConfigModifyFaultTest, ClientSeesSubcodesOverSoap12) {
  ASSERT_TRUE(registered);
  const std::string reply = Serve("http://www.w3.org/2003/05/soap-envelope");
  EXPECT_TRUE(Has(reply, "HTTP/1.1 400")) << reply;
  const auto sender = reply.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>");
  const auto invalid = reply.find("<SOAP-ENV:Value>ter:InvalidArgVal</SOAP-ENV:Value>");
  const auto modify = reply.find("<SOAP-ENV:Value>ter:ConfigModify</SOAP-ENV:Value>");
  ASSERT_NE(sender, std::string::npos) << reply;
  ASSERT_NE(invalid, std::string::npos) << reply;
  ASSERT_NE(modify, std::string::npos) << reply;
  EXPECT_LT(sender, invalid);
  EXPECT_LT(invalid, modify);
  EXPECT_TRUE(Has(reply, "The configuration parameters are not possible to set.")) << reply;
}

TEST(ConfigModifyFaultTest, Soap11HasNoSubcodes) {
  ASSERT_TRUE(registered);
  const std::string reply = Serve("http://schemas.xmlsoap.org/soap/envelope/");
  EXPECT_TRUE(Has(reply, "<faultcode>SOAP-ENV:Client</faultcode>")) << reply;
  EXPECT_TRUE(Has(reply, "The configuration parameters are not possible to set.")) << reply;
  EXPECT_FALSE(Has(reply, "ter:")) << reply;
}

}  // namespace
}  // namespace tavik::vorlan
