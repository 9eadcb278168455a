// Types of the maker's media extension service (dispatch key "vxm", beside
// the media service at "/onvif/media_service"): a video encoder
// configuration's DSCP, largest RTP packet, rate-control mode and frame
// signing, and the service's three operations on them.

//gsoap vxm schema namespace: urn:schemas-vantrel-com:onvif:vxm:1
//gsoap vxm schema elementForm: qualified
//gsoap vxm schema attributeForm: unqualified

enum vxm__RateControlMode
{
  vxm__RateControlMode__CBR,
  vxm__RateControlMode__VBR,
  vxm__RateControlMode__CVBR
};

enum vxm__CastrelSigningMode
{
  vxm__CastrelSigningMode__Off,
  vxm__CastrelSigningMode__IFrames,
  vxm__CastrelSigningMode__AllFrames
};

struct vxm__VantrelConfiguration
{
  @char *token 0;
  int *DSCP 0;  // vxm:DSCPValue
  int *MaxRTPPacketSize 0;
  enum vxm__RateControlMode *RateControl 0;
  enum vxm__CastrelSigningMode *CastrelSigning 0;
};

//gsoap vxm service name: vxmBinding
//gsoap vxm service style: document
//gsoap vxm service encoding: literal
//gsoap vxm service namespace: urn:schemas-vantrel-com:onvif:vxm:1

struct _vxm__GetVideoEncoderConfigurations
{
};

struct _vxm__GetVideoEncoderConfigurationsResponse
{
  int __sizeConfigurations 0;
  struct vxm__VantrelConfiguration *Configurations 0;
};

struct _vxm__GetVideoEncoderConfiguration
{
  char *ConfigurationToken 0;
};

struct _vxm__GetVideoEncoderConfigurationResponse
{
  struct vxm__VantrelConfiguration *Configuration 1;
};

struct _vxm__SetVideoEncoderConfiguration
{
  struct vxm__VantrelConfiguration *Configuration 0;
};

struct _vxm__SetVideoEncoderConfigurationResponse
{
};

int __vxm__GetVideoEncoderConfigurations(
    struct _vxm__GetVideoEncoderConfigurations *vxm__GetVideoEncoderConfigurations,
    struct _vxm__GetVideoEncoderConfigurationsResponse *vxm__GetVideoEncoderConfigurationsResponse);
int __vxm__GetVideoEncoderConfiguration(
    struct _vxm__GetVideoEncoderConfiguration *vxm__GetVideoEncoderConfiguration,
    struct _vxm__GetVideoEncoderConfigurationResponse *vxm__GetVideoEncoderConfigurationResponse);
int __vxm__SetVideoEncoderConfiguration(
    struct _vxm__SetVideoEncoderConfiguration *vxm__SetVideoEncoderConfiguration,
    struct _vxm__SetVideoEncoderConfigurationResponse *vxm__SetVideoEncoderConfigurationResponse);
