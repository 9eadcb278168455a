// Types of the maker's media extension service (dispatch key "vxm", beside
// the media service at "/onvif/media_service"): a video encoder
// configuration's DSCP, largest RTP packet, rate-control mode and frame
// signing.  Its operations come with the service.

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
