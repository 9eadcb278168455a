// The process's SOAP namespace table: libscena-api holds the process's one
// generated set. SOAP-ENV and SOAP-ENC match SOAP 1.1 and, in the pattern,
// exactly the SOAP 1.2 URI, so a reply declares the version of its request.
#include "stdsoap2.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/",
     "http://www.w3.org/2003/05/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",
     "http://www.w3.org/2003/05/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"VideoAnalytics", "urn:schemas-vantrel-com:service:VideoAnalytics:2", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
