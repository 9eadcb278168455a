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

// Discovery mode and scopes; the remote discovery operations and the
// endpoint reference only refuse.

struct _Device__GetDiscoveryMode
{
};

struct _Device__GetDiscoveryModeResponse
{
  enum tt__DiscoveryMode DiscoveryMode 1;
};

struct _Device__SetDiscoveryMode
{
  enum tt__DiscoveryMode DiscoveryMode 1;
};

struct _Device__SetDiscoveryModeResponse
{
};

struct _Device__GetScopes
{
};

struct _Device__GetScopesResponse
{
  int __sizeScopes 1;
  struct tt__Scope *Scopes 1;
};

struct _Device__SetScopes
{
  int __sizeScopes 0;
  char **Scopes 0;
};

struct _Device__SetScopesResponse
{
};

struct _Device__AddScopes
{
  int __sizeScopeItem 0;
  char **ScopeItem 0;
};

struct _Device__AddScopesResponse
{
};

struct _Device__RemoveScopes
{
  int __sizeScopeItem 0;
  char **ScopeItem 0;
};

struct _Device__RemoveScopesResponse
{
  int __sizeScopeItem 0;
  char **ScopeItem 0;
};

struct _Device__GetRemoteDiscoveryMode
{
};

struct _Device__GetRemoteDiscoveryModeResponse
{
};

struct _Device__SetRemoteDiscoveryMode
{
};

struct _Device__SetRemoteDiscoveryModeResponse
{
};

struct _Device__GetDPAddresses
{
};

struct _Device__GetDPAddressesResponse
{
};

struct _Device__SetDPAddresses
{
};

struct _Device__SetDPAddressesResponse
{
};

struct _Device__GetEndpointReference
{
};

struct _Device__GetEndpointReferenceResponse
{
};

int __Device__GetDiscoveryMode(struct _Device__GetDiscoveryMode *Device__GetDiscoveryMode,
                               struct _Device__GetDiscoveryModeResponse *Device__GetDiscoveryModeResponse);
int __Device__SetDiscoveryMode(struct _Device__SetDiscoveryMode *Device__SetDiscoveryMode,
                               struct _Device__SetDiscoveryModeResponse *Device__SetDiscoveryModeResponse);
int __Device__GetScopes(struct _Device__GetScopes *Device__GetScopes,
                        struct _Device__GetScopesResponse *Device__GetScopesResponse);
int __Device__SetScopes(struct _Device__SetScopes *Device__SetScopes,
                        struct _Device__SetScopesResponse *Device__SetScopesResponse);
int __Device__AddScopes(struct _Device__AddScopes *Device__AddScopes,
                        struct _Device__AddScopesResponse *Device__AddScopesResponse);
int __Device__RemoveScopes(struct _Device__RemoveScopes *Device__RemoveScopes,
                           struct _Device__RemoveScopesResponse *Device__RemoveScopesResponse);
int __Device__GetRemoteDiscoveryMode(
    struct _Device__GetRemoteDiscoveryMode *Device__GetRemoteDiscoveryMode,
    struct _Device__GetRemoteDiscoveryModeResponse *Device__GetRemoteDiscoveryModeResponse);
int __Device__SetRemoteDiscoveryMode(
    struct _Device__SetRemoteDiscoveryMode *Device__SetRemoteDiscoveryMode,
    struct _Device__SetRemoteDiscoveryModeResponse *Device__SetRemoteDiscoveryModeResponse);
int __Device__GetDPAddresses(struct _Device__GetDPAddresses *Device__GetDPAddresses,
                             struct _Device__GetDPAddressesResponse *Device__GetDPAddressesResponse);
int __Device__SetDPAddresses(struct _Device__SetDPAddresses *Device__SetDPAddresses,
                             struct _Device__SetDPAddressesResponse *Device__SetDPAddressesResponse);
int __Device__GetEndpointReference(
    struct _Device__GetEndpointReference *Device__GetEndpointReference,
    struct _Device__GetEndpointReferenceResponse *Device__GetEndpointReferenceResponse);
