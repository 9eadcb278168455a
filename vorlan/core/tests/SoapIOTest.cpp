#include "tavik/vorlan/imp/SoapIO.h"

#include <gtest/gtest.h>

#include <string>

#include "soapH.h"

namespace tavik::vorlan::imp {
namespace {

TEST(SoapIOTest, XmlGeneratorWritesTheElementAlone) {
  SoapIO io(nullptr);
  struct soap* generator = io.GetXmlGenerator();
  ASSERT_NE(generator, nullptr);
  auto* reference = soap_new_wsa5__EndpointReferenceType(generator);
  reference->Address = soap_strdup(generator, "http://client/a&b");
  const std::string text = io.FreeXmlGenerator(generator, reference, "wsa5:ReplyTo",
                                               SOAP_TYPE_wsa5__EndpointReferenceType);
  EXPECT_EQ(text,
            "<wsa5:ReplyTo xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\">"
            "<wsa5:Address>http://client/a&amp;b</wsa5:Address></wsa5:ReplyTo>");
}

TEST(SoapIOTest, ParsesOneElementOrNothing) {
  struct soap* soap = soap_new();
  soap_dom_element* e =
      SoapIO::ParseXmlString(soap, "<a:Topic xmlns:a=\"urn:a\" k=\"v\">text</a:Topic>");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->nstr, "urn:a");
  EXPECT_STREQ(e->text, "text");
  for (const char* bad : {"", "<a:Topic xmlns:a=\"urn:a\">", "no xml", "<x></y>"}) {
    EXPECT_EQ(SoapIO::ParseXmlString(soap, bad), nullptr) << bad;
  }
  SoapIO::Destroy(soap, false);
}

}  // namespace
}  // namespace tavik::vorlan::imp
