// The generated SOAP header and the namespace table of the web service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/SoapData.h"

extern int kSoapEnv, kSoapEnc, kXsi, kXsd, kWsa, kWsaw;

namespace {

const char* const kDispatchKeys[] = {"Device",
                                     "DeviceIO",
                                     "Event",
                                     "Imaging",
                                     "Media",
                                     "PTZ",
                                     "Recording",
                                     "Replay",
                                     "Search",
                                     "tas",
                                     "vxio",
                                     "vxm",
                                     "wsnt",
                                     "AlarmArrayConfiguration",
                                     "AudioConfiguration",
                                     "AudioInputRtsp",
                                     "AudioOutput",
                                     "CameraConfiguration",
                                     "DeviceCapability",
                                     "MetaData",
                                     "MotionDetection",
                                     "PositioningControl",
                                     "RekstorRegistration",
                                     "RelayArrayConfiguration",
                                     "SnmpConfiguration",
                                     "SoftwareUpdate",
                                     "StreamConfiguration",
                                     "StreamControl",
                                     "StreamDiscovery",
                                     "VantrelConfiguration",
                                     "VideoOutput",
                                     "WindowBlankingConfiguration"};

const Namespace* Find(const std::string& id) {
  for (const Namespace* n = namespaces; n->id; ++n) {
    if (id == n->id)
      return n;
  }
  return nullptr;
}

TEST(NamespaceTable, PositionsAndSoap12Patterns) {
  EXPECT_STREQ(namespaces[kSoapEnv].id, "SOAP-ENV");
  EXPECT_STREQ(namespaces[kSoapEnv].ns, "http://schemas.xmlsoap.org/soap/envelope/");
  EXPECT_STREQ(namespaces[kSoapEnv].in, "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_STREQ(namespaces[kSoapEnc].id, "SOAP-ENC");
  EXPECT_STREQ(namespaces[kSoapEnc].ns, "http://schemas.xmlsoap.org/soap/encoding/");
  EXPECT_STREQ(namespaces[kSoapEnc].in, "http://www.w3.org/2003/05/soap-encoding");
  EXPECT_STREQ(namespaces[kXsi].id, "xsi");
  EXPECT_STREQ(namespaces[kXsd].id, "xsd");
  EXPECT_STREQ(namespaces[kWsa].ns, "http://www.w3.org/2005/08/addressing");
  EXPECT_STREQ(namespaces[kWsaw].ns, "http://www.w3.org/2006/05/addressing/wsdl");
  const Namespace* wsnt = Find("wsnt");
  ASSERT_NE(wsnt, nullptr);
  EXPECT_STREQ(wsnt->ns, "http://docs.oasis-open.org/wsn/b-2");
  const Namespace* sc = Find("StreamConfiguration");
  ASSERT_NE(sc, nullptr);
  EXPECT_STREQ(sc->ns, "urn:schemas-vantrel-com:service:StreamConfiguration:1");
}

TEST(NamespaceTable, EveryDispatchKeyOnceAndNoUriTwice) {
  for (const char* key : kDispatchKeys)
    EXPECT_NE(Find(key), nullptr) << key;
  std::set<std::string> ids, uris;
  int rows = 0;
  for (const Namespace* n = namespaces; n->id; ++n, ++rows) {
    EXPECT_TRUE(ids.insert(n->id).second) << "identifier twice: " << n->id;
    ASSERT_NE(n->ns, nullptr) << n->id;
    EXPECT_TRUE(uris.insert(n->ns).second) << "URI twice: " << n->ns;
  }
  EXPECT_EQ(rows, 9 + 40);
}

// soapcpp2 writes the namespaces the input headers declare into an nsmap file:
// each must be a row of our table with the same URI.
TEST(NamespaceTable, AgreesWithGeneratedNsmap) {
  int files = 0, rows = 0;
  const std::regex row(R"re(\{\s*"([^"]+)",\s*"([^"]+)")re");
  for (const auto& entry : std::filesystem::directory_iterator(VORLAN_SOAP_GEN_DIR)) {
    if (entry.path().extension() != ".nsmap")
      continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), row), end; it != end; ++it) {
      ++rows;
      const std::string id = (*it)[1], uri = (*it)[2];
      const Namespace* n = Find(id);
      ASSERT_NE(n, nullptr) << id << " of " << entry.path() << " is not in namespaces.inc";
      EXPECT_EQ(uri, n->ns) << id;
    }
  }
  EXPECT_GE(files, 1);
  EXPECT_GE(rows, 7);
}

class SoapHeader : public ::testing::Test {
 protected:
  void SetUp() override { soap_ = soap_new(); }
  void TearDown() override {
    tavik::vorlan::SoapData(soap_).Destroy();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  // Reads envelope and header of a request held in memory.
  int Read(const std::string& xml) {
    in_.clear();
    in_.str(xml);
    soap_->is = &in_;
    if (soap_begin_recv(soap_) || soap_envelope_begin_in(soap_) || soap_recv_header(soap_)) {
      return soap_->error;
    }
    return SOAP_OK;
  }
  soap* soap_ = nullptr;
  std::istringstream in_;
};

const char kFullHeader[] =
    "<s:Envelope xmlns:s=\"%s\" xmlns:a=\"http://www.w3.org/2005/08/addressing\""
    " xmlns:w=\"http://www.w3.org/2006/05/addressing/wsdl\""
    " xmlns:v=\"urn:schemas-vantrel-com:addressing:1\">"
    "<s:Header>"
    "<a:MessageID>urn:uuid:1</a:MessageID>"
    "<a:ReplyTo s:mustUnderstand=\"1\"><a:Address>http://client/reply</a:Address></a:ReplyTo>"
    "<a:FaultTo><a:Address>http://client/fault</a:Address></a:FaultTo>"
    "<a:To s:mustUnderstand=\"1\">http://camera/onvif/device_service</a:To>"
    "<a:Action "
    "s:mustUnderstand=\"1\">http://www.onvif.org/ver10/device/wsdl/GetDeviceInformationRequest</"
    "a:Action>"
    "<w:Action>urn:binding/Action</w:Action>"
    "<v:SubscriptionId>sub-7</v:SubscriptionId>"
    "<a:RelatesTo>urn:uuid:0</a:RelatesTo>"
    "<wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:UsernameToken/></wsse:Security>"
    "</s:Header><s:Body/></s:Envelope>";

std::string Envelope(const char* soapEnv) {
  char buf[sizeof kFullHeader + 64];
  snprintf(buf, sizeof buf, kFullHeader, soapEnv);
  return buf;
}

TEST_F(SoapHeader, AddressingFieldsAndSecurityOverBothVersions) {
  for (const char* env :
       {"http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope"}) {
    SCOPED_TRACE(env);
    ASSERT_EQ(Read(Envelope(env)), SOAP_OK);
    const SOAP_ENV__Header* h = soap_->header;
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->wsa5__MessageID, "urn:uuid:1");
    ASSERT_NE(h->wsa5__ReplyTo, nullptr);
    EXPECT_STREQ(h->wsa5__ReplyTo->Address, "http://client/reply");
    ASSERT_NE(h->wsa5__FaultTo, nullptr);
    EXPECT_STREQ(h->wsa5__FaultTo->Address, "http://client/fault");
    EXPECT_STREQ(h->wsa5__To, "http://camera/onvif/device_service");
    EXPECT_STREQ(h->wsa5__Action,
                 "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformationRequest");
    EXPECT_STREQ(h->wsaw__Action, "urn:binding/Action");
    EXPECT_STREQ(h->vxwsa__SubscriptionId, "sub-7");
    ASSERT_NE(h->wsa5__RelatesTo, nullptr);
    EXPECT_STREQ(h->wsa5__RelatesTo->__item, "urn:uuid:0");
    EXPECT_EQ(h->wsa5__From, nullptr);
    // wsse:Security lands among the further elements, mustUnderstand or not.
    ASSERT_EQ(h->__size, 1);
    EXPECT_STREQ(h->__any[0].name, "wsse:Security");
    soap_destroy(soap_);
    soap_end(soap_);
  }
}

TEST_F(SoapHeader, ReferenceParametersCarryTheSubscriptionId) {
  ASSERT_EQ(Read("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                 " xmlns:a=\"http://www.w3.org/2005/08/addressing\""
                 " xmlns:v=\"urn:schemas-vantrel-com:addressing:1\"><s:Header>"
                 "<a:ReferenceParameters><v:SubscriptionId>42</v:SubscriptionId>"
                 "</a:ReferenceParameters></s:Header><s:Body/></s:Envelope>"),
            SOAP_OK);
  ASSERT_NE(soap_->header, nullptr);
  ASSERT_NE(soap_->header->wsa5__ReferenceParameters, nullptr);
  EXPECT_STREQ(soap_->header->wsa5__ReferenceParameters->vxwsa__SubscriptionId, "42");
}

// The vendor's SubscriptionId keeps only its text: a reference parameter
// marker on it is read over and never written back.
TEST_F(SoapHeader, SubscriptionIdWithReferenceParameterMarkerKeepsItsText) {
  ASSERT_EQ(Read("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                 " xmlns:a=\"http://www.w3.org/2005/08/addressing\""
                 " xmlns:v=\"urn:schemas-vantrel-com:addressing:1\"><s:Header>"
                 "<v:SubscriptionId a:IsReferenceParameter=\"true\">sub-9</v:SubscriptionId>"
                 "<a:FaultTo><a:Address>http://client/fault</a:Address><a:ReferenceParameters>"
                 "<v:SubscriptionId a:IsReferenceParameter=\"true\">sub-f</v:SubscriptionId>"
                 "</a:ReferenceParameters></a:FaultTo>"
                 "</s:Header><s:Body/></s:Envelope>"),
            SOAP_OK);
  tavik::vorlan::SoapData data(soap_);
  data.SaveSoapHeader();
  EXPECT_STREQ(data.GetSubscriptionId(), "sub-9");
  const SOAP_ENV__Header* h = soap_->header;
  ASSERT_NE(h->wsa5__FaultTo, nullptr);
  ASSERT_NE(h->wsa5__FaultTo->ReferenceParameters, nullptr);
  EXPECT_STREQ(h->wsa5__FaultTo->ReferenceParameters->vxwsa__SubscriptionId, "sub-f");
  EXPECT_EQ(h->wsa5__FaultTo->ReferenceParameters->__size, 0);

  // Written out again: the element with its text, no attribute.
  SOAP_ENV__Header out;
  soap_default_SOAP_ENV__Header(soap_, &out);
  out.vxwsa__SubscriptionId = h->vxwsa__SubscriptionId;
  soap_->header = &out;
  std::ostringstream written;
  soap_->os = &written;
  soap_set_version(soap_, 2);
  soap_serializeheader(soap_);
  ASSERT_EQ(soap_begin_send(soap_), SOAP_OK);
  ASSERT_EQ(soap_envelope_begin_out(soap_), SOAP_OK);
  ASSERT_EQ(soap_putheader(soap_), SOAP_OK);
  ASSERT_EQ(soap_body_begin_out(soap_), SOAP_OK);
  ASSERT_EQ(soap_body_end_out(soap_), SOAP_OK);
  ASSERT_EQ(soap_envelope_end_out(soap_), SOAP_OK);
  ASSERT_EQ(soap_end_send(soap_), SOAP_OK);
  soap_->os = nullptr;
  soap_->header = nullptr;
  const std::string xml = written.str();
  const std::size_t begin = xml.find("<SOAP-ENV:Header>");
  const std::size_t end = xml.find("</SOAP-ENV:Header>");
  ASSERT_NE(begin, std::string::npos) << xml;
  ASSERT_NE(end, std::string::npos) << xml;
  EXPECT_EQ(xml.substr(begin, end + 18 - begin),
            "<SOAP-ENV:Header><vxwsa:SubscriptionId>sub-9</vxwsa:SubscriptionId>"
            "</SOAP-ENV:Header>");
}

TEST_F(SoapHeader, UnknownMustUnderstandElementIsKeptNotRefused) {
  ASSERT_EQ(Read("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
                 " xmlns:x=\"urn:other\"><s:Header><x:Thing s:mustUnderstand=\"1\">t</x:Thing>"
                 "</s:Header><s:Body/></s:Envelope>"),
            SOAP_OK);
  ASSERT_EQ(soap_->header->__size, 1);
  EXPECT_STREQ(soap_->header->__any[0].text, "t");
  EXPECT_STREQ(soap_->header->__any[0].nstr, "urn:other");
}

TEST_F(SoapHeader, MalformedHeaderIsAnErrorNotACrash) {
  EXPECT_NE(Read("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                 "<s:Header><a:To xmlns:a=\"http://www.w3.org/2005/08/addressing\">x</a:Fro"),
            SOAP_OK);
}

}  // namespace
