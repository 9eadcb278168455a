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
  struct tt__ImagingSettings *Imaging 0;  // the imaging service's settings of the source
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

// PTZ vectors, coordinate space descriptions, the PTZ node and the spaces of
// the PTZ configuration options (the PTZ service).

struct tt__Vector2D
{
  @float *x 0;      // required by the schema; requests without one are read
  @float *y 0;      // and the coordinate is left alone
  @char *space 0;   // xsd:anyURI
};

struct tt__Vector1D
{
  @float x 1;
  @char *space 0;   // xsd:anyURI
};

// Users and the remote user of the device service (GetUsers, CreateUsers,
// SetUser, DeleteUsers, Get/SetRemoteUser).

enum tt__UserLevel
{
  tt__UserLevel__Administrator,
  tt__UserLevel__Operator,
  tt__UserLevel__User,
  tt__UserLevel__Anonymous,
  tt__UserLevel__Extended
};

struct tt__User
{
  char *Username 0;  // required by the schema; its absence is the operation's fault
  char *Password 0;
  enum tt__UserLevel *UserLevel 0;  // required; absent it would read as Administrator
};

struct tt__RemoteUser
{
  char *Username 1;
  char *Password 0;
  bool UseDerivedPassword 1;
};

// The IEEE 802.1X configurations of the device service. An EAP method's
// Extension holds vendor elements (the inner authentication among them).

struct tt__TLSConfiguration
{
  char *CertificateID 1;
};

struct tt__EapMethodExtension
{
  int __size;
  xsd__anyType *__any;
};

struct tt__EAPMethodConfiguration
{
  struct tt__TLSConfiguration *TLSConfiguration 0;
  char *Password 0;
  struct tt__EapMethodExtension *Extension 0;
};

struct tt__Dot1XConfiguration
{
  char *Dot1XConfigurationToken 0;  // required by the schema; checked by the operations
  char *Identity 0;
  char *AnonymousID 0;
  int EAPMethod 1;
  int __sizeCACertificateID 0;
  char **CACertificateID 0;
  struct tt__EAPMethodConfiguration *EAPMethodConfiguration 0;
};

// The device's date, time and time zone (Get/SetSystemDateAndTime).

enum tt__SetDateTimeType
{
  tt__SetDateTimeType__Manual,
  tt__SetDateTimeType__NTP
};

struct tt__TimeZone
{
  char *TZ 0;  // required by the schema; a client's TimeZone without it changes nothing
};

struct tt__SystemDateTimeExtension
{
  char *Region 0;  // ":" and the zone's region name
};

struct tt__SystemDateTime
{
  enum tt__SetDateTimeType DateTimeType 1;
  bool DaylightSavings 1;
  struct tt__TimeZone *TimeZone 0;
  struct tt__DateTime *UTCDateTime 0;
  struct tt__DateTime *LocalDateTime 0;
  struct tt__SystemDateTimeExtension *Extension 0;
};

// Imaging settings, their options, focus moves and status (the imaging
// service; the first-version settings also describe a media video source).

struct tt__FloatRange
{
  float Min 1;
  float Max 1;
};

struct tt__Rectangle
{
  @float *bottom 0;
  @float *top 0;
  @float *right 0;
  @float *left 0;
};

enum tt__BacklightCompensationMode
{
  tt__BacklightCompensationMode__OFF,
  tt__BacklightCompensationMode__ON
};

enum tt__ExposureMode
{
  tt__ExposureMode__AUTO,
  tt__ExposureMode__MANUAL
};

enum tt__ExposurePriority
{
  tt__ExposurePriority__LowNoise,
  tt__ExposurePriority__FrameRate
};

enum tt__IrCutFilterMode
{
  tt__IrCutFilterMode__ON,
  tt__IrCutFilterMode__OFF,
  tt__IrCutFilterMode__AUTO
};

enum tt__AutoFocusMode
{
  tt__AutoFocusMode__AUTO,
  tt__AutoFocusMode__MANUAL
};

enum tt__WideDynamicMode
{
  tt__WideDynamicMode__OFF,
  tt__WideDynamicMode__ON
};

enum tt__WhiteBalanceMode
{
  tt__WhiteBalanceMode__AUTO,
  tt__WhiteBalanceMode__MANUAL
};

struct tt__Space1DDescription
{
  char *URI 1;  // xsd:anyURI
  struct tt__FloatRange *XRange 1;
};

struct tt__Space2DDescription
{
  char *URI 1;  // xsd:anyURI
  struct tt__FloatRange *XRange 1;
  struct tt__FloatRange *YRange 1;
};

struct tt__PTZSpaces
{
  int __sizeAbsolutePanTiltPositionSpace 0;
  struct tt__Space2DDescription *AbsolutePanTiltPositionSpace 0;
  int __sizeAbsoluteZoomPositionSpace 0;
  struct tt__Space1DDescription *AbsoluteZoomPositionSpace 0;
  int __sizeRelativePanTiltTranslationSpace 0;
  struct tt__Space2DDescription *RelativePanTiltTranslationSpace 0;
  int __sizeRelativeZoomTranslationSpace 0;
  struct tt__Space1DDescription *RelativeZoomTranslationSpace 0;
  int __sizeContinuousPanTiltVelocitySpace 0;
  struct tt__Space2DDescription *ContinuousPanTiltVelocitySpace 0;
  int __sizeContinuousZoomVelocitySpace 0;
  struct tt__Space1DDescription *ContinuousZoomVelocitySpace 0;
  int __sizePanTiltSpeedSpace 0;
  struct tt__Space1DDescription *PanTiltSpeedSpace 0;
  int __sizeZoomSpeedSpace 0;
  struct tt__Space1DDescription *ZoomSpeedSpace 0;
};

struct tt__PTZNode
{
  @char *token 1;
  @bool *FixedHomePosition 0;
  char *Name 0;
  struct tt__PTZSpaces *SupportedPTZSpaces 1;
  int MaximumNumberOfPresets 1;
  bool HomeSupported 1;
};

struct tt__DurationRange
{
  char *Min 1;  // xsd:duration
  char *Max 1;  // xsd:duration
};

struct tt__PTZConfigurationOptions
{
  struct tt__PTZSpaces *Spaces 1;
  struct tt__DurationRange *PTZTimeout 0;  // required by the schema; only with continuous spaces
};

// The PTZ configuration, vectors, speeds, status and presets (the PTZ
// service and the media profiles).

struct tt__PTZVector
{
  struct tt__Vector2D *PanTilt 0;
  struct tt__Vector1D *Zoom 0;
};

struct tt__PTZSpeed
{
  struct tt__Vector2D *PanTilt 0;
  struct tt__Vector1D *Zoom 0;
};

struct tt__PanTiltLimits
{
  struct tt__Space2DDescription *Range 1;
};

struct tt__ZoomLimits
{
  struct tt__Space1DDescription *Range 1;
};

struct tt__PTZConfiguration
{
  char *Name 1;
  int UseCount 1;
  @char *token 1;
  char *NodeToken 1;
  char *DefaultAbsolutePantTiltPositionSpace 0;  // the schema's spelling
  char *DefaultAbsoluteZoomPositionSpace 0;
  char *DefaultRelativePanTiltTranslationSpace 0;
  char *DefaultRelativeZoomTranslationSpace 0;
  char *DefaultContinuousPanTiltVelocitySpace 0;
  char *DefaultContinuousZoomVelocitySpace 0;
  struct tt__PTZSpeed *DefaultPTZSpeed 0;
  char *DefaultPTZTimeout 0;  // xsd:duration
  struct tt__PanTiltLimits *PanTiltLimits 0;
  struct tt__ZoomLimits *ZoomLimits 0;
};

enum tt__MoveStatus
{
  tt__MoveStatus__IDLE,
  tt__MoveStatus__MOVING,
  tt__MoveStatus__UNKNOWN
};

struct tt__BacklightCompensation20
{
  enum tt__BacklightCompensationMode Mode 1;
  float *Level 0;
};

struct tt__Exposure20
{
  enum tt__ExposureMode Mode 1;
  enum tt__ExposurePriority *Priority 0;
  struct tt__Rectangle *Window 0;
  float *MinExposureTime 0;  // microseconds
  float *MaxExposureTime 0;
  float *MinGain 0;          // dB
  float *MaxGain 0;
  float *MinIris 0;
  float *MaxIris 0;
  float *ExposureTime 0;
  float *Gain 0;
  float *Iris 0;
};

struct tt__FocusConfiguration20
{
  enum tt__AutoFocusMode AutoFocusMode 1;
  float *DefaultSpeed 0;
  float *NearLimit 0;
  float *FarLimit 0;
};

struct tt__WideDynamicRange20
{
  enum tt__WideDynamicMode Mode 1;
  float *Level 0;
};

struct tt__WhiteBalance20
{
  enum tt__WhiteBalanceMode Mode 1;
  float *CrGain 0;
  float *CbGain 0;
};

struct tt__ImagingSettings20
{
  struct tt__BacklightCompensation20 *BacklightCompensation 0;
  float *Brightness 0;
  float *ColorSaturation 0;
  float *Contrast 0;
  struct tt__Exposure20 *Exposure 0;
  struct tt__FocusConfiguration20 *Focus 0;
  enum tt__IrCutFilterMode *IrCutFilter 0;
  float *Sharpness 0;
  struct tt__WideDynamicRange20 *WideDynamicRange 0;
  struct tt__WhiteBalance20 *WhiteBalance 0;
};

struct tt__BacklightCompensation
{
  enum tt__BacklightCompensationMode Mode 1;
  float Level 1;
};

struct tt__Exposure
{
  enum tt__ExposureMode Mode 1;
  enum tt__ExposurePriority Priority 1;
  struct tt__Rectangle *Window 1;
  float MinExposureTime 1;
  float MaxExposureTime 1;
  float MinGain 1;
  float MaxGain 1;
  float MinIris 1;
  float MaxIris 1;
  float ExposureTime 1;
  float Gain 1;
  float Iris 1;
};

struct tt__FocusConfiguration
{
  enum tt__AutoFocusMode AutoFocusMode 1;
  float DefaultSpeed 1;
  float NearLimit 1;
  float FarLimit 1;
};

struct tt__WideDynamicRange
{
  enum tt__WideDynamicMode Mode 1;
  float Level 1;
};

struct tt__WhiteBalance
{
  enum tt__WhiteBalanceMode Mode 1;
  float CrGain 1;
  float CbGain 1;
};

struct tt__ImagingSettings
{
  struct tt__BacklightCompensation *BacklightCompensation 0;
  float *Brightness 0;
  float *ColorSaturation 0;
  float *Contrast 0;
  struct tt__Exposure *Exposure 0;
  struct tt__FocusConfiguration *Focus 0;
  enum tt__IrCutFilterMode *IrCutFilter 0;
  float *Sharpness 0;
  struct tt__WideDynamicRange *WideDynamicRange 0;
  struct tt__WhiteBalance *WhiteBalance 0;
};

struct tt__BacklightCompensationOptions20
{
  int __sizeMode 1;
  enum tt__BacklightCompensationMode *Mode 1;
  struct tt__FloatRange *Level 0;
};

struct tt__ExposureOptions20
{
  int __sizeMode 1;
  enum tt__ExposureMode *Mode 1;
  int __sizePriority 0;
  enum tt__ExposurePriority *Priority 0;
  struct tt__FloatRange *MinExposureTime 0;
  struct tt__FloatRange *MaxExposureTime 0;
  struct tt__FloatRange *MinGain 0;
  struct tt__FloatRange *MaxGain 0;
  struct tt__FloatRange *MinIris 0;
  struct tt__FloatRange *MaxIris 0;
  struct tt__FloatRange *ExposureTime 0;
  struct tt__FloatRange *Gain 0;
  struct tt__FloatRange *Iris 0;
};

struct tt__FocusOptions20
{
  int __sizeAutoFocusModes 0;
  enum tt__AutoFocusMode *AutoFocusModes 0;
  struct tt__FloatRange *DefaultSpeed 0;
  struct tt__FloatRange *NearLimit 0;
  struct tt__FloatRange *FarLimit 0;
};

struct tt__WideDynamicRangeOptions20
{
  int __sizeMode 1;
  enum tt__WideDynamicMode *Mode 1;
  struct tt__FloatRange *Level 0;
};

struct tt__WhiteBalanceOptions20
{
  int __sizeMode 1;
  enum tt__WhiteBalanceMode *Mode 1;
  struct tt__FloatRange *YrGain 0;
  struct tt__FloatRange *YbGain 0;
};

struct tt__ImagingOptions20
{
  struct tt__BacklightCompensationOptions20 *BacklightCompensation 0;
  struct tt__FloatRange *Brightness 0;
  struct tt__FloatRange *ColorSaturation 0;
  struct tt__FloatRange *Contrast 0;
  struct tt__ExposureOptions20 *Exposure 0;
  struct tt__FocusOptions20 *Focus 0;
  int __sizeIrCutFilterModes 0;
  enum tt__IrCutFilterMode *IrCutFilterModes 0;
  struct tt__FloatRange *Sharpness 0;
  struct tt__WideDynamicRangeOptions20 *WideDynamicRange 0;
  struct tt__WhiteBalanceOptions20 *WhiteBalance 0;
};

struct tt__AbsoluteFocus
{
  float Position 1;
  float *Speed 0;
};

struct tt__RelativeFocus
{
  float Distance 1;
  float *Speed 0;
};

struct tt__ContinuousFocus
{
  float Speed 1;
};

struct tt__FocusMove
{
  struct tt__AbsoluteFocus *Absolute 0;
  struct tt__RelativeFocus *Relative 0;
  struct tt__ContinuousFocus *Continuous 0;
};

struct tt__AbsoluteFocusOptions
{
  struct tt__FloatRange *Position 1;
  struct tt__FloatRange *Speed 0;
};

struct tt__RelativeFocusOptions20
{
  struct tt__FloatRange *Distance 1;
  struct tt__FloatRange *Speed 0;
};

struct tt__ContinuousFocusOptions
{
  struct tt__FloatRange *Speed 1;
};

struct tt__MoveOptions20
{
  struct tt__AbsoluteFocusOptions *Absolute 0;
  struct tt__RelativeFocusOptions20 *Relative 0;
  struct tt__ContinuousFocusOptions *Continuous 0;
};

struct tt__FocusStatus20
{
  float Position 1;
  enum tt__MoveStatus MoveStatus 1;
  char *Error 0;
};

struct tt__ImagingStatus20
{
  struct tt__FocusStatus20 *FocusStatus20 0;
};

// The recording, its tracks and its recording job (the recording service and
// the recording events).

enum tt__TrackType
{
  tt__TrackType__Video,
  tt__TrackType__Audio,
  tt__TrackType__Metadata,
  tt__TrackType__Extended
};

struct tt__RecordingSourceInformation
{
  char *SourceId 0;
  char *Name 0;
  char *Location 0;
  char *Description 0;
  char *Address 0;
};

struct tt__RecordingConfiguration
{
  struct tt__RecordingSourceInformation *Source 0;
  char *Content 0;
  char *MaximumRetentionTime 0;  // xs:duration
};

struct tt__TrackConfiguration
{
  enum tt__TrackType TrackType 1;
  char *Description 0;
};

struct tt__GetTracksResponseItem
{
  char *TrackToken 1;
  struct tt__TrackConfiguration *Configuration 1;
};

struct tt__GetTracksResponseList
{
  int __sizeTrack 0;
  struct tt__GetTracksResponseItem *Track 0;
};

struct tt__GetRecordingsResponseItem
{
  char *RecordingToken 1;
  struct tt__RecordingConfiguration *Configuration 1;
  struct tt__GetTracksResponseList *Tracks 1;
};

struct tt__SourceReference
{
  char *Token 0;
  @char *Type 0;  // a URI; the job's source is a media profile
};

struct tt__RecordingJobTrack
{
  char *SourceTag 0;
  char *Destination 0;
};

struct tt__RecordingJobSource
{
  struct tt__SourceReference *SourceToken 0;
  bool *AutoCreateReceiver 0;
  int __sizeTracks 0;
  struct tt__RecordingJobTrack *Tracks 0;
};

struct tt__RecordingJobConfiguration
{
  char *RecordingToken 0;
  char *Mode 0;
  int Priority 0;  // 0 when the element is missing
  int __sizeSource 0;
  struct tt__RecordingJobSource *Source 0;
};

struct tt__GetRecordingJobsResponseItem
{
  char *JobToken 1;
  struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct tt__RecordingJobStateTrack
{
  char *SourceTag 1;
  char *Destination 1;
  char *Error 0;
  char *State 1;
};

struct tt__RecordingJobStateTracks
{
  int __sizeTrack 0;
  struct tt__RecordingJobStateTrack *Track 0;
};

struct tt__RecordingJobStateSource
{
  struct tt__SourceReference *SourceToken 1;
  char *State 1;
  struct tt__RecordingJobStateTracks *Tracks 1;
};

struct tt__RecordingJobStateInformation
{
  char *RecordingToken 1;
  char *State 1;
  int __sizeSources 0;
  struct tt__RecordingJobStateSource *Sources 0;
};

struct tt__PTZMoveStatus
{
  enum tt__MoveStatus *PanTilt 0;
  enum tt__MoveStatus *Zoom 0;
};

struct tt__PTZStatus
{
  struct tt__PTZVector *Position 0;
  struct tt__PTZMoveStatus *MoveStatus 0;
  char *Error 0;
  char *UtcTime 1;  // xsd:dateTime
};

struct tt__PTZPreset
{
  @char *token 0;
  char *Name 0;
  struct tt__PTZVector *PTZPosition 0;
};

// Multicast values and stream URIs of the media service.
enum tt__StreamType
{
  tt__StreamType__RTP_Unicast,    // "RTP-Unicast"
  tt__StreamType__RTP_Multicast   // "RTP-Multicast"
};

struct tt__MulticastConfiguration
{
  struct tt__IPAddress *Address 1;
  int Port 1;
  int TTL 1;
  bool AutoStart 1;
};

struct tt__MediaUri
{
  char *Uri 1;
  bool InvalidAfterConnect 1;
  bool InvalidAfterReboot 1;
  char *Timeout 1;  // xsd:duration
};

// Video encoder configurations of the media service.
enum tt__VideoEncoding
{
  tt__VideoEncoding__JPEG,
  tt__VideoEncoding__MPEG4,
  tt__VideoEncoding__H264
};

enum tt__Mpeg4Profile
{
  tt__Mpeg4Profile__SP,
  tt__Mpeg4Profile__ASP
};

enum tt__H264Profile
{
  tt__H264Profile__Baseline,
  tt__H264Profile__Main,
  tt__H264Profile__Extended,
  tt__H264Profile__High
};

struct tt__Mpeg4Configuration
{
  int GovLength 1;
  enum tt__Mpeg4Profile Mpeg4Profile 1;
};

struct tt__H264Configuration
{
  int GovLength 1;
  enum tt__H264Profile H264Profile 1;
};

struct tt__VideoEncoderConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  enum tt__VideoEncoding Encoding 1;
  struct tt__VideoResolution *Resolution 1;
  float Quality 1;
  struct tt__VideoRateControl *RateControl 0;
  struct tt__Mpeg4Configuration *MPEG4 0;
  struct tt__H264Configuration *H264 0;
  struct tt__MulticastConfiguration *Multicast 0;  // absent without a frame source
  char *SessionTimeout 0;                          // xsd:duration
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

// Network protocols, default gateways and the IP address filter.

enum tt__NetworkProtocolType
{
  tt__NetworkProtocolType__HTTP,
  tt__NetworkProtocolType__HTTPS,
  tt__NetworkProtocolType__RTSP
};

struct tt__NetworkProtocol
{
  enum tt__NetworkProtocolType Name 1;
  bool Enabled 1;
  int __sizePort 0;
  int *Port 0;
};

struct tt__NetworkGateway
{
  int __sizeIPv4Address 0;
  char **IPv4Address 0;
  int __sizeIPv6Address 0;
  char **IPv6Address 0;
};

enum tt__IPAddressFilterType
{
  tt__IPAddressFilterType__Allow,
  tt__IPAddressFilterType__Deny
};

struct tt__IPAddressFilter
{
  enum tt__IPAddressFilterType Type 1;
  int __sizeIPv4Address 0;
  struct tt__PrefixedIPv4Address *IPv4Address 0;
  int __sizeIPv6Address 0;
  struct tt__PrefixedIPv6Address *IPv6Address 0;
};

// Stream setup of a replay URI request.
enum tt__TransportProtocol
{
  tt__TransportProtocol__UDP,
  tt__TransportProtocol__TCP,
  tt__TransportProtocol__RTSP,
  tt__TransportProtocol__HTTP
};

struct tt__Transport
{
  enum tt__TransportProtocol Protocol 1;
  struct tt__Transport *Tunnel 0;
};

struct tt__StreamSetup
{
  enum tt__StreamType Stream 1;
  struct tt__Transport *Transport 0;
  int __size;
  xsd__anyType *__any;
};

struct tt__ReplayConfiguration
{
  char *SessionTimeout 1;  // xs:duration
  int __size;
  xsd__anyType *__any;
};

// The device's capabilities by category (device service GetCapabilities):
// the service addresses and the fixed feature flags.

enum tt__CapabilityCategory
{
  tt__CapabilityCategory__All,
  tt__CapabilityCategory__Analytics,
  tt__CapabilityCategory__Device,
  tt__CapabilityCategory__Events,
  tt__CapabilityCategory__Imaging,
  tt__CapabilityCategory__Media,
  tt__CapabilityCategory__PTZ
};

struct tt__NetworkCapabilitiesExtension
{
  bool *Dot11Configuration 0;
};

struct tt__NetworkCapabilities
{
  bool *IPFilter 0;
  bool *ZeroConfiguration 0;
  bool *IPVersion6 0;
  bool *DynDNS 0;
  struct tt__NetworkCapabilitiesExtension *Extension 0;
};

struct tt__SystemCapabilities
{
  bool DiscoveryResolve 1;
  bool DiscoveryBye 1;
  bool RemoteDiscovery 1;
  bool SystemBackup 1;
  bool SystemLogging 1;
  bool FirmwareUpgrade 1;
  int __sizeSupportedVersions 1;
  struct tt__OnvifVersion *SupportedVersions 1;
};

struct tt__IOCapabilities
{
  int *InputConnectors 0;
  int *RelayOutputs 0;
};

struct tt__SecurityCapabilities
{
  bool TLS1_x002e1 1;
  bool TLS1_x002e2 1;
  bool OnboardKeyGeneration 1;
  bool AccessPolicyConfig 1;
  bool X_x002e509Token 1;
  bool SAMLToken 1;
  bool KerberosToken 1;
  bool RELToken 1;
};

struct tt__DeviceCapabilities
{
  char *XAddr 1;  // xsd:anyURI
  struct tt__NetworkCapabilities *Network 0;
  struct tt__SystemCapabilities *System 0;
  struct tt__IOCapabilities *IO 0;
  struct tt__SecurityCapabilities *Security 0;
};

struct tt__EventCapabilities
{
  char *XAddr 1;  // xsd:anyURI
  bool WSSubscriptionPolicySupport 1;
  bool WSPullPointSupport 1;
  bool WSPausableSubscriptionManagerInterfaceSupport 1;
};

struct tt__ImagingCapabilities
{
  char *XAddr 1;  // xsd:anyURI
};

struct tt__RealTimeStreamingCapabilities
{
  bool *RTPMulticast 0;
  bool *RTP_USCORETCP 0;
  bool *RTP_USCORERTSP_USCORETCP 0;
};

struct tt__MediaCapabilities
{
  char *XAddr 1;  // xsd:anyURI
  struct tt__RealTimeStreamingCapabilities *StreamingCapabilities 1;
};

struct tt__PTZCapabilities
{
  char *XAddr 1;  // xsd:anyURI
};

struct tt__RecordingCapabilities
{
  char *XAddr 1;  // xsd:anyURI
  bool ReceiverSource 1;
  bool MediaProfileSource 1;
  bool DynamicRecordings 1;
  bool DynamicTracks 1;
  int MaxStringLength 1;
};

struct tt__SearchCapabilities
{
  char *XAddr 1;  // xsd:anyURI
  bool MetadataSearch 1;
};

struct tt__ReplayCapabilities
{
  char *XAddr 1;  // xsd:anyURI
};

struct tt__CapabilitiesExtension
{
  struct tt__RecordingCapabilities *Recording 0;
  struct tt__SearchCapabilities *Search 0;
  struct tt__ReplayCapabilities *Replay 0;
};

// The Analytics member is never given: no record for it.
struct tt__Capabilities
{
  struct tt__DeviceCapabilities *Device 0;
  struct tt__EventCapabilities *Events 0;
  struct tt__ImagingCapabilities *Imaging 0;
  struct tt__MediaCapabilities *Media 0;
  struct tt__PTZCapabilities *PTZ 0;
  struct tt__CapabilitiesExtension *Extension 0;
};

// Audio sources and configurations, media profiles and the options of the
// video and audio encoder configurations (the media service). The profile's
// video analytics and metadata configurations are never filled: only their
// own elements are declared.

enum tt__AudioEncoding
{
  tt__AudioEncoding__G711,
  tt__AudioEncoding__G726,
  tt__AudioEncoding__AAC
};

struct tt__AudioSource
{
  @char *token 1;
  int Channels 1;
};

struct tt__AudioSourceConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  char *SourceToken 0;  // required by the schema; a change without one is refused
};

struct tt__AudioEncoderConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  enum tt__AudioEncoding Encoding 1;
  int Bitrate 1;     // kbit/s
  int SampleRate 1;  // kHz
  struct tt__MulticastConfiguration *Multicast 0;  // required by the schema
  char *SessionTimeout 0;                          // xsd:duration; required by the schema
};

struct tt__VideoAnalyticsConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
};

struct tt__MetadataConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  bool *Analytics 0;
  struct tt__MulticastConfiguration *Multicast 0;
  char *SessionTimeout 0;  // xsd:duration
};

struct tt__Profile
{
  char *Name 1;
  struct tt__VideoSourceConfiguration *VideoSourceConfiguration 0;
  struct tt__AudioSourceConfiguration *AudioSourceConfiguration 0;
  struct tt__VideoEncoderConfiguration *VideoEncoderConfiguration 0;
  struct tt__AudioEncoderConfiguration *AudioEncoderConfiguration 0;
  struct tt__VideoAnalyticsConfiguration *VideoAnalyticsConfiguration 0;
  struct tt__PTZConfiguration *PTZConfiguration 0;
  struct tt__MetadataConfiguration *MetadataConfiguration 0;
  @char *token 1;
  @bool *fixed 0;
};

struct tt__JpegOptions
{
  int __sizeResolutionsAvailable 1;
  struct tt__VideoResolution *ResolutionsAvailable 1;
  struct tt__IntRange *FrameRateRange 1;
  struct tt__IntRange *EncodingIntervalRange 1;
};

struct tt__H264Options
{
  int __sizeResolutionsAvailable 1;
  struct tt__VideoResolution *ResolutionsAvailable 1;
  struct tt__IntRange *GovLengthRange 1;
  struct tt__IntRange *FrameRateRange 1;
  struct tt__IntRange *EncodingIntervalRange 1;
  int __sizeH264ProfilesSupported 1;
  enum tt__H264Profile *H264ProfilesSupported 1;
};

// The schema's extensions of the two records above, with the bit-rate range
// (kbit/s).
struct tt__JpegOptions2
{
  int __sizeResolutionsAvailable 1;
  struct tt__VideoResolution *ResolutionsAvailable 1;
  struct tt__IntRange *FrameRateRange 1;
  struct tt__IntRange *EncodingIntervalRange 1;
  struct tt__IntRange *BitrateRange 1;
};

struct tt__H264Options2
{
  int __sizeResolutionsAvailable 1;
  struct tt__VideoResolution *ResolutionsAvailable 1;
  struct tt__IntRange *GovLengthRange 1;
  struct tt__IntRange *FrameRateRange 1;
  struct tt__IntRange *EncodingIntervalRange 1;
  int __sizeH264ProfilesSupported 1;
  enum tt__H264Profile *H264ProfilesSupported 1;
  struct tt__IntRange *BitrateRange 1;
};

struct tt__VideoEncoderOptionsExtension
{
  struct tt__JpegOptions2 *JPEG 0;
  struct tt__H264Options2 *H264 0;
};

struct tt__VideoEncoderConfigurationOptions
{
  struct tt__IntRange *QualityRange 1;
  struct tt__JpegOptions *JPEG 0;
  struct tt__H264Options *H264 0;
  struct tt__VideoEncoderOptionsExtension *Extension 0;
};

struct tt__AudioSourceConfigurationOptions
{
  int __sizeInputTokensAvailable 1;
  char **InputTokensAvailable 1;
};

// A list of numbers as the schema's Items elements.
struct tt__IntList
{
  int __sizeItems 0;
  int *Items 0;
};

struct tt__AudioEncoderConfigurationOption
{
  enum tt__AudioEncoding Encoding 1;
  struct tt__IntList *BitrateList 1;
  struct tt__IntList *SampleRateList 1;
};

struct tt__AudioEncoderConfigurationOptions
{
  int __sizeOptions 0;
  struct tt__AudioEncoderConfigurationOption *Options 0;
};

// The device service's certificates: DER bytes (base64 on the wire), a
// certificate with its id, its status for TLS, an upload with a private key
// (whose extension elements carry the key's password) and the details read
// from a stored certificate.

struct tt__Base64Binary
{
  unsigned char *__ptr;
  int __size;
};

struct tt__BinaryData
{
  struct tt__Base64Binary Data 1;
};

struct tt__Certificate
{
  char *CertificateID 0;  // required by the schema; checked by the operations
  struct tt__BinaryData *Certificate 0;
};

struct tt__CertificateStatus
{
  char *CertificateID 0;
  bool Status 1;
};

struct tt__CertificateWithPrivateKey
{
  char *CertificateID 0;
  struct tt__BinaryData *Certificate 0;
  struct tt__BinaryData *PrivateKey 0;
  int __size;
  xsd__anyType *__any;
};

struct tt__CertificateUsage
{
  char *__item;
  @bool Critical 1;
};

struct tt__DateTimeRange
{
  char *From 1;   // xsd:dateTime
  char *Until 1;  // xsd:dateTime
};

struct tt__CertificateInformation
{
  char *CertificateID 1;
  char *IssuerDN 0;
  char *SubjectDN 0;
  struct tt__CertificateUsage *KeyUsage 0;
  struct tt__CertificateUsage *ExtendedKeyUsage 0;
  int *KeyLength 0;
  char *Version 0;
  char *SerialNum 0;
  char *SignatureAlgorithm 0;
  struct tt__DateTimeRange *Validity 0;
};
