// The event service's fault details as the fault reply writes them: a DOM
// element holding the record and its type, each written as its own element.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "soapH.h"

namespace {

std::string WriteDetail(struct soap* soap, void* record, int type) {
  std::ostringstream out;
  soap->os = &out;
  soap_dom_element* detail = soap_new_xsd__anyType(soap);
  detail->set(record, type);
  if (soap_begin_send(soap) == SOAP_OK) {
    soap_out_xsd__anyType(soap, nullptr, -1, detail, nullptr);
    soap_end_send(soap);
  }
  soap->os = nullptr;
  return out.str();
}

TEST(EventFaultTypes, EachDetailIsWrittenAsItsFaultElement) {
  struct soap* soap = soap_new();
  auto* base = soap_new_wsrfbf__BaseFaultType(soap);
  base->wsrfbf__Timestamp = soap_strdup(soap, "2014-03-07T10:15:30.000250Z");
  struct Case {
    int type;
    const char* element;
  } cases[] = {
      {SOAP_TYPE__wsrfr__ResourceUnknownFault, "wsrfr:ResourceUnknownFault"},
      {SOAP_TYPE__wsrfr__ResourceUnavailableFault, "wsrfr:ResourceUnavailableFault"},
      {SOAP_TYPE__wsnt__TopicNotSupportedFault, "wsnt:TopicNotSupportedFault"},
      {SOAP_TYPE__wsnt__UnacceptableInitialTerminationTimeFault,
       "wsnt:UnacceptableInitialTerminationTimeFault"},
      {SOAP_TYPE__wsnt__UnableToGetMessagesFault, "wsnt:UnableToGetMessagesFault"},
  };
  for (const Case& c : cases) {
    const std::string xml = WriteDetail(soap, base, c.type);
    EXPECT_NE(xml.find(std::string("<") + c.element), std::string::npos) << xml;
    EXPECT_NE(xml.find("<wsrfbf:Timestamp>2014-03-07T10:15:30.000250Z</wsrfbf:Timestamp>"),
              std::string::npos)
        << xml;
  }

  auto* filter = soap_new_wsnt__InvalidFilterFaultType(soap);
  char* unknown = soap_strdup(soap, "undefined");
  filter->__sizeUnknownFilter = 1;
  filter->UnknownFilter = &unknown;
  const std::string invalid = WriteDetail(soap, filter, SOAP_TYPE__wsnt__InvalidFilterFault);
  EXPECT_NE(invalid.find("<wsnt:UnknownFilter>undefined</wsnt:UnknownFilter>"), std::string::npos)
      << invalid;
  EXPECT_EQ(invalid.find("Timestamp"), std::string::npos) << invalid;

  auto* pull = soap_new__Event__PullMessagesFaultResponse(soap);
  pull->MaxTimeout = soap_strdup(soap, "PT1M");
  pull->MaxMessageLimit = 100;
  const std::string limits = WriteDetail(soap, pull, SOAP_TYPE__Event__PullMessagesFaultResponse);
  EXPECT_NE(limits.find("<Event:PullMessagesFaultResponse"), std::string::npos) << limits;
  EXPECT_NE(limits.find("<Event:MaxTimeout>PT1M</Event:MaxTimeout>"), std::string::npos) << limits;
  EXPECT_NE(limits.find("<Event:MaxMessageLimit>100</Event:MaxMessageLimit>"), std::string::npos)
      << limits;
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

}  // namespace
