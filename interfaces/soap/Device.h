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

// Device management: services, capabilities, identity, reboot, factory
// default and the firmware upload; the refused operations; the relay
// operations, which the device I/O service answers.

struct Device__Service
{
  char *Namespace 1;
  char *XAddr 1;
  xsd__anyType *Capabilities 0;  // holds the service's own capabilities record
  struct tt__OnvifVersion *Version 1;
};

struct Device__NetworkCapabilities
{
  @bool *IPFilter 0;
  @bool *ZeroConfiguration 0;
  @bool *IPVersion6 0;
  @bool *DynDNS 0;
  @bool *Dot11Configuration 0;
  @int *Dot1XConfigurations 0;
  @bool *HostnameFromDHCP 0;
  @int *NTP 0;
  @bool *DHCPv6 0;
};

struct Device__SecurityCapabilities
{
  @bool *TLS1_x002e0 0;
  @bool *TLS1_x002e1 0;
  @bool *TLS1_x002e2 0;
  @bool *OnboardKeyGeneration 0;
  @bool *AccessPolicyConfig 0;
  @bool *DefaultAccessPolicy 0;
  @bool *Dot1X 0;
  @bool *RemoteUserHandling 0;
  @bool *X_x002e509Token 0;
  @bool *SAMLToken 0;
  @bool *KerberosToken 0;
  @bool *UsernameToken 0;
  @bool *HttpDigest 0;
  @bool *RELToken 0;
  @char *SupportedEAPMethods 0;
  @int *MaxUsers 0;
};

struct Device__SystemCapabilities
{
  @bool *DiscoveryResolve 0;
  @bool *DiscoveryBye 0;
  @bool *RemoteDiscovery 0;
  @bool *SystemBackup 0;
  @bool *SystemLogging 0;
  @bool *FirmwareUpgrade 0;
  @bool *HttpFirmwareUpgrade 0;
  @bool *HttpSystemBackup 0;
  @bool *HttpSystemLogging 0;
  @bool *HttpSupportInformation 0;
};

struct Device__DeviceServiceCapabilities
{
  struct Device__NetworkCapabilities *Network 1;
  struct Device__SecurityCapabilities *Security 1;
  struct Device__SystemCapabilities *System 1;
};

struct _Device__GetServices
{
  bool IncludeCapability 1;
};

struct _Device__GetServicesResponse
{
  int __sizeService 1;
  struct Device__Service *Service 1;
};

struct _Device__GetServiceCapabilities
{
};

struct _Device__GetServiceCapabilitiesResponse
{
  struct Device__DeviceServiceCapabilities *Capabilities 1;
};

struct _Device__GetDeviceInformation
{
};

struct _Device__GetDeviceInformationResponse
{
  char *Manufacturer 1;
  char *Model 1;
  char *FirmwareVersion 1;
  char *SerialNumber 1;
  char *HardwareId 1;
};

struct _Device__SystemReboot
{
};

struct _Device__SystemRebootResponse
{
  char *Message 1;
};

struct _Device__SetSystemFactoryDefault
{
  enum tt__FactoryDefaultType FactoryDefault 1;
};

struct _Device__SetSystemFactoryDefaultResponse
{
};

struct _Device__StartFirmwareUpgrade
{
};

struct _Device__StartFirmwareUpgradeResponse
{
  char *UploadUri 1;
  char *UploadDelay 1;       // xsd:duration
  char *ExpectedDownTime 1;  // xsd:duration
};

struct _Device__GetWsdlUrl
{
};

struct _Device__GetWsdlUrlResponse
{
  char *WsdlUrl 1;
};

struct _Device__UpgradeSystemFirmware
{
};

struct _Device__UpgradeSystemFirmwareResponse
{
};

struct _Device__SendAuxiliaryCommand
{
};

struct _Device__SendAuxiliaryCommandResponse
{
};

struct _Device__GetAccessPolicy
{
};

struct _Device__GetAccessPolicyResponse
{
};

struct _Device__SetAccessPolicy
{
};

struct _Device__SetAccessPolicyResponse
{
};

struct _Device__SetHostnameFromDHCP
{
};

struct _Device__SetHostnameFromDHCPResponse
{
};

struct _Device__GetRelayOutputs
{
};

struct _Device__GetRelayOutputsResponse
{
  int __sizeRelayOutputs 0;
  struct tt__RelayOutput *RelayOutputs 0;
};

struct _Device__SetRelayOutputState
{
  char *RelayOutputToken 0;
  enum tt__RelayLogicalState LogicalState 1;
};

struct _Device__SetRelayOutputStateResponse
{
};

struct _Device__SetRelayOutputSettings
{
  char *RelayOutputToken 0;
  struct tt__RelayOutputSettings *Properties 0;
};

struct _Device__SetRelayOutputSettingsResponse
{
};

int __Device__GetServices(struct _Device__GetServices *Device__GetServices,
                          struct _Device__GetServicesResponse *Device__GetServicesResponse);
int __Device__GetServiceCapabilities(
    struct _Device__GetServiceCapabilities *Device__GetServiceCapabilities,
    struct _Device__GetServiceCapabilitiesResponse *Device__GetServiceCapabilitiesResponse);
int __Device__GetDeviceInformation(
    struct _Device__GetDeviceInformation *Device__GetDeviceInformation,
    struct _Device__GetDeviceInformationResponse *Device__GetDeviceInformationResponse);
int __Device__SystemReboot(struct _Device__SystemReboot *Device__SystemReboot,
                           struct _Device__SystemRebootResponse *Device__SystemRebootResponse);
int __Device__SetSystemFactoryDefault(
    struct _Device__SetSystemFactoryDefault *Device__SetSystemFactoryDefault,
    struct _Device__SetSystemFactoryDefaultResponse *Device__SetSystemFactoryDefaultResponse);
int __Device__StartFirmwareUpgrade(
    struct _Device__StartFirmwareUpgrade *Device__StartFirmwareUpgrade,
    struct _Device__StartFirmwareUpgradeResponse *Device__StartFirmwareUpgradeResponse);
int __Device__GetWsdlUrl(struct _Device__GetWsdlUrl *Device__GetWsdlUrl,
                         struct _Device__GetWsdlUrlResponse *Device__GetWsdlUrlResponse);
int __Device__UpgradeSystemFirmware(
    struct _Device__UpgradeSystemFirmware *Device__UpgradeSystemFirmware,
    struct _Device__UpgradeSystemFirmwareResponse *Device__UpgradeSystemFirmwareResponse);
int __Device__SendAuxiliaryCommand(
    struct _Device__SendAuxiliaryCommand *Device__SendAuxiliaryCommand,
    struct _Device__SendAuxiliaryCommandResponse *Device__SendAuxiliaryCommandResponse);
int __Device__GetAccessPolicy(struct _Device__GetAccessPolicy *Device__GetAccessPolicy,
                              struct _Device__GetAccessPolicyResponse *Device__GetAccessPolicyResponse);
int __Device__SetAccessPolicy(struct _Device__SetAccessPolicy *Device__SetAccessPolicy,
                              struct _Device__SetAccessPolicyResponse *Device__SetAccessPolicyResponse);
int __Device__SetHostnameFromDHCP(
    struct _Device__SetHostnameFromDHCP *Device__SetHostnameFromDHCP,
    struct _Device__SetHostnameFromDHCPResponse *Device__SetHostnameFromDHCPResponse);
int __Device__GetRelayOutputs(struct _Device__GetRelayOutputs *Device__GetRelayOutputs,
                              struct _Device__GetRelayOutputsResponse *Device__GetRelayOutputsResponse);
int __Device__SetRelayOutputState(
    struct _Device__SetRelayOutputState *Device__SetRelayOutputState,
    struct _Device__SetRelayOutputStateResponse *Device__SetRelayOutputStateResponse);
int __Device__SetRelayOutputSettings(
    struct _Device__SetRelayOutputSettings *Device__SetRelayOutputSettings,
    struct _Device__SetRelayOutputSettingsResponse *Device__SetRelayOutputSettingsResponse);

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

// The diagnostic archive, the system URIs and the configuration backup. The
// archive and the backup travel as MTOM attachments (XOP includes of gSOAP's
// own xop.h, content types of its xmime5.h).

#import "xop.h"
#import "xmime5.h"

enum tt__SystemLogType
{
  tt__SystemLogType__System = 0,
  tt__SystemLogType__Access = 1
};

// Bytes that travel as an attachment: xop:Include's data, its count and MIME
// type; the identifier is made when the reply is written.
struct tt__AttachmentData
{
  _xop__Include xop__Include 1;
  @char *xmime5__contentType 0;
};

struct tt__SystemLog
{
  struct tt__AttachmentData *Binary 0;
  char *String 0;
};

struct tt__SupportInformation
{
  struct tt__AttachmentData *Binary 0;
  char *String 0;
};

struct tt__SystemLogUri
{
  enum tt__SystemLogType Type 1;
  char *Uri 1;
};

struct tt__SystemLogUriList
{
  int __sizeSystemLog 0;
  struct tt__SystemLogUri *SystemLog 0;
};

struct tt__BackupFile
{
  char *Name 1;
  struct tt__AttachmentData *Data 1;
};

struct _Device__GetSystemLog
{
  enum tt__SystemLogType LogType 1;
};

struct _Device__GetSystemLogResponse
{
  struct tt__SystemLog *SystemLog 1;
};

struct _Device__GetSystemSupportInformation
{
};

struct _Device__GetSystemSupportInformationResponse
{
  struct tt__SupportInformation *SupportInformation 1;
};

struct _Device__GetSystemUris
{
};

struct _Device__GetSystemUrisResponse
{
  struct tt__SystemLogUriList *SystemLogUris 0;
  char *SupportInfoUri 0;
  char *SystemBackupUri 0;
};

struct _Device__GetSystemBackup
{
};

struct _Device__GetSystemBackupResponse
{
  int __sizeBackupFiles 1;
  struct tt__BackupFile *BackupFiles 1;
};

struct _Device__RestoreSystem
{
  int __sizeBackupFiles 0;
  struct tt__BackupFile *BackupFiles 0;
};

struct _Device__RestoreSystemResponse
{
};

struct _Device__StartSystemRestore
{
};

struct _Device__StartSystemRestoreResponse
{
  char *UploadUri 1;
  char *ExpectedDownTime 1;  // xsd:duration
};

int __Device__GetSystemLog(struct _Device__GetSystemLog *Device__GetSystemLog,
                           struct _Device__GetSystemLogResponse *Device__GetSystemLogResponse);
int __Device__GetSystemSupportInformation(
    struct _Device__GetSystemSupportInformation *Device__GetSystemSupportInformation,
    struct _Device__GetSystemSupportInformationResponse *Device__GetSystemSupportInformationResponse);
int __Device__GetSystemUris(struct _Device__GetSystemUris *Device__GetSystemUris,
                            struct _Device__GetSystemUrisResponse *Device__GetSystemUrisResponse);
int __Device__GetSystemBackup(struct _Device__GetSystemBackup *Device__GetSystemBackup,
                              struct _Device__GetSystemBackupResponse *Device__GetSystemBackupResponse);
int __Device__RestoreSystem(struct _Device__RestoreSystem *Device__RestoreSystem,
                            struct _Device__RestoreSystemResponse *Device__RestoreSystemResponse);
int __Device__StartSystemRestore(
    struct _Device__StartSystemRestore *Device__StartSystemRestore,
    struct _Device__StartSystemRestoreResponse *Device__StartSystemRestoreResponse);

// The device's capabilities by category, with the service addresses.  The
// categories are read as text (tt:CapabilityCategory names or numbers) so
// that a value outside the enumeration fills nothing instead of failing the
// whole request.

struct _Device__GetCapabilities
{
  int __sizeCategory 0;
  char **Category 0;  // tt:CapabilityCategory
};

struct _Device__GetCapabilitiesResponse
{
  struct tt__Capabilities *Capabilities 1;
};

int __Device__GetCapabilities(struct _Device__GetCapabilities *Device__GetCapabilities,
                              struct _Device__GetCapabilitiesResponse *Device__GetCapabilitiesResponse);

// Certificates of the device: created, requested, loaded, listed, enabled for
// TLS and deleted in the certificate store, and the client certificate mode
// (the front web server's HTTPS switch).

struct _Device__CreateCertificate
{
  char *CertificateID 0;
  char *Subject 0;
  char *ValidNotBefore 0;  // xsd:dateTime
  char *ValidNotAfter 0;   // xsd:dateTime
};

struct _Device__CreateCertificateResponse
{
  struct tt__Certificate *NvtCertificate 1;
};

struct _Device__GetPkcs10Request
{
  char *CertificateID 0;
  char *Subject 0;
  struct tt__BinaryData *Attributes 0;  // not read
};

struct _Device__GetPkcs10RequestResponse
{
  struct tt__BinaryData *Pkcs10Request 1;
};

struct _Device__LoadCertificates
{
  int __sizeNVTCertificate 0;
  struct tt__Certificate *NVTCertificate 0;
};

struct _Device__LoadCertificatesResponse
{
};

struct _Device__LoadCACertificates
{
  int __sizeCACertificate 0;
  struct tt__Certificate *CACertificate 0;
};

struct _Device__LoadCACertificatesResponse
{
};

struct _Device__LoadCertificateWithPrivateKey
{
  int __sizeCertificateWithPrivateKey 0;
  struct tt__CertificateWithPrivateKey *CertificateWithPrivateKey 0;
};

struct _Device__LoadCertificateWithPrivateKeyResponse
{
};

struct _Device__DeleteCertificates
{
  int __sizeCertificateID 0;
  char **CertificateID 0;
};

struct _Device__DeleteCertificatesResponse
{
};

struct _Device__SetCertificatesStatus
{
  int __sizeCertificateStatus 0;
  struct tt__CertificateStatus *CertificateStatus 0;
};

struct _Device__SetCertificatesStatusResponse
{
};

struct _Device__SetClientCertificateMode
{
  bool Enabled 1;
};

struct _Device__SetClientCertificateModeResponse
{
};

struct _Device__GetCertificates
{
};

struct _Device__GetCertificatesResponse
{
  int __sizeNvtCertificate 0;
  struct tt__Certificate *NvtCertificate 0;
};

struct _Device__GetCACertificates
{
};

struct _Device__GetCACertificatesResponse
{
  int __sizeCACertificate 0;
  struct tt__Certificate *CACertificate 0;
};

struct _Device__GetCertificatesStatus
{
};

struct _Device__GetCertificatesStatusResponse
{
  int __sizeCertificateStatus 0;
  struct tt__CertificateStatus *CertificateStatus 0;
};

struct _Device__GetCertificateInformation
{
  char *CertificateID 0;
};

struct _Device__GetCertificateInformationResponse
{
  struct tt__CertificateInformation *CertificateInformation 1;
};

struct _Device__GetClientCertificateMode
{
};

struct _Device__GetClientCertificateModeResponse
{
  bool Enabled 1;
};

int __Device__CreateCertificate(
    struct _Device__CreateCertificate *Device__CreateCertificate,
    struct _Device__CreateCertificateResponse *Device__CreateCertificateResponse);
int __Device__GetPkcs10Request(
    struct _Device__GetPkcs10Request *Device__GetPkcs10Request,
    struct _Device__GetPkcs10RequestResponse *Device__GetPkcs10RequestResponse);
int __Device__LoadCertificates(
    struct _Device__LoadCertificates *Device__LoadCertificates,
    struct _Device__LoadCertificatesResponse *Device__LoadCertificatesResponse);
int __Device__LoadCACertificates(
    struct _Device__LoadCACertificates *Device__LoadCACertificates,
    struct _Device__LoadCACertificatesResponse *Device__LoadCACertificatesResponse);
int __Device__LoadCertificateWithPrivateKey(
    struct _Device__LoadCertificateWithPrivateKey *Device__LoadCertificateWithPrivateKey,
    struct _Device__LoadCertificateWithPrivateKeyResponse *Device__LoadCertificateWithPrivateKeyResponse);
int __Device__DeleteCertificates(
    struct _Device__DeleteCertificates *Device__DeleteCertificates,
    struct _Device__DeleteCertificatesResponse *Device__DeleteCertificatesResponse);
int __Device__SetCertificatesStatus(
    struct _Device__SetCertificatesStatus *Device__SetCertificatesStatus,
    struct _Device__SetCertificatesStatusResponse *Device__SetCertificatesStatusResponse);
int __Device__SetClientCertificateMode(
    struct _Device__SetClientCertificateMode *Device__SetClientCertificateMode,
    struct _Device__SetClientCertificateModeResponse *Device__SetClientCertificateModeResponse);
int __Device__GetCertificates(
    struct _Device__GetCertificates *Device__GetCertificates,
    struct _Device__GetCertificatesResponse *Device__GetCertificatesResponse);
int __Device__GetCACertificates(
    struct _Device__GetCACertificates *Device__GetCACertificates,
    struct _Device__GetCACertificatesResponse *Device__GetCACertificatesResponse);
int __Device__GetCertificatesStatus(
    struct _Device__GetCertificatesStatus *Device__GetCertificatesStatus,
    struct _Device__GetCertificatesStatusResponse *Device__GetCertificatesStatusResponse);
int __Device__GetCertificateInformation(
    struct _Device__GetCertificateInformation *Device__GetCertificateInformation,
    struct _Device__GetCertificateInformationResponse *Device__GetCertificateInformationResponse);
int __Device__GetClientCertificateMode(
    struct _Device__GetClientCertificateMode *Device__GetClientCertificateMode,
    struct _Device__GetClientCertificateModeResponse *Device__GetClientCertificateModeResponse);
