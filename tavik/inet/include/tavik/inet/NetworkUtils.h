#pragma once

#include <string>
#include <vector>

namespace tavik::interfaces {
class INetworkingV2Provider;
}  // namespace tavik::interfaces

namespace tavik::osa {

// Pure checks on address texts, and the device's own network identity as the
// networking provider reports it. Thread-safe.
//
// The queries (GetIpAddress, GetIpv6Addresses, GetEui64 and the provider
// slot) live with the bus interfaces: only programs that link those call
// them. Each query is one Get of one setting through the provider in the
// process-wide slot ("com.vantrel.networkingV2", served by the network
// configuration daemon). Unless a program puts a provider of its own in the
// slot (SetProvider), the first query opens a private system-bus connection
// with a client proxy of the networking provider; that connection lives until
// the process ends. The slot is guarded, so simultaneous first queries create
// one default provider. A provider handed to SetProvider must stay alive
// while queries may use it.
class NetworkUtils {
 public:
  // AF_INET when `address` is a numeric IPv4 address, AF_INET6 when it is a
  // numeric IPv6 address, else 0.
  static int IpAddressFamily(const std::string& address);
  // True for IPv4 addresses whose first octet lies in 224..239 and for IPv6
  // addresses whose first group is ffXX.
  static bool IsMulticastAddress(const std::string& address);

  // The current IPv4 address ("[IPv4/Actual]Address"); "" when the provider
  // reports none. Throws tavik::osa::Exception "Failed to determine our IP
  // address" when the reply is not a JSON object, and the bus client's
  // exception when the call fails.
  static std::string GetIpAddress();
  // The current IPv6 addresses ("[IPv6/Actual]Addresses"), in the provider's
  // order; empty when it reports none. Throws as GetIpAddress, also when an
  // element of the list is not a string.
  static std::vector<std::string> GetIpv6Addresses();
  // The EUI-64 of eth0 ("[NIC/eth0]EUI64"); "" when the provider reports
  // none. Throws "Failed to determine our hardware address" for a reply that
  // is not a JSON object, and the bus client's exception when the call fails.
  static std::string GetEui64();

  // The provider the queries use, creating the default bus proxy first when
  // the slot is empty. Throws what opening the bus connection throws; the
  // slot then stays empty.
  static tavik::interfaces::INetworkingV2Provider* GetProvider();
  // Puts `provider` (not owned; may be null) in the slot. The previous
  // provider is not deleted; null makes the next query create a default one.
  static void SetProvider(tavik::interfaces::INetworkingV2Provider* provider);
};

}  // namespace tavik::osa
