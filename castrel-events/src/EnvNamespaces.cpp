// The process's SOAP namespace table for programs whose only SOAP code is
// the VMS clients of libcastrel-events (each proxy sets its own table; this
// one serves contexts created without a proxy).
#include "envH.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"DeviceRegistry", "urn:schemas-vantrel-com:service:DeviceRegistry:1", nullptr, nullptr},
    {"SystemLog", "urn:schemas-vantrel-com:service:SystemLog:1", nullptr, nullptr},
    {"SystemManagerLocator", "urn:schemas-vantrel-com:service:SystemManagerLocator:1", nullptr,
     nullptr},
    {"VideoAnalytics", "urn:schemas-vantrel-com:service:VideoAnalytics:2", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
