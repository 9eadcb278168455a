// The maker's I/O extension service (dispatch key "vxio"): relay repeat
// counts and off times, digital input idle states, supervision and debounce
// times.

//gsoap vxio schema namespace: urn:schemas-vantrel-com:onvif:vxio:1
//gsoap vxio schema elementForm: qualified
//gsoap vxio schema attributeForm: unqualified

//gsoap vxio service name: vxioBinding
//gsoap vxio service style: document
//gsoap vxio service encoding: literal
//gsoap vxio service namespace: urn:schemas-vantrel-com:onvif:vxio:1

enum vxio__DigitalInputIdleState
{
  vxio__DigitalInputIdleState__closed = 0,
  vxio__DigitalInputIdleState__open = 1
};

struct vxio__RelayOutput
{
  int *RepeatCount 0;
  char *OffTime 0;  // xsd:duration; always written
  @char *token 0;
};

struct vxio__DigitalInput
{
  enum vxio__DigitalInputIdleState *IdleState 0;
  bool *Supervised 0;
  char *Debounce 0;  // xsd:duration; always written
  @char *token 0;
};

struct _vxio__GetRelayOutputs
{
};

struct _vxio__GetRelayOutputsResponse
{
  int __sizeRelayOutputs 0;
  struct vxio__RelayOutput *RelayOutputs 0;
};

struct _vxio__SetRelayOutputSettings
{
  struct vxio__RelayOutput *RelayOutput 0;
};

struct _vxio__SetRelayOutputSettingsResponse
{
};

struct _vxio__GetDigitalInputs
{
};

struct _vxio__GetDigitalInputsResponse
{
  int __sizeDigitalInputs 0;
  struct vxio__DigitalInput *DigitalInputs 0;
};

struct _vxio__SetDigitalInputSettings
{
  struct vxio__DigitalInput *DigitalInput 0;
};

struct _vxio__SetDigitalInputSettingsResponse
{
};

int __vxio__GetRelayOutputs(struct _vxio__GetRelayOutputs *vxio__GetRelayOutputs,
                            struct _vxio__GetRelayOutputsResponse *vxio__GetRelayOutputsResponse);
int __vxio__SetRelayOutputSettings(
    struct _vxio__SetRelayOutputSettings *vxio__SetRelayOutputSettings,
    struct _vxio__SetRelayOutputSettingsResponse *vxio__SetRelayOutputSettingsResponse);
int __vxio__GetDigitalInputs(struct _vxio__GetDigitalInputs *vxio__GetDigitalInputs,
                             struct _vxio__GetDigitalInputsResponse *vxio__GetDigitalInputsResponse);
int __vxio__SetDigitalInputSettings(
    struct _vxio__SetDigitalInputSettings *vxio__SetDigitalInputSettings,
    struct _vxio__SetDigitalInputSettingsResponse *vxio__SetDigitalInputSettingsResponse);
