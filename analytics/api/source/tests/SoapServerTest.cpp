// The service's pieces that need no profile manager: fault mapping of a
// request, the status line of a reply, the listen backlog, the profile list
// and the availability lists of a response, the camera position filter.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalyticsAPI.h"
#include "BehaviorAvailabilityRequest.h"
#include "BehaviorService.h"
#include "ProfileService.h"
#include "SoapIO.h"
#include "SoapRequest.h"
#include "analytics/ProfileFaults.h"
#include "soapH.h"

namespace {

// Throws what it is given, or returns a result.
class ThrowingRequest : public analyticsapi::SoapRequest {
 public:
  ThrowingRequest(int kind, soap* context) : SoapRequest("Test", context), kind_(kind) {}

 protected:
  int DoExecute() override {
    switch (kind_) {
      case 0:
        return 0;
      case 1:
        return -1;
      case 2:
        throw analytics::ClientFault("Invalid profile id");
      case 3:
        throw analytics::AnalyticsFault("Internal Error");
      case 4:
        throw std::runtime_error("x");
      case 5:
        throw std::runtime_error("a < b & c");
      default:
        throw 7;
    }
  }

 private:
  int kind_;
};

std::string Text(const char* text) {
  return text != nullptr ? text : "(none)";
}

TEST(SoapRequestTest, ExceptionsBecomeFaults) {
  const struct {
    int kind;
    int version;
    int result;
    const char* code;
    const char* string;
    const char* detail;
  } kCases[] = {
      {0, 1, SOAP_OK, nullptr, nullptr, nullptr},
      {1, 1, -1, nullptr, nullptr, nullptr},
      {2, 1, SOAP_FAULT, "SOAP-ENV:Client", "Invalid profile id", nullptr},
      {2, 2, SOAP_FAULT, "SOAP-ENV:Sender", "Invalid profile id", nullptr},
      {3, 1, SOAP_FAULT, "SOAP-ENV:Server", "Internal Error", nullptr},
      {3, 2, SOAP_FAULT, "SOAP-ENV:Receiver", "Internal Error", nullptr},
      {4, 1, SOAP_FAULT, "SOAP-ENV:Server", "An exception occurred", "x"},
      {5, 2, SOAP_FAULT, "SOAP-ENV:Receiver", "An exception occurred", "a &lt; b &amp; c"},
      {6, 1, SOAP_FAULT, "SOAP-ENV:Server", "An exception occurred", "Unknown exception"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    struct soap* soap = soap_new();
    soap->version = c.version;
    ThrowingRequest request(c.kind, soap);
    EXPECT_EQ(request.Execute(), c.result);
    if (c.code != nullptr) {
      EXPECT_EQ(Text(*soap_faultcode(soap)), c.code);
      EXPECT_EQ(Text(soap_fault_string(soap)), c.string);
      EXPECT_EQ(Text(soap_fault_detail(soap)), Text(c.detail));
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
}

std::vector<std::string> g_written;

int RecordHeader(struct soap*, const char* key, const char* value) {
  g_written.push_back(Text(key) + "|" + Text(value));
  return SOAP_OK;
}

TEST(SoapIOTest, StatusBecomesAStatusLine) {
  struct soap* soap = soap_new();
  analytics::sorvik::soapio::Prepare(soap, &RecordHeader, nullptr);
  soap->http_version = "1.1";
  const struct {
    const char* key;
    const char* value;
    const char* written;
  } kCases[] = {
      {"Status: 200 OK", nullptr, "HTTP/1.1 200 OK|(none)"},
      {"Status", "200 OK", "HTTP/1.1 200 OK|(none)"},
      {"status", "500 Internal Server Error", "HTTP/1.1 500 Internal Server Error|(none)"},
      {"STATUS: 400 Bad Request", nullptr, "HTTP/1.1 400 Bad Request|(none)"},
      {"Content-Type", "text/xml; charset=utf-8", "Content-Type|text/xml; charset=utf-8"},
      {"Statusbar", "x", "Statusbar|x"},
  };
  for (const auto& c : kCases) {
    g_written.clear();
    EXPECT_EQ(analytics::sorvik::soapio::PostHeader(soap, c.key, c.value), SOAP_OK);
    EXPECT_EQ(g_written, std::vector<std::string>{c.written}) << c.key;
  }
  soap->http_version = "1.0";
  g_written.clear();
  analytics::sorvik::soapio::PostHeader(soap, "Status: 200 OK", nullptr);
  EXPECT_EQ(g_written, std::vector<std::string>{"HTTP/1.0 200 OK|(none)"});
  analytics::sorvik::soapio::Release(soap);
}

TEST(AnalyticsAPITest, Backlog) {
  const struct {
    const char* text;
    int backlog;
  } kCases[] = {
      {"", 128},
      {"16", 16},
      {" 16\n", 16},
      {"1", 1},
      {"65535", 65535},
      {"0", 128},
      {"65536", 128},
      {"-5", 128},
      {"16x", 128},
      {"abc", 128},
      {"99999999999999999999", 128},
      {"1 6", 128},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(analytics::sorvik::AnalyticsAPI::Backlog(c.text), c.backlog) << c.text;
}

TEST(ProfileServiceTest, ProfileListElements) {
  struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
  std::ostringstream out;
  soap->os = &out;
  _VideoAnalytics__GetProfileListResponse response;
  response.profileList = analyticsapi::ProfileListOf(
      soap, {{1, "a", "3", true}, {2, "b", "", false}, {4, "c & d", "", false}});
  ASSERT_EQ(soap_write__VideoAnalytics__GetProfileListResponse(soap, &response), SOAP_OK);
  const std::string xml = out.str();
  EXPECT_NE(xml.find("<profileList><profile id=\"1\" active=\"true\" preset=\"3\">a</profile>"
                     "<profile id=\"2\">b</profile><profile id=\"4\">c &amp; d</profile>"
                     "</profileList>"),
            std::string::npos)
      << xml;
  response.profileList = analyticsapi::ProfileListOf(soap, {});
  EXPECT_EQ(response.profileList, nullptr);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

TEST(ProfileServiceTest, EnumerationsAreWrittenAsNumbers) {
  struct soap* soap = soap_new();
  std::ostringstream out;
  soap->os = &out;
  VideoAnalytics__Behavior behavior;
  behavior.type = "urn:x";
  behavior.availability = VideoAnalytics__Availability__2;
  ASSERT_EQ(soap_write_VideoAnalytics__Behavior(soap, &behavior), SOAP_OK);
  EXPECT_NE(out.str().find("<availability>2</availability>"), std::string::npos) << out.str();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

using analyticsapi::AvailabilityList;

analytics::Manifest TestManifest(const std::string& name, bool fixed, bool advanced = false) {
  return analytics::Manifest("com.test.rule." + name, "Rule " + name, "", "Metadata", fixed, 0,
                             "urn:" + name, advanced);
}

TEST(BehaviorServiceTest, AvailabilityElements) {
  struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
  std::ostringstream out;
  soap->os = &out;
  const AvailabilityList visible = {{TestManifest("a", true, true), analyticsapi::Active},
                                    {TestManifest("b & c", false), analyticsapi::Unavailable}};
  const AvailabilityList hidden = {{TestManifest("h", true), analyticsapi::Available}};
  const std::string kBehaviors =
      "<behavior><type>urn:a</type><userName>Rule a</userName><availability>2</availability>"
      "<supportAdvanceMode>true</supportAdvanceMode><fixedPosition>true</fixedPosition>"
      "</behavior><behavior><type>urn:b &amp; c</type><userName>Rule b &amp; c</userName>"
      "<availability>0</availability><supportAdvanceMode>false</supportAdvanceMode>"
      "<fixedPosition>false</fixedPosition></behavior>";
  const std::string kHidden =
      "<hiddenBehavior><type>urn:h</type><userName>Rule h</userName>"
      "<availability>1</availability><supportAdvanceMode>false</supportAdvanceMode>"
      "<fixedPosition>true</fixedPosition></hiddenBehavior>";
  for (bool withHidden : {true, false}) {
    SCOPED_TRACE(withHidden);
    out.str("");
    _VideoAnalytics__GetBehaviorAvailabilityResponse response;
    response.behaviors = analyticsapi::AvailabilityListOf(soap, visible, hidden, withHidden);
    ASSERT_EQ(soap_write__VideoAnalytics__GetBehaviorAvailabilityResponse(soap, &response),
              SOAP_OK);
    const std::string expected =
        "<behaviors>" + kBehaviors + (withHidden ? kHidden : "") + "</behaviors>";
    EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
  }
  // Nothing visible: no `behaviors`, whatever is hidden.
  EXPECT_EQ(analyticsapi::AvailabilityListOf(soap, {}, hidden, true), nullptr);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

TEST(BehaviorAvailabilityRequestTest, CameraPositionFilter) {
  const AvailabilityList list = {{TestManifest("fixed", true), analyticsapi::Active},
                                 {TestManifest("moving", false), analyticsapi::Active},
                                 {TestManifest("fixed2", true), analyticsapi::Available},
                                 {TestManifest("moving2", false), analyticsapi::Available},
                                 {TestManifest("moving3", false), analyticsapi::Unavailable}};
  const struct {
    bool moves;
    std::vector<analyticsapi::Availability> expected;
  } kCases[] = {
      {true,
       {analyticsapi::Unavailable, analyticsapi::Active, analyticsapi::Unavailable,
        analyticsapi::Available, analyticsapi::Unavailable}},
      {false,
       {analyticsapi::Active, analyticsapi::Unavailable, analyticsapi::Available,
        analyticsapi::Unavailable, analyticsapi::Unavailable}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.moves);
    AvailabilityList filtered = list;
    analyticsapi::BehaviorAvailabilityRequest::RemoveFixedNoFixedBehaviors(filtered, c.moves);
    std::vector<analyticsapi::Availability> got;
    for (const auto& entry : filtered)
      got.push_back(entry.second);
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
