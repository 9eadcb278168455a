#pragma once

#include <string>

struct tt__IPAddress;

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// An address text as an ONVIF IP address record in the request's memory: its
// family (by tavik::osa::NetworkUtils::IpAddressFamily) picks Type and the
// field that holds the text. A text of neither family throws the plain text
// "bad IP address", a failed allocation "out of memory" (const char*, which
// the SOAP fault handler answers as an unknown exception).
class IPAddress {
 public:
  static tt__IPAddress* CreateIPAddress(const SoapContext* context, const std::string& text);
  static void PopulateIPAddress(tt__IPAddress* record, const SoapContext* context,
                                const std::string& text);
};

}  // namespace tavik::vorlan::onvif
