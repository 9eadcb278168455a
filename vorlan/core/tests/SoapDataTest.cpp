#include "tavik/vorlan/SoapData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "soapH.h"

namespace tavik::vorlan {
namespace {

class SoapDataTest : public ::testing::Test {
 protected:
  void SetUp() override { soap_ = soap_new(); }
  void TearDown() override {
    SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  // Reads envelope and header as the serve loop does.
  void ReadHeader(const std::string& header) {
    in_.clear();
    in_.str(
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:a=\"http://www.w3.org/2005/08/addressing\""
        " xmlns:v=\"urn:schemas-vantrel-com:addressing:1\"><s:Header>" +
        header + "</s:Header><s:Body/></s:Envelope>");
    soap_->is = &in_;
    ASSERT_EQ(soap_begin_recv(soap_), SOAP_OK);
    ASSERT_EQ(soap_envelope_begin_in(soap_), SOAP_OK);
    ASSERT_EQ(soap_recv_header(soap_), SOAP_OK);
  }
  soap* soap_ = nullptr;
  std::istringstream in_;
};

TEST_F(SoapDataTest, WithoutRecordEverythingReadsEmpty) {
  SoapData d(soap_);
  EXPECT_EQ(d.GetEnv(), nullptr);
  EXPECT_EQ(d.GetGatrolToken(), nullptr);
  EXPECT_FALSE(d.IsRemoteRequest());
  EXPECT_FALSE(d.IsHttps());
  EXPECT_FALSE(d.IsWsse());
  EXPECT_EQ(d.GetWsaTo(), nullptr);
  EXPECT_EQ(d.GetNamespaceMap("x"), nullptr);
  EXPECT_EQ(d.GetSocket(), nullptr);
  d.SaveHttps(false);
  EXPECT_EQ(soap_->user, nullptr);  // reading and clearing create no record
}

TEST_F(SoapDataTest, ForwardedHostAndPort) {
  struct Case {
    const char* xhost;
    const char* stored;
    const char* noPort;
  } cases[] = {
      {"fe80::1", "[fe80::1]", "[fe80::1]"},
      {"192.168.0.10:8080", "192.168.0.10:8080", "192.168.0.10"},
      {"[fe80::1]:8080", "[fe80::1]:8080", "[fe80::1]"},
      {"camera.local", "camera.local", "camera.local"},
      {"[fe80::1", "[fe80::1", "[fe80::1"},
  };
  for (const Case& c : cases) {
    SoapData d(soap_);
    d.SaveXHost(c.xhost);
    EXPECT_STREQ(d.GetXHost(), c.stored) << c.xhost;
    EXPECT_STREQ(d.GetXHostNoPort(), c.noPort) << c.xhost;
    EXPECT_TRUE(d.IsRemoteRequest());
  }
  // Another accessor over the same context sees the same record.
  EXPECT_TRUE(SoapData(soap_).IsRemoteRequest());
  EXPECT_EQ(tavik_vorlan_soapdata_is_remote_request(soap_), 1);
}

TEST_F(SoapDataTest, TokenAndHttps) {
  SoapData d(soap_);
  std::string token = "abc";
  d.SaveGatrolToken(token.c_str());
  token = "zzz";
  EXPECT_STREQ(d.GetGatrolToken(), "abc");
  d.SaveHttps(true);
  EXPECT_TRUE(SoapData(soap_).IsHttps());
  d.SaveHttps(false);
  EXPECT_FALSE(d.IsHttps());
}

TEST_F(SoapDataTest, FurtherAddressingElementsFillTheHeader) {
  // Elements that the generated reader kept as further elements (here under
  // a mustUnderstand-free second copy of the namespace) are mapped by URI.
  ReadHeader(
      "<b:To xmlns:b=\"http://www.w3.org/2005/08/addressing\" x=\"1\">http://cam/x</b:To>"
      "<v:SubscriptionId>s-1</v:SubscriptionId>"
      "<a:FaultTo><a:Address>http://client/f</a:Address></a:FaultTo>"
      "<w:Security xmlns:w=\"urn:any\"/>");
  SoapData d(soap_);
  d.SaveSoapHeader();
  EXPECT_STREQ(d.GetWsaTo(), "http://cam/x");
  EXPECT_STREQ(d.GetSubscriptionId(), "s-1");
  EXPECT_TRUE(d.IsWsse());
  ASSERT_NE(soap_->header->wsa5__FaultTo, nullptr);
  EXPECT_STREQ(soap_->header->wsa5__FaultTo->Address, "http://client/f");

  // The fault header: To becomes the FaultTo address, actions the fault action.
  soap_->header->wsa5__Action = soap_strdup(soap_, "urn:xResponse");
  d.SetWsaFaultTo();
  EXPECT_STREQ(soap_->header->wsa5__To, "http://client/f");
  EXPECT_STREQ(soap_->header->wsa5__Action, "http://www.w3.org/2005/08/addressing/soap/fault");
  EXPECT_EQ(soap_->header->wsaw__Action, nullptr);
}

TEST_F(SoapDataTest, FaultToWithoutAddressAndIdInReferenceParameters) {
  ReadHeader(
      "<a:FaultTo><a:Metadata/></a:FaultTo>"
      "<a:ReferenceParameters><v:SubscriptionId>7</v:SubscriptionId></a:ReferenceParameters>");
  SoapData d(soap_);
  d.SaveSoapHeader();
  EXPECT_EQ(d.GetWsaTo(), nullptr);
  EXPECT_STREQ(d.GetSubscriptionId(), "7");
  EXPECT_FALSE(d.IsWsse());
  // SetWsaFaultTo without To leaves To empty and sets the fault action.
  soap_->header->wsaw__Action = soap_strdup(soap_, "urn:b");
  d.SetWsaFaultTo();
  EXPECT_EQ(soap_->header->wsa5__To, nullptr);
  EXPECT_STREQ(soap_->header->wsaw__Action, "http://www.w3.org/2005/08/addressing/soap/fault");
}

TEST_F(SoapDataTest, NoHeaderClearsTheAddressingFacts) {
  ReadHeader("<a:To>http://cam/x</a:To><w:Security xmlns:w=\"urn:s\"/>");
  SoapData(soap_).SaveSoapHeader();
  EXPECT_TRUE(SoapData(soap_).IsWsse());
  soap_->header = nullptr;
  SoapData(soap_).SaveSoapHeader();
  EXPECT_EQ(SoapData(soap_).GetWsaTo(), nullptr);
  EXPECT_FALSE(SoapData(soap_).IsWsse());
}

TEST_F(SoapDataTest, NamespaceMapsNewestFirst) {
  static const Namespace first[] = {{"a", "urn:1", nullptr, nullptr}, {}};
  static const Namespace second[] = {{"a", "urn:2", nullptr, nullptr}, {}};
  SoapData d(soap_);
  d.SaveNamespaces("Filter", first);
  d.SaveNamespaces("Filter", second);
  EXPECT_EQ(d.GetNamespaceMap("Filter"), second);
  EXPECT_EQ(d.GetNamespaceMap("Other"), nullptr);

  // Without a table: the bindings in scope while parsing.
  ReadHeader("");
  tavik_vorlan_soapdata_save_namespaces(soap_, "Scope");
  const Namespace* t = d.GetNamespaceMap("Scope");
  ASSERT_NE(t, nullptr);
  bool sawVendor = false;
  for (; t->id; ++t) {
    if (std::string(t->id) == "v") {
      sawVendor = true;
      EXPECT_STREQ(t->ns, "urn:schemas-vantrel-com:addressing:1");
    }
  }
  EXPECT_TRUE(sawVendor);
}

}  // namespace
}  // namespace tavik::vorlan

#include <sys/socket.h>

#include "tavik/inet/TcpSocket.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan {
namespace {

TEST(SoapDataDuplicate, OutlivesTheRequestContext) {
  soap* source = soap_new();
  soap_set_version(source, 2);
  source->version = 2;
  auto* socket = new tavik::osa::TcpSocket();
  SoapData d(source);
  d.Init(nullptr, socket);
  d.SaveGatrolToken("tok");
  d.SaveXHost("cam:81");
  static const Namespace filter[] = {{"p", "urn:p", nullptr, nullptr}, {}};
  d.SaveNamespaces("Filter", filter);
  source->header = soap_new_SOAP_ENV__Header(source);
  source->header->wsa5__MessageID = soap_strdup(source, "urn:uuid:m");
  source->header->wsa5__Action = soap_strdup(source, "urn:a");
  source->header->wsa5__From = soap_new_wsa5__EndpointReferenceType(source);
  SoapContext(source).SetNamespaces(
      std::map<std::string, std::string>{{"Event", ""}, {"own", "urn:own"}});

  soap* copy = d.Duplicate();
  ASSERT_NE(copy, nullptr);
  d.Destroy();  // the request ends first; the socket stays with the copy
  soap_destroy(source);
  soap_end(source);
  soap_free(source);

  SoapData c(copy);
  EXPECT_EQ(c.GetSocket(), socket);
  EXPECT_STREQ(c.GetGatrolToken(), "tok");
  EXPECT_STREQ(c.GetXHost(), "cam:81");
  EXPECT_TRUE(c.IsRemoteRequest());
  const Namespace* map = c.GetNamespaceMap("Filter");
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map, filter);
  EXPECT_STREQ(map[0].ns, "urn:p");
  EXPECT_EQ(copy->version, 2);
  ASSERT_NE(copy->header, nullptr);
  EXPECT_STREQ(copy->header->wsa5__MessageID, "urn:uuid:m");
  EXPECT_STREQ(copy->header->wsa5__Action, "urn:a");
  EXPECT_EQ(copy->header->wsa5__From, nullptr);
  bool own = false, event = false;
  for (const Namespace* n = copy->namespaces; n->id; ++n) {
    own = own || std::string(n->id) == "own";
    event = event || std::string(n->id) == "Event";
  }
  EXPECT_TRUE(own);
  EXPECT_TRUE(event);
  EXPECT_STREQ(copy->namespaces[0].ns, "http://www.w3.org/2003/05/soap-envelope");
  c.Destroy();
  soap_destroy(copy);
  soap_end(copy);
  soap_free(copy);
}

TEST(SoapDataNewSocket, ConnectsAndReplacesTheRecordSocket) {
  tavik::osa::TcpSocket listener("127.0.0.1", 0);
  ASSERT_EQ(listen(listener.getHandle(), 1), 0);
  soap* s = soap_new();
  SoapData d(s);
  auto* first = new tavik::osa::TcpSocket();
  d.Init(nullptr, first);
  d.NewSocket("127.0.0.1", listener.GetLocalPort());
  ASSERT_NE(d.GetSocket(), nullptr);
  EXPECT_NE(d.GetSocket(), first);
  EXPECT_EQ(d.GetSocket()->GetRemotePort(), listener.GetLocalPort());

  // A refused connection throws; the record holds the unconnected socket.
  tavik::osa::TcpSocket* connected = d.GetSocket();
  tavik::osa::TcpSocket bound("127.0.0.1", 0);  // bound, never listening
  EXPECT_ANY_THROW(d.NewSocket("127.0.0.1", bound.GetLocalPort()));
  EXPECT_NE(d.GetSocket(), connected);
  d.Destroy();
  soap_end(s);
  soap_free(s);
}

}  // namespace
}  // namespace tavik::vorlan
