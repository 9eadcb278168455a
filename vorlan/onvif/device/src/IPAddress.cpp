#include "tavik/vorlan/onvif/IPAddress.h"

#include <netinet/in.h>

#include "soapH.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {

tt__IPAddress* IPAddress::CreateIPAddress(const SoapContext* context, const std::string& text) {
  auto* record = static_cast<tt__IPAddress*>(context->AllocInit(sizeof(tt__IPAddress)));
  if (record == nullptr)
    throw "out of memory";
  PopulateIPAddress(record, context, text);
  return record;
}

void IPAddress::PopulateIPAddress(tt__IPAddress* record, const SoapContext* context,
                                  const std::string& text) {
  char* copy = context->new_string(text);
  if (copy == nullptr)
    throw "out of memory";
  switch (osa::NetworkUtils::IpAddressFamily(text)) {
    case AF_INET6:
      record->Type = tt__IPType__IPv6;
      record->IPv6Address = copy;
      break;
    case AF_INET:
      record->Type = tt__IPType__IPv4;
      record->IPv4Address = copy;
      break;
    default:
      throw "bad IP address";
  }
}

}  // namespace tavik::vorlan::onvif
