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

// The media configurations: the lists, single configurations, compatible
// configurations, changes and options of the video source, video encoder,
// audio source and audio encoder configurations; the video analytics and
// metadata configurations (an empty metadata list, the rest refused). Then
// the OSD, audio output and audio decoder operations, all refused: their
// elements declare nothing, so whatever a client sends is skipped.

struct _Media__GetVideoSourceConfigurations
{
};

struct _Media__GetVideoSourceConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__VideoSourceConfiguration *Configurations 0;
};

struct _Media__GetVideoEncoderConfigurations
{
};

struct _Media__GetVideoEncoderConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__VideoEncoderConfiguration *Configurations 0;
};

struct _Media__GetAudioSourceConfigurations
{
};

struct _Media__GetAudioSourceConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__AudioSourceConfiguration *Configurations 0;
};

struct _Media__GetAudioEncoderConfigurations
{
};

struct _Media__GetAudioEncoderConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__AudioEncoderConfiguration *Configurations 0;
};

struct _Media__GetVideoAnalyticsConfigurations
{
};

struct _Media__GetVideoAnalyticsConfigurationsResponse
{
};

struct _Media__GetMetadataConfigurations
{
};

struct _Media__GetMetadataConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__MetadataConfiguration *Configurations 0;
};

struct _Media__GetVideoSourceConfiguration
{
  char *ConfigurationToken 0;
};

struct _Media__GetVideoSourceConfigurationResponse
{
  struct tt__VideoSourceConfiguration *Configuration 1;
};

struct _Media__GetVideoEncoderConfiguration
{
  char *ConfigurationToken 0;
};

struct _Media__GetVideoEncoderConfigurationResponse
{
  struct tt__VideoEncoderConfiguration *Configuration 1;
};

struct _Media__GetAudioSourceConfiguration
{
  char *ConfigurationToken 0;
};

struct _Media__GetAudioSourceConfigurationResponse
{
  struct tt__AudioSourceConfiguration *Configuration 1;
};

struct _Media__GetAudioEncoderConfiguration
{
  char *ConfigurationToken 0;
};

struct _Media__GetAudioEncoderConfigurationResponse
{
  struct tt__AudioEncoderConfiguration *Configuration 1;
};

struct _Media__GetVideoAnalyticsConfiguration
{
};

struct _Media__GetVideoAnalyticsConfigurationResponse
{
};

struct _Media__GetMetadataConfiguration
{
};

struct _Media__GetMetadataConfigurationResponse
{
};

struct _Media__GetCompatibleVideoEncoderConfigurations
{
};

struct _Media__GetCompatibleVideoEncoderConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__VideoEncoderConfiguration *Configurations 0;
};

struct _Media__GetCompatibleVideoSourceConfigurations
{
};

struct _Media__GetCompatibleVideoSourceConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__VideoSourceConfiguration *Configurations 0;
};

struct _Media__GetCompatibleAudioEncoderConfigurations
{
};

struct _Media__GetCompatibleAudioEncoderConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__AudioEncoderConfiguration *Configurations 0;
};

struct _Media__GetCompatibleAudioSourceConfigurations
{
};

struct _Media__GetCompatibleAudioSourceConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct tt__AudioSourceConfiguration *Configurations 0;
};

struct _Media__GetCompatibleVideoAnalyticsConfigurations
{
};

struct _Media__GetCompatibleVideoAnalyticsConfigurationsResponse
{
};

struct _Media__GetCompatibleMetadataConfigurations
{
};

struct _Media__GetCompatibleMetadataConfigurationsResponse
{
};

struct _Media__SetVideoSourceConfiguration
{
  struct tt__VideoSourceConfiguration *Configuration 0;
};

struct _Media__SetVideoSourceConfigurationResponse
{
};

struct _Media__SetVideoEncoderConfiguration
{
  struct tt__VideoEncoderConfiguration *Configuration 0;
};

struct _Media__SetVideoEncoderConfigurationResponse
{
};

struct _Media__SetAudioSourceConfiguration
{
  struct tt__AudioSourceConfiguration *Configuration 0;
};

struct _Media__SetAudioSourceConfigurationResponse
{
};

struct _Media__SetAudioEncoderConfiguration
{
  struct tt__AudioEncoderConfiguration *Configuration 0;
};

struct _Media__SetAudioEncoderConfigurationResponse
{
};

struct _Media__SetVideoAnalyticsConfiguration
{
};

struct _Media__SetVideoAnalyticsConfigurationResponse
{
};

struct _Media__SetMetadataConfiguration
{
};

struct _Media__SetMetadataConfigurationResponse
{
};

struct _Media__GetVideoSourceConfigurationOptions
{
  char *ConfigurationToken 0;
  char *ProfileToken 0;
};

struct _Media__GetVideoSourceConfigurationOptionsResponse
{
  struct tt__VideoSourceConfigurationOptions *Options 1;
};

struct _Media__GetVideoEncoderConfigurationOptions
{
  char *ConfigurationToken 0;
  char *ProfileToken 0;
};

struct _Media__GetVideoEncoderConfigurationOptionsResponse
{
  struct tt__VideoEncoderConfigurationOptions *Options 1;
};

struct _Media__GetAudioSourceConfigurationOptions
{
  char *ConfigurationToken 0;
  char *ProfileToken 0;
};

struct _Media__GetAudioSourceConfigurationOptionsResponse
{
  struct tt__AudioSourceConfigurationOptions *Options 1;
};

struct _Media__GetAudioEncoderConfigurationOptions
{
  char *ConfigurationToken 0;
  char *ProfileToken 0;
};

struct _Media__GetAudioEncoderConfigurationOptionsResponse
{
  struct tt__AudioEncoderConfigurationOptions *Options 1;
};

struct _Media__GetMetadataConfigurationOptions
{
};

struct _Media__GetMetadataConfigurationOptionsResponse
{
};

struct _Media__GetOSDs
{
};

struct _Media__GetOSDsResponse
{
};

struct _Media__GetOSD
{
};

struct _Media__GetOSDResponse
{
};

struct _Media__GetOSDOptions
{
};

struct _Media__GetOSDOptionsResponse
{
};

struct _Media__SetOSD
{
};

struct _Media__SetOSDResponse
{
};

struct _Media__CreateOSD
{
};

struct _Media__CreateOSDResponse
{
};

struct _Media__DeleteOSD
{
};

struct _Media__DeleteOSDResponse
{
};

struct _Media__GetAudioOutputs
{
};

struct _Media__GetAudioOutputsResponse
{
};

struct _Media__AddAudioOutputConfiguration
{
};

struct _Media__AddAudioOutputConfigurationResponse
{
};

struct _Media__RemoveAudioOutputConfiguration
{
};

struct _Media__RemoveAudioOutputConfigurationResponse
{
};

struct _Media__AddAudioDecoderConfiguration
{
};

struct _Media__AddAudioDecoderConfigurationResponse
{
};

struct _Media__RemoveAudioDecoderConfiguration
{
};

struct _Media__RemoveAudioDecoderConfigurationResponse
{
};

struct _Media__GetAudioOutputConfigurations
{
};

struct _Media__GetAudioOutputConfigurationsResponse
{
};

struct _Media__GetAudioDecoderConfigurations
{
};

struct _Media__GetAudioDecoderConfigurationsResponse
{
};

struct _Media__GetAudioOutputConfiguration
{
};

struct _Media__GetAudioOutputConfigurationResponse
{
};

struct _Media__GetAudioDecoderConfiguration
{
};

struct _Media__GetAudioDecoderConfigurationResponse
{
};

struct _Media__GetCompatibleAudioOutputConfigurations
{
};

struct _Media__GetCompatibleAudioOutputConfigurationsResponse
{
};

struct _Media__GetCompatibleAudioDecoderConfigurations
{
};

struct _Media__GetCompatibleAudioDecoderConfigurationsResponse
{
};

struct _Media__SetAudioOutputConfiguration
{
};

struct _Media__SetAudioOutputConfigurationResponse
{
};

struct _Media__SetAudioDecoderConfiguration
{
};

struct _Media__SetAudioDecoderConfigurationResponse
{
};

struct _Media__GetAudioOutputConfigurationOptions
{
};

struct _Media__GetAudioOutputConfigurationOptionsResponse
{
};

struct _Media__GetAudioDecoderConfigurationOptions
{
};

struct _Media__GetAudioDecoderConfigurationOptionsResponse
{
};

//gsoap Media service method-action: GetVideoSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfigurations
int __Media__GetVideoSourceConfigurations(struct _Media__GetVideoSourceConfigurations *Media__GetVideoSourceConfigurations,
                 struct _Media__GetVideoSourceConfigurationsResponse *Media__GetVideoSourceConfigurationsResponse);

//gsoap Media service method-action: GetVideoEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfigurations
int __Media__GetVideoEncoderConfigurations(struct _Media__GetVideoEncoderConfigurations *Media__GetVideoEncoderConfigurations,
                 struct _Media__GetVideoEncoderConfigurationsResponse *Media__GetVideoEncoderConfigurationsResponse);

//gsoap Media service method-action: GetAudioSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioSourceConfigurations
int __Media__GetAudioSourceConfigurations(struct _Media__GetAudioSourceConfigurations *Media__GetAudioSourceConfigurations,
                 struct _Media__GetAudioSourceConfigurationsResponse *Media__GetAudioSourceConfigurationsResponse);

//gsoap Media service method-action: GetAudioEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfigurations
int __Media__GetAudioEncoderConfigurations(struct _Media__GetAudioEncoderConfigurations *Media__GetAudioEncoderConfigurations,
                 struct _Media__GetAudioEncoderConfigurationsResponse *Media__GetAudioEncoderConfigurationsResponse);

//gsoap Media service method-action: GetVideoAnalyticsConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoAnalyticsConfigurations
int __Media__GetVideoAnalyticsConfigurations(struct _Media__GetVideoAnalyticsConfigurations *Media__GetVideoAnalyticsConfigurations,
                 struct _Media__GetVideoAnalyticsConfigurationsResponse *Media__GetVideoAnalyticsConfigurationsResponse);

//gsoap Media service method-action: GetMetadataConfigurations http://www.onvif.org/ver10/media/wsdl/GetMetadataConfigurations
int __Media__GetMetadataConfigurations(struct _Media__GetMetadataConfigurations *Media__GetMetadataConfigurations,
                 struct _Media__GetMetadataConfigurationsResponse *Media__GetMetadataConfigurationsResponse);

//gsoap Media service method-action: GetVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfiguration
int __Media__GetVideoSourceConfiguration(struct _Media__GetVideoSourceConfiguration *Media__GetVideoSourceConfiguration,
                 struct _Media__GetVideoSourceConfigurationResponse *Media__GetVideoSourceConfigurationResponse);

//gsoap Media service method-action: GetVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfiguration
int __Media__GetVideoEncoderConfiguration(struct _Media__GetVideoEncoderConfiguration *Media__GetVideoEncoderConfiguration,
                 struct _Media__GetVideoEncoderConfigurationResponse *Media__GetVideoEncoderConfigurationResponse);

//gsoap Media service method-action: GetAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/GetAudioSourceConfiguration
int __Media__GetAudioSourceConfiguration(struct _Media__GetAudioSourceConfiguration *Media__GetAudioSourceConfiguration,
                 struct _Media__GetAudioSourceConfigurationResponse *Media__GetAudioSourceConfigurationResponse);

//gsoap Media service method-action: GetAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfiguration
int __Media__GetAudioEncoderConfiguration(struct _Media__GetAudioEncoderConfiguration *Media__GetAudioEncoderConfiguration,
                 struct _Media__GetAudioEncoderConfigurationResponse *Media__GetAudioEncoderConfigurationResponse);

//gsoap Media service method-action: GetVideoAnalyticsConfiguration http://www.onvif.org/ver10/media/wsdl/GetVideoAnalyticsConfiguration
int __Media__GetVideoAnalyticsConfiguration(struct _Media__GetVideoAnalyticsConfiguration *Media__GetVideoAnalyticsConfiguration,
                 struct _Media__GetVideoAnalyticsConfigurationResponse *Media__GetVideoAnalyticsConfigurationResponse);

//gsoap Media service method-action: GetMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/GetMetadataConfiguration
int __Media__GetMetadataConfiguration(struct _Media__GetMetadataConfiguration *Media__GetMetadataConfiguration,
                 struct _Media__GetMetadataConfigurationResponse *Media__GetMetadataConfigurationResponse);

//gsoap Media service method-action: GetCompatibleVideoEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleVideoEncoderConfigurations
int __Media__GetCompatibleVideoEncoderConfigurations(struct _Media__GetCompatibleVideoEncoderConfigurations *Media__GetCompatibleVideoEncoderConfigurations,
                 struct _Media__GetCompatibleVideoEncoderConfigurationsResponse *Media__GetCompatibleVideoEncoderConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleVideoSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleVideoSourceConfigurations
int __Media__GetCompatibleVideoSourceConfigurations(struct _Media__GetCompatibleVideoSourceConfigurations *Media__GetCompatibleVideoSourceConfigurations,
                 struct _Media__GetCompatibleVideoSourceConfigurationsResponse *Media__GetCompatibleVideoSourceConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleAudioEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioEncoderConfigurations
int __Media__GetCompatibleAudioEncoderConfigurations(struct _Media__GetCompatibleAudioEncoderConfigurations *Media__GetCompatibleAudioEncoderConfigurations,
                 struct _Media__GetCompatibleAudioEncoderConfigurationsResponse *Media__GetCompatibleAudioEncoderConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleAudioSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioSourceConfigurations
int __Media__GetCompatibleAudioSourceConfigurations(struct _Media__GetCompatibleAudioSourceConfigurations *Media__GetCompatibleAudioSourceConfigurations,
                 struct _Media__GetCompatibleAudioSourceConfigurationsResponse *Media__GetCompatibleAudioSourceConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleVideoAnalyticsConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleVideoAnalyticsConfigurations
int __Media__GetCompatibleVideoAnalyticsConfigurations(struct _Media__GetCompatibleVideoAnalyticsConfigurations *Media__GetCompatibleVideoAnalyticsConfigurations,
                 struct _Media__GetCompatibleVideoAnalyticsConfigurationsResponse *Media__GetCompatibleVideoAnalyticsConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleMetadataConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleMetadataConfigurations
int __Media__GetCompatibleMetadataConfigurations(struct _Media__GetCompatibleMetadataConfigurations *Media__GetCompatibleMetadataConfigurations,
                 struct _Media__GetCompatibleMetadataConfigurationsResponse *Media__GetCompatibleMetadataConfigurationsResponse);

//gsoap Media service method-action: SetVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/SetVideoSourceConfiguration
int __Media__SetVideoSourceConfiguration(struct _Media__SetVideoSourceConfiguration *Media__SetVideoSourceConfiguration,
                 struct _Media__SetVideoSourceConfigurationResponse *Media__SetVideoSourceConfigurationResponse);

//gsoap Media service method-action: SetVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/SetVideoEncoderConfiguration
int __Media__SetVideoEncoderConfiguration(struct _Media__SetVideoEncoderConfiguration *Media__SetVideoEncoderConfiguration,
                 struct _Media__SetVideoEncoderConfigurationResponse *Media__SetVideoEncoderConfigurationResponse);

//gsoap Media service method-action: SetAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/SetAudioSourceConfiguration
int __Media__SetAudioSourceConfiguration(struct _Media__SetAudioSourceConfiguration *Media__SetAudioSourceConfiguration,
                 struct _Media__SetAudioSourceConfigurationResponse *Media__SetAudioSourceConfigurationResponse);

//gsoap Media service method-action: SetAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/SetAudioEncoderConfiguration
int __Media__SetAudioEncoderConfiguration(struct _Media__SetAudioEncoderConfiguration *Media__SetAudioEncoderConfiguration,
                 struct _Media__SetAudioEncoderConfigurationResponse *Media__SetAudioEncoderConfigurationResponse);

//gsoap Media service method-action: SetVideoAnalyticsConfiguration http://www.onvif.org/ver10/media/wsdl/SetVideoAnalyticsConfiguration
int __Media__SetVideoAnalyticsConfiguration(struct _Media__SetVideoAnalyticsConfiguration *Media__SetVideoAnalyticsConfiguration,
                 struct _Media__SetVideoAnalyticsConfigurationResponse *Media__SetVideoAnalyticsConfigurationResponse);

//gsoap Media service method-action: SetMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/SetMetadataConfiguration
int __Media__SetMetadataConfiguration(struct _Media__SetMetadataConfiguration *Media__SetMetadataConfiguration,
                 struct _Media__SetMetadataConfigurationResponse *Media__SetMetadataConfigurationResponse);

//gsoap Media service method-action: GetVideoSourceConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfigurationOptions
int __Media__GetVideoSourceConfigurationOptions(struct _Media__GetVideoSourceConfigurationOptions *Media__GetVideoSourceConfigurationOptions,
                 struct _Media__GetVideoSourceConfigurationOptionsResponse *Media__GetVideoSourceConfigurationOptionsResponse);

//gsoap Media service method-action: GetVideoEncoderConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfigurationOptions
int __Media__GetVideoEncoderConfigurationOptions(struct _Media__GetVideoEncoderConfigurationOptions *Media__GetVideoEncoderConfigurationOptions,
                 struct _Media__GetVideoEncoderConfigurationOptionsResponse *Media__GetVideoEncoderConfigurationOptionsResponse);

//gsoap Media service method-action: GetAudioSourceConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetAudioSourceConfigurationOptions
int __Media__GetAudioSourceConfigurationOptions(struct _Media__GetAudioSourceConfigurationOptions *Media__GetAudioSourceConfigurationOptions,
                 struct _Media__GetAudioSourceConfigurationOptionsResponse *Media__GetAudioSourceConfigurationOptionsResponse);

//gsoap Media service method-action: GetAudioEncoderConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfigurationOptions
int __Media__GetAudioEncoderConfigurationOptions(struct _Media__GetAudioEncoderConfigurationOptions *Media__GetAudioEncoderConfigurationOptions,
                 struct _Media__GetAudioEncoderConfigurationOptionsResponse *Media__GetAudioEncoderConfigurationOptionsResponse);

//gsoap Media service method-action: GetMetadataConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetMetadataConfigurationOptions
int __Media__GetMetadataConfigurationOptions(struct _Media__GetMetadataConfigurationOptions *Media__GetMetadataConfigurationOptions,
                 struct _Media__GetMetadataConfigurationOptionsResponse *Media__GetMetadataConfigurationOptionsResponse);

//gsoap Media service method-action: GetOSDs http://www.onvif.org/ver10/media/wsdl/GetOSDs
int __Media__GetOSDs(struct _Media__GetOSDs *Media__GetOSDs,
                 struct _Media__GetOSDsResponse *Media__GetOSDsResponse);

//gsoap Media service method-action: GetOSD http://www.onvif.org/ver10/media/wsdl/GetOSD
int __Media__GetOSD(struct _Media__GetOSD *Media__GetOSD,
                 struct _Media__GetOSDResponse *Media__GetOSDResponse);

//gsoap Media service method-action: GetOSDOptions http://www.onvif.org/ver10/media/wsdl/GetOSDOptions
int __Media__GetOSDOptions(struct _Media__GetOSDOptions *Media__GetOSDOptions,
                 struct _Media__GetOSDOptionsResponse *Media__GetOSDOptionsResponse);

//gsoap Media service method-action: SetOSD http://www.onvif.org/ver10/media/wsdl/SetOSD
int __Media__SetOSD(struct _Media__SetOSD *Media__SetOSD,
                 struct _Media__SetOSDResponse *Media__SetOSDResponse);

//gsoap Media service method-action: CreateOSD http://www.onvif.org/ver10/media/wsdl/CreateOSD
int __Media__CreateOSD(struct _Media__CreateOSD *Media__CreateOSD,
                 struct _Media__CreateOSDResponse *Media__CreateOSDResponse);

//gsoap Media service method-action: DeleteOSD http://www.onvif.org/ver10/media/wsdl/DeleteOSD
int __Media__DeleteOSD(struct _Media__DeleteOSD *Media__DeleteOSD,
                 struct _Media__DeleteOSDResponse *Media__DeleteOSDResponse);

//gsoap Media service method-action: GetAudioOutputs http://www.onvif.org/ver10/media/wsdl/GetAudioOutputs
int __Media__GetAudioOutputs(struct _Media__GetAudioOutputs *Media__GetAudioOutputs,
                 struct _Media__GetAudioOutputsResponse *Media__GetAudioOutputsResponse);

//gsoap Media service method-action: AddAudioOutputConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioOutputConfiguration
int __Media__AddAudioOutputConfiguration(struct _Media__AddAudioOutputConfiguration *Media__AddAudioOutputConfiguration,
                 struct _Media__AddAudioOutputConfigurationResponse *Media__AddAudioOutputConfigurationResponse);

//gsoap Media service method-action: RemoveAudioOutputConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioOutputConfiguration
int __Media__RemoveAudioOutputConfiguration(struct _Media__RemoveAudioOutputConfiguration *Media__RemoveAudioOutputConfiguration,
                 struct _Media__RemoveAudioOutputConfigurationResponse *Media__RemoveAudioOutputConfigurationResponse);

//gsoap Media service method-action: AddAudioDecoderConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioDecoderConfiguration
int __Media__AddAudioDecoderConfiguration(struct _Media__AddAudioDecoderConfiguration *Media__AddAudioDecoderConfiguration,
                 struct _Media__AddAudioDecoderConfigurationResponse *Media__AddAudioDecoderConfigurationResponse);

//gsoap Media service method-action: RemoveAudioDecoderConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioDecoderConfiguration
int __Media__RemoveAudioDecoderConfiguration(struct _Media__RemoveAudioDecoderConfiguration *Media__RemoveAudioDecoderConfiguration,
                 struct _Media__RemoveAudioDecoderConfigurationResponse *Media__RemoveAudioDecoderConfigurationResponse);

//gsoap Media service method-action: GetAudioOutputConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioOutputConfigurations
int __Media__GetAudioOutputConfigurations(struct _Media__GetAudioOutputConfigurations *Media__GetAudioOutputConfigurations,
                 struct _Media__GetAudioOutputConfigurationsResponse *Media__GetAudioOutputConfigurationsResponse);

//gsoap Media service method-action: GetAudioDecoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioDecoderConfigurations
int __Media__GetAudioDecoderConfigurations(struct _Media__GetAudioDecoderConfigurations *Media__GetAudioDecoderConfigurations,
                 struct _Media__GetAudioDecoderConfigurationsResponse *Media__GetAudioDecoderConfigurationsResponse);

//gsoap Media service method-action: GetAudioOutputConfiguration http://www.onvif.org/ver10/media/wsdl/GetAudioOutputConfiguration
int __Media__GetAudioOutputConfiguration(struct _Media__GetAudioOutputConfiguration *Media__GetAudioOutputConfiguration,
                 struct _Media__GetAudioOutputConfigurationResponse *Media__GetAudioOutputConfigurationResponse);

//gsoap Media service method-action: GetAudioDecoderConfiguration http://www.onvif.org/ver10/media/wsdl/GetAudioDecoderConfiguration
int __Media__GetAudioDecoderConfiguration(struct _Media__GetAudioDecoderConfiguration *Media__GetAudioDecoderConfiguration,
                 struct _Media__GetAudioDecoderConfigurationResponse *Media__GetAudioDecoderConfigurationResponse);

//gsoap Media service method-action: GetCompatibleAudioOutputConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioOutputConfigurations
int __Media__GetCompatibleAudioOutputConfigurations(struct _Media__GetCompatibleAudioOutputConfigurations *Media__GetCompatibleAudioOutputConfigurations,
                 struct _Media__GetCompatibleAudioOutputConfigurationsResponse *Media__GetCompatibleAudioOutputConfigurationsResponse);

//gsoap Media service method-action: GetCompatibleAudioDecoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioDecoderConfigurations
int __Media__GetCompatibleAudioDecoderConfigurations(struct _Media__GetCompatibleAudioDecoderConfigurations *Media__GetCompatibleAudioDecoderConfigurations,
                 struct _Media__GetCompatibleAudioDecoderConfigurationsResponse *Media__GetCompatibleAudioDecoderConfigurationsResponse);

//gsoap Media service method-action: SetAudioOutputConfiguration http://www.onvif.org/ver10/media/wsdl/SetAudioOutputConfiguration
int __Media__SetAudioOutputConfiguration(struct _Media__SetAudioOutputConfiguration *Media__SetAudioOutputConfiguration,
                 struct _Media__SetAudioOutputConfigurationResponse *Media__SetAudioOutputConfigurationResponse);

//gsoap Media service method-action: SetAudioDecoderConfiguration http://www.onvif.org/ver10/media/wsdl/SetAudioDecoderConfiguration
int __Media__SetAudioDecoderConfiguration(struct _Media__SetAudioDecoderConfiguration *Media__SetAudioDecoderConfiguration,
                 struct _Media__SetAudioDecoderConfigurationResponse *Media__SetAudioDecoderConfigurationResponse);

//gsoap Media service method-action: GetAudioOutputConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetAudioOutputConfigurationOptions
int __Media__GetAudioOutputConfigurationOptions(struct _Media__GetAudioOutputConfigurationOptions *Media__GetAudioOutputConfigurationOptions,
                 struct _Media__GetAudioOutputConfigurationOptionsResponse *Media__GetAudioOutputConfigurationOptionsResponse);

//gsoap Media service method-action: GetAudioDecoderConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetAudioDecoderConfigurationOptions
int __Media__GetAudioDecoderConfigurationOptions(struct _Media__GetAudioDecoderConfigurationOptions *Media__GetAudioDecoderConfigurationOptions,
                 struct _Media__GetAudioDecoderConfigurationOptionsResponse *Media__GetAudioDecoderConfigurationOptionsResponse);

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
