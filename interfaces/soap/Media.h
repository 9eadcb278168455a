// Types of the ONVIF media service (prefix "Media"): so far its video source
// modes. Its operations follow the types.

//gsoap Media schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap Media schema elementForm: qualified
//gsoap Media schema attributeForm: unqualified

struct Media__VideoSourceMode
{
  @char *token 1;
  @bool *Enabled 0;
  float MaxFramerate 1;
  struct tt__VideoResolution *MaxResolution 1;
  char *Encodings 1;  // tt:VideoEncoding values, each followed by a blank
  bool Reboot 1;
  char *Description 0;
};

// The service's operations (dispatch key "Media"): video and audio sources,
// and the media profiles with their configurations. A request declares only
// the elements the camera reads, each optional, so that a request without one
// reaches the operation and gets its fault; the others are skipped.

//gsoap Media service name: MediaBinding
//gsoap Media service style: document
//gsoap Media service encoding: literal
//gsoap Media service namespace: http://www.onvif.org/ver10/media/wsdl

struct _Media__GetVideoSources
{
};

struct _Media__GetVideoSourcesResponse
{
  int __sizeVideoSources 0;
  struct tt__VideoSource *VideoSources 0;
};

struct _Media__GetAudioSources
{
};

struct _Media__GetAudioSourcesResponse
{
  int __sizeAudioSources 0;
  struct tt__AudioSource *AudioSources 0;
};

struct _Media__CreateProfile
{
  char *Name 0;
  char *Token 0;
};

struct _Media__CreateProfileResponse
{
  struct tt__Profile *Profile 1;
};

struct _Media__GetProfile
{
  char *ProfileToken 0;
};

struct _Media__GetProfileResponse
{
  struct tt__Profile *Profile 1;
};

struct _Media__GetProfiles
{
};

struct _Media__GetProfilesResponse
{
  int __sizeProfiles 0;
  struct tt__Profile *Profiles 0;
};

struct _Media__DeleteProfile
{
  char *ProfileToken 0;
};

struct _Media__DeleteProfileResponse
{
};

struct _Media__AddVideoSourceConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddVideoSourceConfigurationResponse
{
};

struct _Media__AddVideoEncoderConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddVideoEncoderConfigurationResponse
{
};

struct _Media__AddAudioSourceConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddAudioSourceConfigurationResponse
{
};

struct _Media__AddAudioEncoderConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddAudioEncoderConfigurationResponse
{
};

struct _Media__AddPTZConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddPTZConfigurationResponse
{
};

struct _Media__AddVideoAnalyticsConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddVideoAnalyticsConfigurationResponse
{
};

struct _Media__AddMetadataConfiguration
{
  char *ProfileToken 0;
  char *ConfigurationToken 0;
};

struct _Media__AddMetadataConfigurationResponse
{
};

struct _Media__RemoveVideoSourceConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveVideoSourceConfigurationResponse
{
};

struct _Media__RemoveVideoEncoderConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveVideoEncoderConfigurationResponse
{
};

struct _Media__RemoveAudioSourceConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveAudioSourceConfigurationResponse
{
};

struct _Media__RemoveAudioEncoderConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveAudioEncoderConfigurationResponse
{
};

struct _Media__RemovePTZConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemovePTZConfigurationResponse
{
};

struct _Media__RemoveVideoAnalyticsConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveVideoAnalyticsConfigurationResponse
{
};

struct _Media__RemoveMetadataConfiguration
{
  char *ProfileToken 0;
};

struct _Media__RemoveMetadataConfigurationResponse
{
};

//gsoap Media service method-action: GetVideoSources http://www.onvif.org/ver10/media/wsdl/GetVideoSources
int __Media__GetVideoSources(struct _Media__GetVideoSources *Media__GetVideoSources,
                 struct _Media__GetVideoSourcesResponse *Media__GetVideoSourcesResponse);

//gsoap Media service method-action: GetAudioSources http://www.onvif.org/ver10/media/wsdl/GetAudioSources
int __Media__GetAudioSources(struct _Media__GetAudioSources *Media__GetAudioSources,
                 struct _Media__GetAudioSourcesResponse *Media__GetAudioSourcesResponse);

//gsoap Media service method-action: CreateProfile http://www.onvif.org/ver10/media/wsdl/CreateProfile
int __Media__CreateProfile(struct _Media__CreateProfile *Media__CreateProfile,
                 struct _Media__CreateProfileResponse *Media__CreateProfileResponse);

//gsoap Media service method-action: GetProfile http://www.onvif.org/ver10/media/wsdl/GetProfile
int __Media__GetProfile(struct _Media__GetProfile *Media__GetProfile,
                 struct _Media__GetProfileResponse *Media__GetProfileResponse);

//gsoap Media service method-action: GetProfiles http://www.onvif.org/ver10/media/wsdl/GetProfiles
int __Media__GetProfiles(struct _Media__GetProfiles *Media__GetProfiles,
                 struct _Media__GetProfilesResponse *Media__GetProfilesResponse);

//gsoap Media service method-action: DeleteProfile http://www.onvif.org/ver10/media/wsdl/DeleteProfile
int __Media__DeleteProfile(struct _Media__DeleteProfile *Media__DeleteProfile,
                 struct _Media__DeleteProfileResponse *Media__DeleteProfileResponse);

//gsoap Media service method-action: AddVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/AddVideoSourceConfiguration
int __Media__AddVideoSourceConfiguration(struct _Media__AddVideoSourceConfiguration *Media__AddVideoSourceConfiguration,
                 struct _Media__AddVideoSourceConfigurationResponse *Media__AddVideoSourceConfigurationResponse);

//gsoap Media service method-action: AddVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/AddVideoEncoderConfiguration
int __Media__AddVideoEncoderConfiguration(struct _Media__AddVideoEncoderConfiguration *Media__AddVideoEncoderConfiguration,
                 struct _Media__AddVideoEncoderConfigurationResponse *Media__AddVideoEncoderConfigurationResponse);

//gsoap Media service method-action: AddAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioSourceConfiguration
int __Media__AddAudioSourceConfiguration(struct _Media__AddAudioSourceConfiguration *Media__AddAudioSourceConfiguration,
                 struct _Media__AddAudioSourceConfigurationResponse *Media__AddAudioSourceConfigurationResponse);

//gsoap Media service method-action: AddAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioEncoderConfiguration
int __Media__AddAudioEncoderConfiguration(struct _Media__AddAudioEncoderConfiguration *Media__AddAudioEncoderConfiguration,
                 struct _Media__AddAudioEncoderConfigurationResponse *Media__AddAudioEncoderConfigurationResponse);

//gsoap Media service method-action: AddPTZConfiguration http://www.onvif.org/ver10/media/wsdl/AddPTZConfiguration
int __Media__AddPTZConfiguration(struct _Media__AddPTZConfiguration *Media__AddPTZConfiguration,
                 struct _Media__AddPTZConfigurationResponse *Media__AddPTZConfigurationResponse);

//gsoap Media service method-action: AddVideoAnalyticsConfiguration http://www.onvif.org/ver10/media/wsdl/AddVideoAnalyticsConfiguration
int __Media__AddVideoAnalyticsConfiguration(struct _Media__AddVideoAnalyticsConfiguration *Media__AddVideoAnalyticsConfiguration,
                 struct _Media__AddVideoAnalyticsConfigurationResponse *Media__AddVideoAnalyticsConfigurationResponse);

//gsoap Media service method-action: AddMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/AddMetadataConfiguration
int __Media__AddMetadataConfiguration(struct _Media__AddMetadataConfiguration *Media__AddMetadataConfiguration,
                 struct _Media__AddMetadataConfigurationResponse *Media__AddMetadataConfigurationResponse);

//gsoap Media service method-action: RemoveVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveVideoSourceConfiguration
int __Media__RemoveVideoSourceConfiguration(struct _Media__RemoveVideoSourceConfiguration *Media__RemoveVideoSourceConfiguration,
                 struct _Media__RemoveVideoSourceConfigurationResponse *Media__RemoveVideoSourceConfigurationResponse);

//gsoap Media service method-action: RemoveVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveVideoEncoderConfiguration
int __Media__RemoveVideoEncoderConfiguration(struct _Media__RemoveVideoEncoderConfiguration *Media__RemoveVideoEncoderConfiguration,
                 struct _Media__RemoveVideoEncoderConfigurationResponse *Media__RemoveVideoEncoderConfigurationResponse);

//gsoap Media service method-action: RemoveAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioSourceConfiguration
int __Media__RemoveAudioSourceConfiguration(struct _Media__RemoveAudioSourceConfiguration *Media__RemoveAudioSourceConfiguration,
                 struct _Media__RemoveAudioSourceConfigurationResponse *Media__RemoveAudioSourceConfigurationResponse);

//gsoap Media service method-action: RemoveAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioEncoderConfiguration
int __Media__RemoveAudioEncoderConfiguration(struct _Media__RemoveAudioEncoderConfiguration *Media__RemoveAudioEncoderConfiguration,
                 struct _Media__RemoveAudioEncoderConfigurationResponse *Media__RemoveAudioEncoderConfigurationResponse);

//gsoap Media service method-action: RemovePTZConfiguration http://www.onvif.org/ver10/media/wsdl/RemovePTZConfiguration
int __Media__RemovePTZConfiguration(struct _Media__RemovePTZConfiguration *Media__RemovePTZConfiguration,
                 struct _Media__RemovePTZConfigurationResponse *Media__RemovePTZConfigurationResponse);

//gsoap Media service method-action: RemoveVideoAnalyticsConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveVideoAnalyticsConfiguration
int __Media__RemoveVideoAnalyticsConfiguration(struct _Media__RemoveVideoAnalyticsConfiguration *Media__RemoveVideoAnalyticsConfiguration,
                 struct _Media__RemoveVideoAnalyticsConfigurationResponse *Media__RemoveVideoAnalyticsConfigurationResponse);

//gsoap Media service method-action: RemoveMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveMetadataConfiguration
int __Media__RemoveMetadataConfiguration(struct _Media__RemoveMetadataConfiguration *Media__RemoveMetadataConfiguration,
                 struct _Media__RemoveMetadataConfigurationResponse *Media__RemoveMetadataConfigurationResponse);

// Stream and snapshot URIs, multicast, synchronization points, the service's
// capabilities, the video source modes and the guaranteed encoder instances.

struct Media__ProfileCapabilities
{
  @int *MaximumNumberOfProfiles 0;
};

struct Media__StreamingCapabilities
{
  @bool *RTPMulticast 0;
  @bool *RTP_USCORETCP 0;
  @bool *RTP_USCORERTSP_USCORETCP 0;
  @bool *NonAggregateControl 0;
  @bool *NoRTSPStreaming 0;
};

struct Media__Capabilities
{
  struct Media__ProfileCapabilities *ProfileCapabilities 1;
  struct Media__StreamingCapabilities *StreamingCapabilities 1;
  @bool *SnapshotUri 0;
  @bool *Rotation 0;
  @bool *VideoSourceMode 0;
  @bool *OSD 0;
};

struct _Media__GetStreamUri
{
  struct tt__StreamSetup *StreamSetup 0;
  char *ProfileToken 0;
};

struct _Media__GetStreamUriResponse
{
  struct tt__MediaUri *MediaUri 1;
};

struct _Media__GetSnapshotUri
{
  char *ProfileToken 0;
};

struct _Media__GetSnapshotUriResponse
{
  struct tt__MediaUri *MediaUri 1;
};

struct _Media__StartMulticastStreaming
{
  char *ProfileToken 0;
};

struct _Media__StartMulticastStreamingResponse
{
};

struct _Media__StopMulticastStreaming
{
  char *ProfileToken 0;
};

struct _Media__StopMulticastStreamingResponse
{
};

struct _Media__SetSynchronizationPoint
{
  char *ProfileToken 0;
};

struct _Media__SetSynchronizationPointResponse
{
};

struct _Media__GetServiceCapabilities
{
};

struct _Media__GetServiceCapabilitiesResponse
{
  struct Media__Capabilities *Capabilities 1;
};

struct _Media__GetVideoSourceModes
{
  char *VideoSourceToken 0;
};

struct _Media__GetVideoSourceModesResponse
{
  int __sizeVideoSourceModes 0;
  struct Media__VideoSourceMode *VideoSourceModes 0;
};

struct _Media__SetVideoSourceMode
{
  char *VideoSourceToken 0;
  char *VideoSourceModeToken 0;
};

struct _Media__SetVideoSourceModeResponse
{
  bool Reboot 1;
};

struct _Media__GetGuaranteedNumberOfVideoEncoderInstances
{
  char *ConfigurationToken 0;
};

struct _Media__GetGuaranteedNumberOfVideoEncoderInstancesResponse
{
  int TotalNumber 1;
  int *JPEG 0;
  int *H264 0;
  int *MPEG4 0;
};

//gsoap Media service method-action: GetStreamUri http://www.onvif.org/ver10/media/wsdl/GetStreamUri
int __Media__GetStreamUri(struct _Media__GetStreamUri *Media__GetStreamUri,
                 struct _Media__GetStreamUriResponse *Media__GetStreamUriResponse);

//gsoap Media service method-action: GetSnapshotUri http://www.onvif.org/ver10/media/wsdl/GetSnapshotUri
int __Media__GetSnapshotUri(struct _Media__GetSnapshotUri *Media__GetSnapshotUri,
                 struct _Media__GetSnapshotUriResponse *Media__GetSnapshotUriResponse);

//gsoap Media service method-action: StartMulticastStreaming http://www.onvif.org/ver10/media/wsdl/StartMulticastStreaming
int __Media__StartMulticastStreaming(struct _Media__StartMulticastStreaming *Media__StartMulticastStreaming,
                 struct _Media__StartMulticastStreamingResponse *Media__StartMulticastStreamingResponse);

//gsoap Media service method-action: StopMulticastStreaming http://www.onvif.org/ver10/media/wsdl/StopMulticastStreaming
int __Media__StopMulticastStreaming(struct _Media__StopMulticastStreaming *Media__StopMulticastStreaming,
                 struct _Media__StopMulticastStreamingResponse *Media__StopMulticastStreamingResponse);

//gsoap Media service method-action: SetSynchronizationPoint http://www.onvif.org/ver10/media/wsdl/SetSynchronizationPoint
int __Media__SetSynchronizationPoint(struct _Media__SetSynchronizationPoint *Media__SetSynchronizationPoint,
                 struct _Media__SetSynchronizationPointResponse *Media__SetSynchronizationPointResponse);

//gsoap Media service method-action: GetServiceCapabilities http://www.onvif.org/ver10/media/wsdl/GetServiceCapabilities
int __Media__GetServiceCapabilities(struct _Media__GetServiceCapabilities *Media__GetServiceCapabilities,
                 struct _Media__GetServiceCapabilitiesResponse *Media__GetServiceCapabilitiesResponse);

//gsoap Media service method-action: GetVideoSourceModes http://www.onvif.org/ver10/media/wsdl/GetVideoSourceModes
int __Media__GetVideoSourceModes(struct _Media__GetVideoSourceModes *Media__GetVideoSourceModes,
                 struct _Media__GetVideoSourceModesResponse *Media__GetVideoSourceModesResponse);

//gsoap Media service method-action: SetVideoSourceMode http://www.onvif.org/ver10/media/wsdl/SetVideoSourceMode
int __Media__SetVideoSourceMode(struct _Media__SetVideoSourceMode *Media__SetVideoSourceMode,
                 struct _Media__SetVideoSourceModeResponse *Media__SetVideoSourceModeResponse);

//gsoap Media service method-action: GetGuaranteedNumberOfVideoEncoderInstances http://www.onvif.org/ver10/media/wsdl/GetGuaranteedNumberOfVideoEncoderInstances
int __Media__GetGuaranteedNumberOfVideoEncoderInstances(struct _Media__GetGuaranteedNumberOfVideoEncoderInstances *Media__GetGuaranteedNumberOfVideoEncoderInstances,
                 struct _Media__GetGuaranteedNumberOfVideoEncoderInstancesResponse *Media__GetGuaranteedNumberOfVideoEncoderInstancesResponse);
