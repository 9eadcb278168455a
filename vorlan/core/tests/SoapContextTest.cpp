#include "tavik/vorlan/SoapContext.h"

#include <gtest/gtest.h>

#include <string>

#include "soapH.h"

extern int kSoapEnv, kSoapEnc, kXsi, kXsd, kWsa, kWsaw;

namespace tavik::vorlan {
namespace {

class SoapContextTest : public ::testing::Test {
 protected:
  void SetUp() override { soap_ = soap_new(); }
  void TearDown() override {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  int Count() const {
    int n = 0;
    for (const Namespace* p = soap_->namespaces; p->id; ++p)
      ++n;
    return n;
  }
  const Namespace* Find(const char* id) const {
    for (const Namespace* p = soap_->namespaces; p->id; ++p) {
      if (std::string(p->id) == id)
        return p;
    }
    return nullptr;
  }
  soap* soap_ = nullptr;
};

TEST(SoapContextDecimal, ParseAndWrite) {
  EXPECT_EQ(SoapContext::ParseDecimal("2.5e1"), 25);
  EXPECT_EQ(SoapContext::ParseDecimal(" -0.5 "), -0.5);
  EXPECT_EQ(SoapContext::ParseDecimal("1,5"), 1);
  EXPECT_EQ(SoapContext::ParseDecimal(""), 0);
  EXPECT_EQ(SoapContext::ParseDecimal("abc"), 0);
  const std::pair<double, const char*> cases[] = {{1.5, "1.5"},
                                                  {2, "2"},
                                                  {100, "100"},
                                                  {0.1234567, "0.123457"},
                                                  {-0.25, "-0.25"},
                                                  {0.0000001, "0"},
                                                  {1e20, "100000000000000000000"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(SoapContext::WriteDecimal(value), text);
}

TEST_F(SoapContextTest, ReplyTableOverBothVersions) {
  soap_->version = 2;
  onvif::OnvifSoapContext ctx(soap_, "Media");
  EXPECT_STREQ(soap_->namespaces[kSoapEnv].ns, "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_STREQ(soap_->namespaces[kSoapEnc].ns, "http://www.w3.org/2003/05/soap-encoding");
  EXPECT_STREQ(soap_->namespaces[kXsd].id, "xsd");
  EXPECT_STREQ(soap_->namespaces[kWsa].id, "wsa5");
  EXPECT_EQ(Find("wsaw"), nullptr);  // no WSDL-binding Action in the request
  EXPECT_NE(Find("Media"), nullptr);
  EXPECT_NE(Find("tt"), nullptr);
  const int before = Count();
  ctx.SetNamespace("ter");
  ctx.SetNamespace("http://www.onvif.org/ver10/media/wsdl");  // by URI: already there
  EXPECT_EQ(Count(), before);
  ctx.SetNamespace("own", "urn:own");
  EXPECT_EQ(Count(), before + 1);
  EXPECT_STREQ(Find("own")->ns, "urn:own");

  soap* s11 = soap_new();
  SoapContext(s11, "StreamConfiguration");
  EXPECT_STREQ(s11->namespaces[kSoapEnv].ns, "http://schemas.xmlsoap.org/soap/envelope/");
  soap_destroy(s11);
  soap_end(s11);
  soap_free(s11);
}

TEST_F(SoapContextTest, ProgrammingErrorsEndTheProcess) {
  SoapContext ctx(soap_);
  EXPECT_DEATH(ctx.SetNamespace("NoSuchId"),
               "SoapContext::SetNamespaces - invalid namespace NoSuchId");
  EXPECT_DEATH(ctx.SetNamespace("tt", "urn:other"),
               "invalid id/namespace pair \\(tt, urn:other\\)");
  EXPECT_DEATH(
      {
        for (int i = 0; i < 70; ++i) {
          ctx.SetNamespace("n" + std::to_string(i), "urn:n" + std::to_string(i));
        }
      },
      "SetNamespaces - tempNs is too small");
}

TEST_F(SoapContextTest, Allocation) {
  SoapContext ctx(soap_);
  EXPECT_EQ(ctx.new_string(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_STREQ(ctx.new_string(std::string("abc")), "abc");
  int length = 0;
  unsigned char* data = ctx.new_data(std::string("a\0b", 3), length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(data[2], 'b');
  auto* block = static_cast<char*>(ctx.AllocInit(4));
  block[0] = 'x';
  auto* grown = static_cast<char*>(ctx.Realloc(block, 4, 8));
  EXPECT_EQ(grown[0], 'x');
  EXPECT_EQ(grown[7], 0);
  EXPECT_EQ(ctx.Realloc(grown, 8, 4), grown);

  soap_dom_element* elts = nullptr;
  int size = 0;
  ctx.AppendToArray(&elts, &size, 2);
  elts[1].name = "b";
  ctx.AppendToArray(&elts, &size, 1);
  ASSERT_EQ(size, 3);
  EXPECT_STREQ(elts[1].name, "b");
  EXPECT_EQ(elts[2].soap, soap_);
  EXPECT_EQ(elts[2].name, nullptr);

  char** texts = nullptr;
  ctx.CopyArray(&texts, &size, {"x", "y"});
  ASSERT_EQ(size, 2);
  EXPECT_STREQ(texts[1], "y");
}

}  // namespace
}  // namespace tavik::vorlan

#include <cstdlib>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

// An environment whose bus cannot be reached: no service answers.
class UnreachableBus : public SoapContextTest {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vorlan-test-bus", 1);
    SoapContextTest::SetUp();
  }
  VorlanEnv env_{tavik::core::IniFile(), nullptr};
};

TEST_F(UnreachableBus, SchemeAndHost) {
  SoapData data(soap_);
  data.SaveXHost("10.0.0.7:8443");
  data.SaveHttps(true);
  EXPECT_EQ(SoapContext(soap_).getSchemeAndHost(), "https://10.0.0.7:8443");
  // Without a port and without a network service: the default, no port.
  data.SaveXHost("fe80::1");
  data.SaveHttps(false);
  EXPECT_EQ(SoapContext(soap_).getSchemeAndHost(), "http://[fe80::1]");
  data.Destroy();
}

TEST_F(UnreachableBus, PermissionOnlyCheckedForForwardedRequests) {
  onvif::OnvifSoapContext direct(soap_, "Media");
  EXPECT_TRUE(direct.HasPermission("anything"));
  soap_->proxy_from = "192.168.0.2";
  // No authentication service reachable: every permission is refused.
  EXPECT_FALSE(direct.HasPermission("anything"));
  try {
    onvif::OnvifSoapContext refused(soap_, "Media", "media.read");
    FAIL() << "no fault";
  } catch (const IFaultException& e) {
    EXPECT_STREQ(e.what(), "Sender not authorized");
    EXPECT_EQ(e.GetSubcode(), "ter:NotAuthorized");
  }
  soap_->proxy_from = nullptr;
}

}  // namespace
}  // namespace tavik::vorlan
