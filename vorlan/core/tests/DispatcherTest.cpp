#include "tavik/vorlan/Dispatcher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

namespace tavik::vorlan {
namespace {

using testing::HttpPost;
using testing::LaterCount;

const bool registered = (testing::RegisterTestService(), true);

// The reply from the envelope on.
std::string Serve(const std::string& path, const std::string& envelope, const char* xhost = nullptr,
                  int* error = nullptr) {
  const std::string reply = testing::ServeOne(HttpPost(path, envelope), xhost, error);
  const auto at = reply.find("<SOAP-ENV:Envelope");
  return at == std::string::npos ? reply : reply.substr(at);
}

const char kEnv11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEnv12[] = "http://www.w3.org/2003/05/soap-envelope";

std::string Envelope(const char* env, const std::string& header, const std::string& body) {
  return std::string("<s:Envelope xmlns:s=\"") + env +
         "\" xmlns:a=\"http://www.w3.org/2005/08/addressing\""
         " xmlns:t=\"urn:schemas-vantrel-com:service:Test:1\">" +
         (header.empty() ? "" : "<s:Header>" + header + "</s:Header>") + "<s:Body>" + body +
         "</s:Body></s:Envelope>";
}

bool Has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(Dispatcher, EchoOverBothVersions) {
  ASSERT_TRUE(registered);
  for (const char* env : {kEnv11, kEnv12}) {
    const std::string reply =
        Serve("/x", Envelope(env, "", "<t:Echo><text>hello &amp; bye</text></t:Echo>"));
    EXPECT_TRUE(Has(reply,
                    "<SOAP-ENV:Body><Test:EchoResponse><text>hello &amp; bye</text>"
                    "</Test:EchoResponse></SOAP-ENV:Body>"))
        << reply;
    EXPECT_TRUE(Has(reply, std::string("xmlns:SOAP-ENV=\"") + env)) << reply;
  }
}

TEST(Dispatcher, DefaultNamespaceAndErrors) {
  std::string reply = Serve(
      "/x",
      Envelope(kEnv11, "",
               "<Echo xmlns=\"urn:schemas-vantrel-com:service:Test:1\"><text>d</text></Echo>"));
  EXPECT_TRUE(Has(reply, "<text>d</text>")) << reply;
  reply = Serve("/x", Envelope(kEnv12, "", "<t:Echo/>"));
  EXPECT_TRUE(Has(reply, "<Test:EchoResponse><text></text></Test:EchoResponse>")) << reply;

  int error = 0;
  reply = Serve("/x", Envelope(kEnv11, "", "<t:a:Echo/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NAMESPACE);
  EXPECT_TRUE(Has(reply,
                  "Validation constraint violation: namespace error in element "
                  "'t:a:Echo'"))
      << reply;

  reply = Serve("/x", Envelope(kEnv11, "", "<t:Nothing/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NO_METHOD);
  EXPECT_TRUE(Has(reply,
                  "Method 't:Nothing' not implemented: method name or namespace not "
                  "recognized"))
      << reply;

  // A known namespace that is no dispatch key, and an unbound prefix.
  Serve("/x", Envelope(kEnv11, "", "<a:Echo/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NO_METHOD);
  Serve("/x", Envelope(kEnv11, "", "<u:Echo xmlns:u=\"urn:unknown\"/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NAMESPACE);
}

TEST(Dispatcher, PathsCountOnlyForForwardedRequests) {
  const std::string echo = Envelope(kEnv11, "", "<t:Echo><text>p</text></t:Echo>");
  struct Case {
    const char* path;
    bool served;
  } cases[] = {{"/control/Test-1", true},
               {"/control/Test-2/more", true},
               {"/control/Test", false},
               {"/onvif/device_service", false}};
  for (const Case& c : cases) {
    int error = 0;
    const std::string reply = Serve(c.path, echo, "camera:80", &error);
    EXPECT_EQ(Has(reply, "<text>p</text>"), c.served) << c.path << reply;
    if (!c.served) {
      EXPECT_EQ(error, SOAP_NAMESPACE) << c.path;
    }
  }
  EXPECT_TRUE(Has(Serve("/elsewhere", echo), "<text>p</text>"));
}

TEST(Dispatcher, TableHoldsEveryKeyWithItsPaths) {
  auto& table = SoapDispatchTable();
  EXPECT_EQ(table.size(), 33u);  // 32 keys and the test service
  auto exactOnly = [&](const char* key, std::vector<std::string> paths) {
    const auto& rules = table.at(key).paths;
    ASSERT_EQ(rules.size(), paths.size()) << key;
    for (size_t i = 0; i < rules.size(); ++i) {
      EXPECT_EQ(rules[i].path, paths[i]) << key;
      EXPECT_TRUE(rules[i].exact) << key;
    }
  };
  exactOnly("Device", {"/onvif/services", "/onvif/device_service"});
  exactOnly("vxio", {"/onvif/services", "/onvif/device_service"});
  exactOnly("Media", {"/onvif/media_service"});
  exactOnly("Recording", {"/onvif/recording_control_service"});
  exactOnly("Search", {"/onvif/recording_search_service"});
  exactOnly("wsnt", {"/onvif/eventing_service"});
  const auto& alarm = table.at("AlarmArrayConfiguration").paths;
  ASSERT_EQ(alarm.size(), 1u);
  EXPECT_EQ(alarm[0].path, "/control/AlarmArrayConfiguration-");
  EXPECT_FALSE(alarm[0].exact);
  for (const auto& [key, entry] : table) {
    bool known = false;
    for (const Namespace* n = namespaces; n->id; ++n)
      known = known || key == n->id;
    EXPECT_TRUE(known) << key << " has no row in the namespace table";
  }
  EXPECT_FALSE(RegisterSoapOperation("NoSuchKey", "Op", table.at("Test").operations.at("Echo")));
}

TEST(Dispatcher, HeaderBecomesTheReplyHeader) {
  const std::string header =
      "<a:MessageID>urn:uuid:req</a:MessageID>"
      "<a:ReplyTo><a:Address>http://client/reply</a:Address></a:ReplyTo>"
      "<a:FaultTo><a:Address>http://client/fault</a:Address></a:FaultTo>"
      "<a:To>http://camera/control/Test-1</a:To>"
      "<a:Action>urn:t/EchoRequest</a:Action>";
  const std::string reply =
      Serve("/x", Envelope(kEnv12, header, "<t:Echo><text>h</text></t:Echo>"));
  EXPECT_TRUE(Has(reply, ">urn:uuid:req</wsa5:RelatesTo>")) << reply;
  EXPECT_TRUE(Has(reply, ">http://client/reply</wsa5:To>")) << reply;
  EXPECT_TRUE(Has(reply, ">urn:t/EchoResponse</wsa5:Action>")) << reply;
  EXPECT_FALSE(Has(reply, "http://client/fault")) << reply;
  EXPECT_FALSE(Has(reply, "ReplyTo")) << reply;
  const auto id = reply.find("<wsa5:MessageID");
  ASSERT_NE(id, std::string::npos) << reply;
  const auto start = reply.find(">urn:uuid:", id) + 10;
  const std::string uuid = reply.substr(start, reply.find('<', start) - start);
  EXPECT_EQ(uuid.size(), 36u) << uuid;
  EXPECT_NE(uuid, "req");

  // Without a message identifier: neither element; other actions unchanged.
  const std::string plain = Serve(
      "/x", Envelope(kEnv12, "<a:Action>urn:t/Echo</a:Action>", "<t:Echo><text>h</text></t:Echo>"));
  EXPECT_FALSE(Has(plain, "MessageID")) << plain;
  EXPECT_FALSE(Has(plain, "RelatesTo")) << plain;
  EXPECT_TRUE(Has(plain, ">urn:t/Echo</wsa5:Action>")) << plain;
}

TEST(Dispatcher, FaultsAndAnswersLater) {
  const std::string reply = Serve("/x", Envelope(kEnv12, "<a:Action>urn:t/FaultRequest</a:Action>",
                                                 "<t:Fault><text>9</text></t:Fault>"));
  EXPECT_TRUE(Has(reply, "<SOAP-ENV:Value>ter:AlarmToken</SOAP-ENV:Value>")) << reply;
  EXPECT_TRUE(Has(reply, ">http://www.w3.org/2005/08/addressing/soap/fault</wsa5:Action>"))
      << reply;

  const int before = LaterCount();
  int error = -1;
  const std::string none =
      Serve("/x", Envelope(kEnv11, "", "<t:Later><text>x</text></t:Later>"), nullptr, &error);
  EXPECT_EQ(LaterCount(), before + 1);
  EXPECT_EQ(error, SOAP_OK);
  // The serve loop sent nothing; the job answered from the duplicate afterwards.
  EXPECT_EQ(none.find("<SOAP-ENV:Envelope"), none.rfind("<SOAP-ENV:Envelope")) << none;
  EXPECT_TRUE(Has(none, "<Test:EchoResponse><text>later</text></Test:EchoResponse>")) << none;
}

TEST(Dispatcher, PermissionOperationAnswersTheToken) {
  // Straight to the socket every permission is granted; requests through the
  // front web server are checked by the host's tests with the security service.
  const std::string reply = Serve(
      "/x", Envelope(kEnv12, "", "<t:Permission><text>test.permission</text></t:Permission>"));
  EXPECT_TRUE(Has(reply, "<Test:EchoResponse><text>NO_TOKEN</text></Test:EchoResponse>")) << reply;
}

}  // namespace
}  // namespace tavik::vorlan
