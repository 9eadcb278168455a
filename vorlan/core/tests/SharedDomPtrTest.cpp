#include "tavik/vorlan/SharedDomPtr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "soapH.h"
#include "tavik/osa/Exception.h"

namespace tavik::vorlan {
namespace {

soap_dom_element* NewElement(struct soap** out = nullptr) {
  struct soap* s = soap_new();
  soap_dom_element* e = soap_new_xsd__anyType(s);
  e->soap = s;
  e->name = soap_strdup(s, "tt:Key");
  if (out)
    *out = s;
  return e;
}

TEST(SharedDomPtr, MissingContextThrows) {
  soap_dom_element orphan;
  orphan.soap = nullptr;
  try {
    SharedDomPtr p(&orphan);
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "SharedDomPtr: Missing soap struct");
  }
  SharedDomPtr empty(nullptr);
  EXPECT_EQ(static_cast<soap_dom_element*>(empty), nullptr);
}

TEST(SharedDomPtr, CopiesShareAndTheLastEndsTheContext) {
  soap_dom_element* e = NewElement();
  SharedDomPtr a(e);
  {
    SharedDomPtr b(a);
    SharedDomPtr c;
    c = b;
    c = c;  // self-assignment changes nothing
    EXPECT_EQ(c->name, std::string("tt:Key"));
    EXPECT_NE(e->soap, nullptr);
  }
  EXPECT_NE(e->soap, nullptr);  // a still holds it
  // Assigning an empty handle to the last holder ends the context.
  a = SharedDomPtr();
  EXPECT_EQ(static_cast<soap_dom_element*>(a), nullptr);
}

TEST(SharedDomPtr, CopiesOnManyThreads) {
  SharedDomPtr root(NewElement());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&root] {
      for (int i = 0; i < 1000; ++i) {
        SharedDomPtr copy(root);
        SharedDomPtr other;
        other = copy;
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_NE(root->soap, nullptr);
}

TEST(SoapUtil, AttributeByNameWithPrefix) {
  struct soap* s = nullptr;
  SharedDomPtr e(NewElement(&s));
  soap_dom_attribute* a = soap_new_xsd__anyAttribute(s);
  a->soap = s;
  a->name = soap_strdup(s, "tns:Dialect");
  a->text = soap_strdup(s, "urn:d");
  e->atts = a;
  EXPECT_EQ(SoapUtil::DomGetAttributeValueByName(e, "tns:Dialect"), "urn:d");
  EXPECT_EQ(SoapUtil::DomGetAttributeValueByName(e, "Dialect"), "");
  EXPECT_EQ(SoapUtil::DomGetAttributeValueByName(e, "x:Dialect"), "");

  e->text = soap_strdup(s, "value");
  testing::internal::CaptureStdout();
  SoapUtil::DomPrint(e, 1);
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_NE(dump.find("__any[0] ("), std::string::npos) << dump;
  EXPECT_NE(dump.find("    name \"tns:Dialect\"\n    data \"urn:d\"\n\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  name \"tt:Key\"\n  data \"value\"\n\n  elts "), std::string::npos) << dump;
}

}  // namespace
}  // namespace tavik::vorlan
