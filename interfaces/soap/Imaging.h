// The ONVIF imaging service (dispatch key "Imaging"): the imaging settings of
// the camera's video source, their options, and the focus moves and status.
// The video source token and the settings are optional here, so that a
// request without them reaches the operation and gets its fault.

//gsoap Imaging schema namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap Imaging schema elementForm: qualified
//gsoap Imaging schema attributeForm: unqualified

//gsoap Imaging service name: ImagingBinding
//gsoap Imaging service style: document
//gsoap Imaging service encoding: literal
//gsoap Imaging service namespace: http://www.onvif.org/ver20/imaging/wsdl

struct Imaging__Capabilities
{
  @bool *ImageStabilization 0;
};

struct _Imaging__GetServiceCapabilities
{
};

struct _Imaging__GetServiceCapabilitiesResponse
{
  struct Imaging__Capabilities *Capabilities 1;
};

struct _Imaging__GetImagingSettings
{
  char *VideoSourceToken 0;
};

struct _Imaging__GetImagingSettingsResponse
{
  struct tt__ImagingSettings20 *ImagingSettings 1;
};

struct _Imaging__SetImagingSettings
{
  char *VideoSourceToken 0;
  struct tt__ImagingSettings20 *ImagingSettings 0;
  bool *ForcePersistence 0;
};

struct _Imaging__SetImagingSettingsResponse
{
};

struct _Imaging__GetOptions
{
  char *VideoSourceToken 0;
};

struct _Imaging__GetOptionsResponse
{
  struct tt__ImagingOptions20 *ImagingOptions 1;
};

struct _Imaging__Move
{
  char *VideoSourceToken 0;
  struct tt__FocusMove *Focus 0;
};

struct _Imaging__MoveResponse
{
};

struct _Imaging__GetMoveOptions
{
  char *VideoSourceToken 0;
};

struct _Imaging__GetMoveOptionsResponse
{
  struct tt__MoveOptions20 *MoveOptions 1;
};

struct _Imaging__Stop
{
  char *VideoSourceToken 0;
};

struct _Imaging__StopResponse
{
};

struct _Imaging__GetStatus
{
  char *VideoSourceToken 0;
};

struct _Imaging__GetStatusResponse
{
  struct tt__ImagingStatus20 *Status 1;
};

//gsoap Imaging service method-action: GetServiceCapabilities http://www.onvif.org/ver20/imaging/wsdl/GetServiceCapabilities
int __Imaging__GetServiceCapabilities(struct _Imaging__GetServiceCapabilities *Imaging__GetServiceCapabilities,
                   struct _Imaging__GetServiceCapabilitiesResponse *Imaging__GetServiceCapabilitiesResponse);

//gsoap Imaging service method-action: GetImagingSettings http://www.onvif.org/ver20/imaging/wsdl/GetImagingSettings
int __Imaging__GetImagingSettings(struct _Imaging__GetImagingSettings *Imaging__GetImagingSettings,
                   struct _Imaging__GetImagingSettingsResponse *Imaging__GetImagingSettingsResponse);

//gsoap Imaging service method-action: SetImagingSettings http://www.onvif.org/ver20/imaging/wsdl/SetImagingSettings
int __Imaging__SetImagingSettings(struct _Imaging__SetImagingSettings *Imaging__SetImagingSettings,
                   struct _Imaging__SetImagingSettingsResponse *Imaging__SetImagingSettingsResponse);

//gsoap Imaging service method-action: GetOptions http://www.onvif.org/ver20/imaging/wsdl/GetOptions
int __Imaging__GetOptions(struct _Imaging__GetOptions *Imaging__GetOptions,
                   struct _Imaging__GetOptionsResponse *Imaging__GetOptionsResponse);

//gsoap Imaging service method-action: Move http://www.onvif.org/ver20/imaging/wsdl/Move
int __Imaging__Move(struct _Imaging__Move *Imaging__Move,
                   struct _Imaging__MoveResponse *Imaging__MoveResponse);

//gsoap Imaging service method-action: GetMoveOptions http://www.onvif.org/ver20/imaging/wsdl/GetMoveOptions
int __Imaging__GetMoveOptions(struct _Imaging__GetMoveOptions *Imaging__GetMoveOptions,
                   struct _Imaging__GetMoveOptionsResponse *Imaging__GetMoveOptionsResponse);

//gsoap Imaging service method-action: Stop http://www.onvif.org/ver20/imaging/wsdl/Stop
int __Imaging__Stop(struct _Imaging__Stop *Imaging__Stop,
                   struct _Imaging__StopResponse *Imaging__StopResponse);

//gsoap Imaging service method-action: GetStatus http://www.onvif.org/ver20/imaging/wsdl/GetStatus
int __Imaging__GetStatus(struct _Imaging__GetStatus *Imaging__GetStatus,
                   struct _Imaging__GetStatusResponse *Imaging__GetStatusResponse);
