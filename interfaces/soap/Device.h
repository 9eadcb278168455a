// The ONVIF device service (dispatch key "Device"): its requests and replies,
// and one operation __Device__<name> per request.  Each operation is
// registered under "Device" by the module that implements it.
//
// The wireless, zero configuration and dynamic DNS operations only refuse;
// their replies are declared empty and their requests carry what a client
// sends only as far as the operations look at it.

//gsoap Device service name: Device
//gsoap Device service style: document
//gsoap Device service encoding: literal
//gsoap Device schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap Device schema elementForm: qualified

// The network interface.

struct _Device__GetNetworkInterfaces
{
};

struct _Device__GetNetworkInterfacesResponse
{
  int __sizeNetworkInterfaces 1;
  struct tt__NetworkInterface *NetworkInterfaces 1;
};

struct _Device__SetNetworkInterfaces
{
  char *InterfaceToken 1;
  struct tt__NetworkInterfaceSetConfiguration *NetworkInterface 1;
};

struct _Device__SetNetworkInterfacesResponse
{
  bool RebootNeeded 1;
};

int __Device__GetNetworkInterfaces(struct _Device__GetNetworkInterfaces *Device__GetNetworkInterfaces,
                                   struct _Device__GetNetworkInterfacesResponse *Device__GetNetworkInterfacesResponse);
int __Device__SetNetworkInterfaces(struct _Device__SetNetworkInterfaces *Device__SetNetworkInterfaces,
                                   struct _Device__SetNetworkInterfacesResponse *Device__SetNetworkInterfacesResponse);

// Host name, DNS and NTP.

struct _Device__GetHostname
{
};

struct _Device__GetHostnameResponse
{
  struct tt__HostnameInformation *HostnameInformation 1;
};

struct _Device__SetHostname
{
  char *Name 1;
};

struct _Device__SetHostnameResponse
{
};

struct _Device__GetDNS
{
};

struct _Device__GetDNSResponse
{
  struct tt__DNSInformation *DNSInformation 1;
};

struct _Device__SetDNS
{
  bool FromDHCP 1;
  int __sizeSearchDomain 0;
  char **SearchDomain 0;
  int __sizeDNSManual 0;
  struct tt__IPAddress *DNSManual 0;
};

struct _Device__SetDNSResponse
{
};

struct _Device__GetNTP
{
};

struct _Device__GetNTPResponse
{
  struct tt__NTPInformation *NTPInformation 1;
};

struct _Device__SetNTP
{
  bool FromDHCP 1;
  int __sizeNTPManual 0;
  struct tt__NetworkHost *NTPManual 0;
};

struct _Device__SetNTPResponse
{
};

int __Device__GetHostname(struct _Device__GetHostname *Device__GetHostname,
                          struct _Device__GetHostnameResponse *Device__GetHostnameResponse);
int __Device__SetHostname(struct _Device__SetHostname *Device__SetHostname,
                          struct _Device__SetHostnameResponse *Device__SetHostnameResponse);
int __Device__GetDNS(struct _Device__GetDNS *Device__GetDNS,
                     struct _Device__GetDNSResponse *Device__GetDNSResponse);
int __Device__SetDNS(struct _Device__SetDNS *Device__SetDNS,
                     struct _Device__SetDNSResponse *Device__SetDNSResponse);
int __Device__GetNTP(struct _Device__GetNTP *Device__GetNTP,
                     struct _Device__GetNTPResponse *Device__GetNTPResponse);
int __Device__SetNTP(struct _Device__SetNTP *Device__SetNTP,
                     struct _Device__SetNTPResponse *Device__SetNTPResponse);

// Dynamic DNS, zero configuration and wireless: refused.

struct _Device__GetDynamicDNS
{
};

struct _Device__GetDynamicDNSResponse
{
};

struct _Device__SetDynamicDNS
{
};

struct _Device__SetDynamicDNSResponse
{
};

struct _Device__GetZeroConfiguration
{
};

struct _Device__GetZeroConfigurationResponse
{
};

struct _Device__SetZeroConfiguration
{
};

struct _Device__SetZeroConfigurationResponse
{
};

struct _Device__GetDot11Capabilities
{
};

struct _Device__GetDot11CapabilitiesResponse
{
};

struct _Device__ScanAvailableDot11Networks
{
};

struct _Device__ScanAvailableDot11NetworksResponse
{
};

struct _Device__GetDot11Status
{
};

struct _Device__GetDot11StatusResponse
{
};

int __Device__GetDynamicDNS(struct _Device__GetDynamicDNS *Device__GetDynamicDNS,
                            struct _Device__GetDynamicDNSResponse *Device__GetDynamicDNSResponse);
int __Device__SetDynamicDNS(struct _Device__SetDynamicDNS *Device__SetDynamicDNS,
                            struct _Device__SetDynamicDNSResponse *Device__SetDynamicDNSResponse);
int __Device__GetZeroConfiguration(
    struct _Device__GetZeroConfiguration *Device__GetZeroConfiguration,
    struct _Device__GetZeroConfigurationResponse *Device__GetZeroConfigurationResponse);
int __Device__SetZeroConfiguration(
    struct _Device__SetZeroConfiguration *Device__SetZeroConfiguration,
    struct _Device__SetZeroConfigurationResponse *Device__SetZeroConfigurationResponse);
int __Device__GetDot11Capabilities(
    struct _Device__GetDot11Capabilities *Device__GetDot11Capabilities,
    struct _Device__GetDot11CapabilitiesResponse *Device__GetDot11CapabilitiesResponse);
int __Device__ScanAvailableDot11Networks(
    struct _Device__ScanAvailableDot11Networks *Device__ScanAvailableDot11Networks,
    struct _Device__ScanAvailableDot11NetworksResponse *Device__ScanAvailableDot11NetworksResponse);
int __Device__GetDot11Status(struct _Device__GetDot11Status *Device__GetDot11Status,
                             struct _Device__GetDot11StatusResponse *Device__GetDot11StatusResponse);

// Users, kept by the authentication service; the remote user is refused.

struct _Device__GetUsers
{
};

struct _Device__GetUsersResponse
{
  int __sizeUser 0;
  struct tt__User *User 0;
};

struct _Device__CreateUsers
{
  int __sizeUser 0;
  struct tt__User *User 0;
};

struct _Device__CreateUsersResponse
{
};

struct _Device__SetUser
{
  int __sizeUser 0;
  struct tt__User *User 0;
};

struct _Device__SetUserResponse
{
};

struct _Device__DeleteUsers
{
  int __sizeUsername 0;
  char **Username 0;
};

struct _Device__DeleteUsersResponse
{
};

struct _Device__GetRemoteUser
{
};

struct _Device__GetRemoteUserResponse
{
  struct tt__RemoteUser *RemoteUser 0;
};

struct _Device__SetRemoteUser
{
  struct tt__RemoteUser *RemoteUser 0;
};

struct _Device__SetRemoteUserResponse
{
};

int __Device__GetUsers(struct _Device__GetUsers *Device__GetUsers,
                       struct _Device__GetUsersResponse *Device__GetUsersResponse);
int __Device__CreateUsers(struct _Device__CreateUsers *Device__CreateUsers,
                          struct _Device__CreateUsersResponse *Device__CreateUsersResponse);
int __Device__SetUser(struct _Device__SetUser *Device__SetUser,
                      struct _Device__SetUserResponse *Device__SetUserResponse);
int __Device__DeleteUsers(struct _Device__DeleteUsers *Device__DeleteUsers,
                          struct _Device__DeleteUsersResponse *Device__DeleteUsersResponse);
int __Device__GetRemoteUser(struct _Device__GetRemoteUser *Device__GetRemoteUser,
                            struct _Device__GetRemoteUserResponse *Device__GetRemoteUserResponse);
int __Device__SetRemoteUser(struct _Device__SetRemoteUser *Device__SetRemoteUser,
                            struct _Device__SetRemoteUserResponse *Device__SetRemoteUserResponse);

// IEEE 802.1X configurations, kept by the certificate store.

struct _Device__CreateDot1XConfiguration
{
  struct tt__Dot1XConfiguration *Dot1XConfiguration 0;
};

struct _Device__CreateDot1XConfigurationResponse
{
};

struct _Device__SetDot1XConfiguration
{
  struct tt__Dot1XConfiguration *Dot1XConfiguration 0;
};

struct _Device__SetDot1XConfigurationResponse
{
};

struct _Device__GetDot1XConfiguration
{
  char *Dot1XConfigurationToken 0;
};

struct _Device__GetDot1XConfigurationResponse
{
  struct tt__Dot1XConfiguration *Dot1XConfiguration 0;
};

struct _Device__GetDot1XConfigurations
{
};

struct _Device__GetDot1XConfigurationsResponse
{
  int __sizeDot1XConfiguration 0;
  struct tt__Dot1XConfiguration *Dot1XConfiguration 0;
};

struct _Device__DeleteDot1XConfiguration
{
  int __sizeDot1XConfigurationToken 0;
  char **Dot1XConfigurationToken 0;
};

struct _Device__DeleteDot1XConfigurationResponse
{
};

int __Device__CreateDot1XConfiguration(
    struct _Device__CreateDot1XConfiguration *Device__CreateDot1XConfiguration,
    struct _Device__CreateDot1XConfigurationResponse *Device__CreateDot1XConfigurationResponse);
int __Device__SetDot1XConfiguration(
    struct _Device__SetDot1XConfiguration *Device__SetDot1XConfiguration,
    struct _Device__SetDot1XConfigurationResponse *Device__SetDot1XConfigurationResponse);
int __Device__GetDot1XConfiguration(
    struct _Device__GetDot1XConfiguration *Device__GetDot1XConfiguration,
    struct _Device__GetDot1XConfigurationResponse *Device__GetDot1XConfigurationResponse);
int __Device__GetDot1XConfigurations(
    struct _Device__GetDot1XConfigurations *Device__GetDot1XConfigurations,
    struct _Device__GetDot1XConfigurationsResponse *Device__GetDot1XConfigurationsResponse);
int __Device__DeleteDot1XConfiguration(
    struct _Device__DeleteDot1XConfiguration *Device__DeleteDot1XConfiguration,
    struct _Device__DeleteDot1XConfigurationResponse *Device__DeleteDot1XConfigurationResponse);
// Date, time and time zone.

struct _Device__GetSystemDateAndTime
{
};

struct _Device__GetSystemDateAndTimeResponse
{
  struct tt__SystemDateTime *SystemDateAndTime 1;
};

struct _Device__SetSystemDateAndTime
{
  enum tt__SetDateTimeType DateTimeType 1;
  bool DaylightSavings 1;
  struct tt__TimeZone *TimeZone 0;
  struct tt__DateTime *UTCDateTime 0;
};

struct _Device__SetSystemDateAndTimeResponse
{
};

int __Device__GetSystemDateAndTime(
    struct _Device__GetSystemDateAndTime *Device__GetSystemDateAndTime,
    struct _Device__GetSystemDateAndTimeResponse *Device__GetSystemDateAndTimeResponse);
int __Device__SetSystemDateAndTime(
    struct _Device__SetSystemDateAndTime *Device__SetSystemDateAndTime,
    struct _Device__SetSystemDateAndTimeResponse *Device__SetSystemDateAndTimeResponse);

// Network protocols and default gateways.

struct _Device__GetNetworkProtocols
{
};

struct _Device__GetNetworkProtocolsResponse
{
  int __sizeNetworkProtocols 0;
  struct tt__NetworkProtocol *NetworkProtocols 0;
};

struct _Device__SetNetworkProtocols
{
  int __sizeNetworkProtocols 0;
  struct tt__NetworkProtocol *NetworkProtocols 0;
};

struct _Device__SetNetworkProtocolsResponse
{
};

struct _Device__GetNetworkDefaultGateway
{
};

struct _Device__GetNetworkDefaultGatewayResponse
{
  struct tt__NetworkGateway *NetworkGateway 1;
};

struct _Device__SetNetworkDefaultGateway
{
  int __sizeIPv4Address 0;
  char **IPv4Address 0;
  int __sizeIPv6Address 0;
  char **IPv6Address 0;
};

struct _Device__SetNetworkDefaultGatewayResponse
{
};

int __Device__GetNetworkProtocols(
    struct _Device__GetNetworkProtocols *Device__GetNetworkProtocols,
    struct _Device__GetNetworkProtocolsResponse *Device__GetNetworkProtocolsResponse);
int __Device__SetNetworkProtocols(
    struct _Device__SetNetworkProtocols *Device__SetNetworkProtocols,
    struct _Device__SetNetworkProtocolsResponse *Device__SetNetworkProtocolsResponse);
int __Device__GetNetworkDefaultGateway(
    struct _Device__GetNetworkDefaultGateway *Device__GetNetworkDefaultGateway,
    struct _Device__GetNetworkDefaultGatewayResponse *Device__GetNetworkDefaultGatewayResponse);
int __Device__SetNetworkDefaultGateway(
    struct _Device__SetNetworkDefaultGateway *Device__SetNetworkDefaultGateway,
    struct _Device__SetNetworkDefaultGatewayResponse *Device__SetNetworkDefaultGatewayResponse);

// The IP address filter, kept by the network configuration daemon as four
// firewall lists.

struct _Device__GetIPAddressFilter
{
};

struct _Device__GetIPAddressFilterResponse
{
  struct tt__IPAddressFilter *IPAddressFilter 1;
};

struct _Device__SetIPAddressFilter
{
  struct tt__IPAddressFilter *IPAddressFilter 0;
};

struct _Device__SetIPAddressFilterResponse
{
};

struct _Device__AddIPAddressFilter
{
  struct tt__IPAddressFilter *IPAddressFilter 0;
};

struct _Device__AddIPAddressFilterResponse
{
};

struct _Device__RemoveIPAddressFilter
{
  struct tt__IPAddressFilter *IPAddressFilter 0;
};

struct _Device__RemoveIPAddressFilterResponse
{
};

int __Device__GetIPAddressFilter(
    struct _Device__GetIPAddressFilter *Device__GetIPAddressFilter,
    struct _Device__GetIPAddressFilterResponse *Device__GetIPAddressFilterResponse);
int __Device__SetIPAddressFilter(
    struct _Device__SetIPAddressFilter *Device__SetIPAddressFilter,
    struct _Device__SetIPAddressFilterResponse *Device__SetIPAddressFilterResponse);
int __Device__AddIPAddressFilter(
    struct _Device__AddIPAddressFilter *Device__AddIPAddressFilter,
    struct _Device__AddIPAddressFilterResponse *Device__AddIPAddressFilterResponse);
int __Device__RemoveIPAddressFilter(
    struct _Device__RemoveIPAddressFilter *Device__RemoveIPAddressFilter,
    struct _Device__RemoveIPAddressFilterResponse *Device__RemoveIPAddressFilterResponse);
