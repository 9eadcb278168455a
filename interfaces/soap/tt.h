// Types of the ONVIF common schema (prefix "tt"), shared by every ONVIF
// service. Each service adds the types it needs.

//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified

struct tt__Date
{
  int Year 1;
  int Month 1;  // 1 to 12
  int Day 1;    // 1 to 31
};

struct tt__Time
{
  int Hour 1;    // 0 to 23
  int Minute 1;  // 0 to 59
  int Second 1;  // 0 to 61
};

struct tt__DateTime
{
  struct tt__Time *Time 1;
  struct tt__Date *Date 1;
};

// Event messages and their descriptions.

enum tt__PropertyOperation
{
  tt__PropertyOperation__Initialized,
  tt__PropertyOperation__Deleted,
  tt__PropertyOperation__Changed
};

struct tt__ItemList_SimpleItem
{
  @char *Name 1;
  @char *Value 1;
};

struct tt__ItemList_ElementItem
{
  @char *Name 1;
  xsd__anyType *__any;  // the item's one element, not owned by the list
};

struct tt__ItemList
{
  int __sizeSimpleItem;
  struct tt__ItemList_SimpleItem *SimpleItem 0;
  int __sizeElementItem;
  struct tt__ItemList_ElementItem *ElementItem 0;
};

struct tt__Message
{
  struct tt__ItemList *Source 0;
  struct tt__ItemList *Key 0;
  struct tt__ItemList *Data 0;
  @char *UtcTime 1;  // xsd:dateTime
  @enum tt__PropertyOperation *PropertyOperation 0;
};

struct tt__ItemListDescription_SimpleItemDescription
{
  @char *Name 1;
  @char *Type 1;  // a prefixed type name
};

struct tt__ItemListDescription_ElementItemDescription
{
  @char *Name 1;
  @char *Type 1;  // a prefixed element name
};

struct tt__ItemListDescription
{
  int __sizeSimpleItemDescription;
  struct tt__ItemListDescription_SimpleItemDescription *SimpleItemDescription 0;
  int __sizeElementItemDescription;
  struct tt__ItemListDescription_ElementItemDescription *ElementItemDescription 0;
};

struct tt__MessageDescription
{
  struct tt__ItemListDescription *Source 0;
  struct tt__ItemListDescription *Key 0;
  struct tt__ItemListDescription *Data 0;
  @bool *IsProperty 0;
};

// Relay outputs and digital inputs of the device I/O service.

enum tt__RelayMode
{
  tt__RelayMode__Monostable,
  tt__RelayMode__Bistable
};

enum tt__RelayIdleState
{
  tt__RelayIdleState__closed,
  tt__RelayIdleState__open
};

enum tt__RelayLogicalState
{
  tt__RelayLogicalState__active,
  tt__RelayLogicalState__inactive
};

struct tt__RelayOutputSettings
{
  enum tt__RelayMode Mode 1;
  char *DelayTime 1;  // xsd:duration
  enum tt__RelayIdleState IdleState 1;
};

struct tt__RelayOutput
{
  @char *token 1;
  struct tt__RelayOutputSettings *Properties 1;
};

struct tt__DigitalInput
{
  @char *token 1;
};

// The network interface, host name, DNS and NTP operations of the device
// service (Get/SetNetworkInterfaces, Get/SetHostname, Get/SetDNS, Get/SetNTP).

enum tt__Duplex
{
  tt__Duplex__Full,
  tt__Duplex__Half
};

enum tt__IPv6DHCPConfiguration
{
  tt__IPv6DHCPConfiguration__Auto,
  tt__IPv6DHCPConfiguration__Stateful,
  tt__IPv6DHCPConfiguration__Stateless,
  tt__IPv6DHCPConfiguration__Off
};

enum tt__IPType
{
  tt__IPType__IPv4,
  tt__IPType__IPv6
};

enum tt__NetworkHostType
{
  tt__NetworkHostType__IPv4,
  tt__NetworkHostType__IPv6,
  tt__NetworkHostType__DNS
};

typedef int tt__IANA_IfTypes;  // IANA interface type number, 6 for Ethernet

struct tt__PrefixedIPv4Address
{
  char *Address 1;
  int PrefixLength 1;
};

struct tt__PrefixedIPv6Address
{
  char *Address 1;
  int PrefixLength 1;
};

struct tt__NetworkInterfaceInfo
{
  char *Name 0;
  char *HwAddress 1;
  int *MTU 0;
};

struct tt__NetworkInterfaceConnectionSetting
{
  bool AutoNegotiation 1;
  int Speed 1;  // Mbit/s
  enum tt__Duplex Duplex 1;
};

struct tt__NetworkInterfaceLink
{
  struct tt__NetworkInterfaceConnectionSetting *AdminSettings 1;
  struct tt__NetworkInterfaceConnectionSetting *OperSettings 1;
  tt__IANA_IfTypes InterfaceType 1;
};

struct tt__IPv4Configuration
{
  int __sizeManual 0;
  struct tt__PrefixedIPv4Address *Manual 0;
  struct tt__PrefixedIPv4Address *LinkLocal 0;
  struct tt__PrefixedIPv4Address *FromDHCP 0;
  bool DHCP 1;
};

struct tt__IPv4NetworkInterface
{
  bool Enabled 1;
  struct tt__IPv4Configuration *Config 1;
};

struct tt__IPv6Configuration
{
  bool *AcceptRouterAdvert 0;
  enum tt__IPv6DHCPConfiguration DHCP 1;
  int __sizeManual 0;
  struct tt__PrefixedIPv6Address *Manual 0;
  int __sizeLinkLocal 0;
  struct tt__PrefixedIPv6Address *LinkLocal 0;
  int __sizeFromDHCP 0;
  struct tt__PrefixedIPv6Address *FromDHCP 0;
  int __sizeFromRA 0;
  struct tt__PrefixedIPv6Address *FromRA 0;
};

struct tt__IPv6NetworkInterface
{
  bool Enabled 1;
  struct tt__IPv6Configuration *Config 0;
};

struct tt__NetworkInterface
{
  @char *token 1;
  bool Enabled 1;
  struct tt__NetworkInterfaceInfo *Info 0;
  struct tt__NetworkInterfaceLink *Link 0;
  struct tt__IPv4NetworkInterface *IPv4 0;
  struct tt__IPv6NetworkInterface *IPv6 0;
};

struct tt__IPv4NetworkInterfaceSetConfiguration
{
  bool *Enabled 0;
  int __sizeManual 0;
  struct tt__PrefixedIPv4Address *Manual 0;
  bool *DHCP 0;
};

struct tt__IPv6NetworkInterfaceSetConfiguration
{
  bool *Enabled 0;
  bool *AcceptRouterAdvert 0;
  int __sizeManual 0;
  struct tt__PrefixedIPv6Address *Manual 0;
  enum tt__IPv6DHCPConfiguration *DHCP 0;
};

struct tt__NetworkInterfaceSetConfiguration
{
  bool *Enabled 0;
  struct tt__NetworkInterfaceConnectionSetting *Link 0;
  int *MTU 0;
  struct tt__IPv4NetworkInterfaceSetConfiguration *IPv4 0;
  struct tt__IPv6NetworkInterfaceSetConfiguration *IPv6 0;
};

struct tt__HostnameInformation
{
  bool FromDHCP 1;
  char *Name 0;
};

struct tt__IPAddress
{
  enum tt__IPType Type 1;
  char *IPv4Address 0;
  char *IPv6Address 0;
};

struct tt__NetworkHost
{
  enum tt__NetworkHostType Type 1;
  char *IPv4Address 0;
  char *IPv6Address 0;
  char *DNSname 0;
};

struct tt__DNSInformation
{
  bool FromDHCP 1;
  int __sizeSearchDomain 0;
  char **SearchDomain 0;
  int __sizeDNSFromDHCP 0;
  struct tt__IPAddress *DNSFromDHCP 0;
  int __sizeDNSManual 0;
  struct tt__IPAddress *DNSManual 0;
};

struct tt__NTPInformation
{
  bool FromDHCP 1;
  int __sizeNTPFromDHCP 0;
  struct tt__NetworkHost *NTPFromDHCP 0;
  int __sizeNTPManual 0;
  struct tt__NetworkHost *NTPManual 0;
};

// Video sources, their configurations and options, and the resolution and
// rate control of video encoders (the media service).

struct tt__IntRange
{
  int Min 1;
  int Max 1;
};

struct tt__IntRectangle
{
  @int x 1;
  @int y 1;
  @int width 1;
  @int height 1;
};

struct tt__IntRectangleRange
{
  struct tt__IntRange *XRange 1;
  struct tt__IntRange *YRange 1;
  struct tt__IntRange *WidthRange 1;
  struct tt__IntRange *HeightRange 1;
};

struct tt__VideoResolution
{
  int Width 1;
  int Height 1;
};

struct tt__VideoRateControl
{
  int FrameRateLimit 1;    // frames per second
  int EncodingInterval 1;  // every n-th frame
  int BitrateLimit 1;      // kbit/s
};

struct tt__VideoSource
{
  @char *token 1;
  float Framerate 1;
  struct tt__VideoResolution *Resolution 1;
};

struct tt__VideoSourceConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  char *SourceToken 1;
  struct tt__IntRectangle *Bounds 1;
};

struct tt__VideoSourceConfigurationOptions
{
  struct tt__IntRectangleRange *BoundsRange 1;
  int __sizeVideoSourceTokensAvailable 1;
  char **VideoSourceTokensAvailable 1;
  @int *MaximumNumberOfProfiles 0;
};

// Discovery mode and scopes of the device service (Get/SetDiscoveryMode,
// Get/Set/Add/RemoveScopes).

enum tt__DiscoveryMode
{
  tt__DiscoveryMode__Discoverable,
  tt__DiscoveryMode__NonDiscoverable
};

enum tt__ScopeDefinition
{
  tt__ScopeDefinition__Fixed,
  tt__ScopeDefinition__Configurable
};

struct tt__Scope
{
  enum tt__ScopeDefinition ScopeDef 1;
  char *ScopeItem 1;
};

// Versions and factory default types of the device management operations.

struct tt__OnvifVersion
{
  int Major 1;
  int Minor 1;
};

enum tt__FactoryDefaultType
{
  tt__FactoryDefaultType__Hard,
  tt__FactoryDefaultType__Soft
};
