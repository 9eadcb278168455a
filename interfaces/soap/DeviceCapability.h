// Types of the Castrel DeviceCapability service (dispatch key
// "DeviceCapability"): what hardware the camera has, which of its SOAP
// services exist, how its two video streams are and could be configured,
// and the detail of the service's argument faults. Its operations come with
// the service.

//gsoap DeviceCapability schema namespace: urn:schemas-vantrel-com:service:DeviceCapability:1
//gsoap faultExt schema namespace: urn:schemas-vantrel-com:faultExt:1

enum DeviceCapability__CompressionFormat
{
  DeviceCapability__CompressionFormat__MPEG_4 = 0,
  DeviceCapability__CompressionFormat__H_DOT264 = 1,
  DeviceCapability__CompressionFormat__MJPEG = 2,
  DeviceCapability__CompressionFormat__JPEG = 3
};

enum DeviceCapability__GOPStructure
{
  DeviceCapability__GOPStructure__NotSupported = 0,
  DeviceCapability__GOPStructure__IP = 1,
  DeviceCapability__GOPStructure__IBBrBP = 2
};

enum DeviceCapability__StreamType
{
  DeviceCapability__StreamType__Primary = 0,
  DeviceCapability__StreamType__Secondary = 1
};

enum DeviceCapability__ErrorCodes
{
  DeviceCapability__ErrorCodes__InvalidCompressionFormat,
  DeviceCapability__ErrorCodes__IncompatibleConfiguration,
  DeviceCapability__ErrorCodes__InvalidServiceNamespace
};

// An element whose attribute tells how many there are.
struct DeviceCapability__Count
{
  @int *count 0;
};

// An element whose attribute tells whether a feature is on.
struct DeviceCapability__Enabled
{
  @bool *enabled 0;
};

struct DeviceCapability__PTZCapability
{
  bool IsPanTiltSupported 1;
  bool IsZoomSupported 1;
};

struct DeviceCapability__CompressionFormats
{
  int __sizeCompressionFormat 0;
  enum DeviceCapability__CompressionFormat *CompressionFormat 0;
};

struct DeviceCapability__AvailableStream
{
  enum DeviceCapability__StreamType StreamType 1;
  int TotalAvailable 1;
  int InUse 1;
};

struct DeviceCapability__AvailableStreams
{
  int __sizeAvailableStream 0;
  struct DeviceCapability__AvailableStream *AvailableStream 0;
};

struct DeviceCapability__Capability
{
  struct DeviceCapability__Count *AudioIn 1;
  struct DeviceCapability__Count *AudioOut 1;
  struct DeviceCapability__Count *Alarms 1;
  struct DeviceCapability__Count *Relays 1;
  struct DeviceCapability__Count *SerialPorts 1;
  struct DeviceCapability__PTZCapability *PTZCapability 0;
  struct DeviceCapability__Count *VideoSources 1;
  struct DeviceCapability__CompressionFormats *CompressionFormats 0;
  struct DeviceCapability__AvailableStreams *AvailableStreams 0;
};

struct DeviceCapability__Resolution
{
  int Height 1;
  int Width 1;
};

struct DeviceCapability__StreamSetting
{
  int Bitrate 1;            // bits per second
  xsd__decimal FrameRate 1;  // frames per second
  int GOP 1;
  enum DeviceCapability__GOPStructure *GOPStructure 0;
  int *DSCP 0;
  enum DeviceCapability__CompressionFormat CompressionFormat 1;
  struct DeviceCapability__Resolution *Resolution 0;
  struct DeviceCapability__Enabled *CastrelSigning 1;
  struct DeviceCapability__Enabled *AdvancedSharpening 0;
};

struct DeviceCapability__StreamConfiguration
{
  struct DeviceCapability__StreamSetting *PrimaryStreamSetting 0;
  struct DeviceCapability__StreamSetting *SecondaryStreamSetting 0;
};

struct DeviceCapability__Service
{
  char *Namespace 1;
  char *URL 1;
  bool IsEnabled 1;
};

// The detail of the service's argument faults: the reason again.
struct faultExt__InvalidArgumentFault
{
  char *faultExt__description 1;
};

struct DeviceCapability__Services
{
  int __sizeService 0;
  struct DeviceCapability__Service *Service 0;
};

struct DeviceCapability__ServiceNamespaces
{
  int __sizeServiceNamespace 0;
  char **ServiceNamespace 0;
};

struct DeviceCapability__GetServices { };
struct DeviceCapability__GetServicesResponse
{
  struct DeviceCapability__Services *Services 0;
};
int __DeviceCapability__GetServices(
    struct DeviceCapability__GetServices *DeviceCapability__GetServices,
    struct DeviceCapability__GetServicesResponse *DeviceCapability__GetServicesResponse);

struct DeviceCapability__GetDeviceCapability { };
struct DeviceCapability__GetDeviceCapabilityResponse
{
  struct DeviceCapability__Capability *Capability 0;
};
int __DeviceCapability__GetDeviceCapability(
    struct DeviceCapability__GetDeviceCapability *DeviceCapability__GetDeviceCapability,
    struct DeviceCapability__GetDeviceCapabilityResponse
        *DeviceCapability__GetDeviceCapabilityResponse);

struct DeviceCapability__GetStreamConfigurations { };
struct DeviceCapability__GetStreamConfigurationsResponse
{
  struct DeviceCapability__StreamConfiguration *StreamConfiguration 0;
};
int __DeviceCapability__GetStreamConfigurations(
    struct DeviceCapability__GetStreamConfigurations *DeviceCapability__GetStreamConfigurations,
    struct DeviceCapability__GetStreamConfigurationsResponse
        *DeviceCapability__GetStreamConfigurationsResponse);

// Without a CompressionFormat the stream's best encoding is taken.
struct DeviceCapability__GetPrimaryStreamCapabilities
{
  enum DeviceCapability__CompressionFormat *CompressionFormat 0;
};
struct DeviceCapability__GetPrimaryStreamCapabilitiesResponse
{
  struct DeviceCapability__StreamConfiguration *StreamConfiguration 0;
};
int __DeviceCapability__GetPrimaryStreamCapabilities(
    struct DeviceCapability__GetPrimaryStreamCapabilities
        *DeviceCapability__GetPrimaryStreamCapabilities,
    struct DeviceCapability__GetPrimaryStreamCapabilitiesResponse
        *DeviceCapability__GetPrimaryStreamCapabilitiesResponse);

struct DeviceCapability__GetSecondaryStreamCapabilities
{
  enum DeviceCapability__CompressionFormat *CompressionFormat 0;
};
struct DeviceCapability__GetSecondaryStreamCapabilitiesResponse
{
  struct DeviceCapability__StreamSetting *StreamSetting 0;
};
int __DeviceCapability__GetSecondaryStreamCapabilities(
    struct DeviceCapability__GetSecondaryStreamCapabilities
        *DeviceCapability__GetSecondaryStreamCapabilities,
    struct DeviceCapability__GetSecondaryStreamCapabilitiesResponse
        *DeviceCapability__GetSecondaryStreamCapabilitiesResponse);

struct DeviceCapability__GetRecommendedStreamConfiguration
{
  struct DeviceCapability__ServiceNamespaces *ServiceNamespaces 0;
};
struct DeviceCapability__GetRecommendedStreamConfigurationResponse
{
  struct DeviceCapability__StreamConfiguration *StreamConfiguration 0;
};
int __DeviceCapability__GetRecommendedStreamConfiguration(
    struct DeviceCapability__GetRecommendedStreamConfiguration
        *DeviceCapability__GetRecommendedStreamConfiguration,
    struct DeviceCapability__GetRecommendedStreamConfigurationResponse
        *DeviceCapability__GetRecommendedStreamConfigurationResponse);
