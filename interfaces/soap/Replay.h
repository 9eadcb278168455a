// The ONVIF replay service (dispatch key "Replay"): where a client fetches
// the camera's one recording for playback. It keeps no configuration of its
// own. Every request element is optional here so that a missing one reaches
// the operation, which answers it with a fault.

//gsoap Replay schema namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap Replay schema elementForm: qualified
//gsoap Replay schema attributeForm: unqualified

//gsoap Replay service name: ReplayBinding
//gsoap Replay service style: document
//gsoap Replay service encoding: literal
//gsoap Replay service namespace: http://www.onvif.org/ver10/replay/wsdl

struct Replay__Capabilities
{
  @bool *ReversePlayback 0;
  @char *SessionTimeoutRange 0;  // a list of two numbers of seconds
  @bool *RTP_USCORERTSP_USCORETCP 0;
};

struct _Replay__GetServiceCapabilities
{
};

struct _Replay__GetServiceCapabilitiesResponse
{
  struct Replay__Capabilities *Capabilities 1;
};

struct _Replay__GetReplayUri
{
  struct tt__StreamSetup *StreamSetup 0;
  char *RecordingToken 0;
};

struct _Replay__GetReplayUriResponse
{
  char *Uri 1;
};

struct _Replay__GetReplayConfiguration
{
};

struct _Replay__GetReplayConfigurationResponse
{
  struct tt__ReplayConfiguration *Configuration 1;
};

struct _Replay__SetReplayConfiguration
{
  struct tt__ReplayConfiguration *Configuration 0;
};

struct _Replay__SetReplayConfigurationResponse
{
};

//gsoap Replay service method-action: GetServiceCapabilities http://www.onvif.org/ver10/replay/wsdl/GetServiceCapabilities
int __Replay__GetServiceCapabilities(struct _Replay__GetServiceCapabilities *Replay__GetServiceCapabilities,
                   struct _Replay__GetServiceCapabilitiesResponse *Replay__GetServiceCapabilitiesResponse);

//gsoap Replay service method-action: GetReplayUri http://www.onvif.org/ver10/replay/wsdl/GetReplayUri
int __Replay__GetReplayUri(struct _Replay__GetReplayUri *Replay__GetReplayUri,
                   struct _Replay__GetReplayUriResponse *Replay__GetReplayUriResponse);

//gsoap Replay service method-action: GetReplayConfiguration http://www.onvif.org/ver10/replay/wsdl/GetReplayConfiguration
int __Replay__GetReplayConfiguration(struct _Replay__GetReplayConfiguration *Replay__GetReplayConfiguration,
                   struct _Replay__GetReplayConfigurationResponse *Replay__GetReplayConfigurationResponse);

//gsoap Replay service method-action: SetReplayConfiguration http://www.onvif.org/ver10/replay/wsdl/SetReplayConfiguration
int __Replay__SetReplayConfiguration(struct _Replay__SetReplayConfiguration *Replay__SetReplayConfiguration,
                   struct _Replay__SetReplayConfigurationResponse *Replay__SetReplayConfigurationResponse);
