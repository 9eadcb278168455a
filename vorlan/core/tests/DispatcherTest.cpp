#include "tavik/vorlan/Dispatcher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/SoapData.h"

#define VORLAN_EXTRA_NAMESPACES {"Test", "urn:schemas-vantrel-com:service:Test:1", NULL, NULL},
#include "namespaces.inc"

namespace tavik::vorlan {
namespace {

// The test service, written over the runtime's API.
int WriteEcho(struct soap* soap, const char* text) {
  soap->encodingStyle = nullptr;
  soap_serializeheader(soap);
  auto body = [&]() {
    return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
           soap_element_begin_out(soap, "Test:EchoResponse", 0, nullptr) ||
           soap_element_begin_out(soap, "text", 0, nullptr) || soap_string_out(soap, text, 0) ||
           soap_element_end_out(soap, "text") || soap_element_end_out(soap, "Test:EchoResponse") ||
           soap_body_end_out(soap) || soap_envelope_end_out(soap);
  };
  if (soap_begin_count(soap)) return soap->error;
  if ((soap->mode & SOAP_IO_LENGTH) && body()) return soap->error;
  if (soap_end_count(soap) || soap_response(soap, SOAP_OK) || body() || soap_end_send(soap)) {
    return soap->error;
  }
  return SOAP_OK;
}

int ReadText(struct soap* soap, const char* tag, char** text) {
  *text = nullptr;
  if (soap_element_begin_in(soap, tag, 0, nullptr)) return soap->error;
  soap_in_string(soap, "text", text, "xsd:string");
  soap->error = SOAP_OK;
  if (soap_element_end_in(soap, tag) || soap_body_end_in(soap) || soap_envelope_end_in(soap) ||
      soap_end_recv(soap)) {
    return soap->error;
  }
  return SOAP_OK;
}

int ServeEcho(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Echo", &text)) return soap->error;
  return WriteEcho(soap, text ? text : "");
}

int ServeFault(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Fault", &text)) return soap->error;
  try {
    throw Fault::Generate(static_cast<Fault::FaultType>(atoi(text ? text : "0")), "text");
  } catch (const IFaultException& e) {
    return HandleSoapFault(soap, nullptr, e).Execute();
  }
}

int later = 0;
int ServeLater(struct soap* soap) {
  char* text = nullptr;
  if (ReadText(soap, "Test:Later", &text)) return soap->error;
  ++later;
  return kAnswerLater;
}

const bool registered = RegisterSoapService("Test", {{"/control/Test-", false}}) &&
                        RegisterSoapOperation("Test", "Echo", &ServeEcho) &&
                        RegisterSoapOperation("Test", "Fault", &ServeFault) &&
                        RegisterSoapOperation("Test", "Later", &ServeLater);

// One request through the runtime's serve steps and the dispatcher; the
// reply from the envelope on.
std::string Serve(const std::string& path, const std::string& envelope, const char* xhost = nullptr,
                  int* error = nullptr) {
  soap* s = soap_new();
  std::istringstream in("POST " + path + " HTTP/1.1\r\nHost: camera\r\nContent-Type: " +
                        "text/xml\r\nContent-Length: " + std::to_string(envelope.size()) +
                        "\r\n\r\n" + envelope);
  std::ostringstream out;
  s->is = &in;
  s->os = &out;
  if (xhost) SoapData(s).SaveXHost(xhost);
  if (soap_begin_serve(s) == SOAP_OK) {
    if (soap_serve_request(s) && s->error && s->error < SOAP_STOP) soap_send_fault(s);
  }
  if (error) *error = s->error;
  SoapData(s).Destroy();
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
  const std::string reply = out.str();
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

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(Dispatcher, EchoOverBothVersions) {
  ASSERT_TRUE(registered);
  for (const char* env : {kEnv11, kEnv12}) {
    const std::string reply =
        Serve("/x", Envelope(env, "", "<t:Echo><text>hello &amp; bye</text></t:Echo>"));
    EXPECT_TRUE(Has(reply, "<SOAP-ENV:Body><Test:EchoResponse><text>hello &amp; bye</text>"
                           "</Test:EchoResponse></SOAP-ENV:Body>"))
        << reply;
    EXPECT_TRUE(Has(reply, std::string("xmlns:SOAP-ENV=\"") + env)) << reply;
  }
}

TEST(Dispatcher, DefaultNamespaceAndErrors) {
  std::string reply = Serve(
      "/x", Envelope(kEnv11, "",
                     "<Echo xmlns=\"urn:schemas-vantrel-com:service:Test:1\"><text>d</text></Echo>"));
  EXPECT_TRUE(Has(reply, "<text>d</text>")) << reply;

  int error = 0;
  reply = Serve("/x", Envelope(kEnv11, "", "<t:a:Echo/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NAMESPACE);
  EXPECT_TRUE(Has(reply, "Validation constraint violation: namespace error in element "
                         "'t:a:Echo'"))
      << reply;

  reply = Serve("/x", Envelope(kEnv11, "", "<t:Nothing/>"), nullptr, &error);
  EXPECT_EQ(error, SOAP_NO_METHOD);
  EXPECT_TRUE(Has(reply, "Method 't:Nothing' not implemented: method name or namespace not "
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
    for (const Namespace* n = namespaces; n->id; ++n) known = known || key == n->id;
    EXPECT_TRUE(known) << key << " has no row in the namespace table";
  }
  EXPECT_FALSE(RegisterSoapOperation("NoSuchKey", "Op", &ServeEcho));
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
  const std::string reply = Serve(
      "/x", Envelope(kEnv12, "<a:Action>urn:t/FaultRequest</a:Action>",
                     "<t:Fault><text>9</text></t:Fault>"));
  EXPECT_TRUE(Has(reply, "<SOAP-ENV:Value>ter:AlarmToken</SOAP-ENV:Value>")) << reply;
  EXPECT_TRUE(Has(reply, ">http://www.w3.org/2005/08/addressing/soap/fault</wsa5:Action>"))
      << reply;

  const int before = later;
  int error = -1;
  const std::string none =
      Serve("/x", Envelope(kEnv11, "", "<t:Later><text>x</text></t:Later>"), nullptr, &error);
  EXPECT_EQ(later, before + 1);
  EXPECT_EQ(error, SOAP_OK);
  EXPECT_FALSE(Has(none, "Envelope")) << none;
}

}  // namespace
}  // namespace tavik::vorlan
