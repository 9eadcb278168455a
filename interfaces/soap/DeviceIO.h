// The ONVIF device I/O service (dispatch key "DeviceIO"): the relay outputs
// and digital inputs with their settings, and the video, audio and serial
// port operations the camera answers as not implemented (their records carry
// no members: the runtime skips what such a request holds).

//gsoap DeviceIO schema namespace: http://www.onvif.org/ver10/deviceIO/wsdl
//gsoap DeviceIO schema elementForm: qualified
//gsoap DeviceIO schema attributeForm: unqualified

//gsoap DeviceIO service name: DeviceIOBinding
//gsoap DeviceIO service style: document
//gsoap DeviceIO service encoding: literal
//gsoap DeviceIO service namespace: http://www.onvif.org/ver10/deviceIO/wsdl

struct DeviceIO__Capabilities
{
  @int *VideoSources 0;
  @int *VideoOutputs 0;
  @int *AudioSources 0;
  @int *AudioOutputs 0;
  @int *RelayOutputs 0;
  @int *SerialPorts 0;
  @int *DigitalInputs 0;
};

struct DeviceIO__RelayOutputOptions
{
  int __sizeMode 1;
  enum tt__RelayMode *Mode 1;
  char *DelayTimes 0;  // a list of seconds: minimum and maximum
  bool *Discrete 0;
  @char *token 1;
};

struct _DeviceIO__GetServiceCapabilities
{
};

struct _DeviceIO__GetServiceCapabilitiesResponse
{
  struct DeviceIO__Capabilities *Capabilities 1;
};

struct _DeviceIO__GetRelayOutputs
{
};

struct _DeviceIO__GetRelayOutputsResponse
{
  int __sizeRelayOutputs 0;
  struct tt__RelayOutput *RelayOutputs 0;
};

struct _DeviceIO__SetRelayOutputSettings
{
  struct tt__RelayOutput *RelayOutput 0;
};

struct _DeviceIO__SetRelayOutputSettingsResponse
{
};

struct _DeviceIO__SetRelayOutputState
{
  char *RelayOutputToken 0;
  enum tt__RelayLogicalState LogicalState 1;
};

struct _DeviceIO__SetRelayOutputStateResponse
{
};

struct _DeviceIO__GetDigitalInputs
{
};

struct _DeviceIO__GetDigitalInputsResponse
{
  int __sizeDigitalInputs 0;
  struct tt__DigitalInput *DigitalInputs 0;
};

struct _DeviceIO__GetRelayOutputOptions
{
  char *RelayOutputToken 0;
};

struct _DeviceIO__GetRelayOutputOptionsResponse
{
  int __sizeRelayOutputOptions 0;
  struct DeviceIO__RelayOutputOptions *RelayOutputOptions 0;
};

struct _DeviceIO__GetAudioSources
{
};

struct _DeviceIO__GetAudioSourcesResponse
{
};

struct _DeviceIO__GetAudioOutputs
{
};

struct _DeviceIO__GetAudioOutputsResponse
{
};

struct _DeviceIO__GetVideoSources
{
};

struct _DeviceIO__GetVideoSourcesResponse
{
};

struct _DeviceIO__GetVideoOutputs
{
};

struct _DeviceIO__GetVideoOutputsResponse
{
};

struct _DeviceIO__GetVideoSourceConfiguration
{
};

struct _DeviceIO__GetVideoSourceConfigurationResponse
{
};

struct _DeviceIO__GetVideoOutputConfiguration
{
};

struct _DeviceIO__GetVideoOutputConfigurationResponse
{
};

struct _DeviceIO__GetAudioSourceConfiguration
{
};

struct _DeviceIO__GetAudioSourceConfigurationResponse
{
};

struct _DeviceIO__GetAudioOutputConfiguration
{
};

struct _DeviceIO__GetAudioOutputConfigurationResponse
{
};

struct _DeviceIO__SetVideoSourceConfiguration
{
};

struct _DeviceIO__SetVideoSourceConfigurationResponse
{
};

struct _DeviceIO__SetVideoOutputConfiguration
{
};

struct _DeviceIO__SetVideoOutputConfigurationResponse
{
};

struct _DeviceIO__SetAudioSourceConfiguration
{
};

struct _DeviceIO__SetAudioSourceConfigurationResponse
{
};

struct _DeviceIO__SetAudioOutputConfiguration
{
};

struct _DeviceIO__SetAudioOutputConfigurationResponse
{
};

struct _DeviceIO__GetVideoSourceConfigurationOptions
{
};

struct _DeviceIO__GetVideoSourceConfigurationOptionsResponse
{
};

struct _DeviceIO__GetVideoOutputConfigurationOptions
{
};

struct _DeviceIO__GetVideoOutputConfigurationOptionsResponse
{
};

struct _DeviceIO__GetAudioSourceConfigurationOptions
{
};

struct _DeviceIO__GetAudioSourceConfigurationOptionsResponse
{
};

struct _DeviceIO__GetAudioOutputConfigurationOptions
{
};

struct _DeviceIO__GetAudioOutputConfigurationOptionsResponse
{
};

struct _DeviceIO__GetSerialPorts
{
};

struct _DeviceIO__GetSerialPortsResponse
{
};

struct _DeviceIO__GetSerialPortConfiguration
{
};

struct _DeviceIO__GetSerialPortConfigurationResponse
{
};

struct _DeviceIO__SetSerialPortConfiguration
{
};

struct _DeviceIO__SetSerialPortConfigurationResponse
{
};

struct _DeviceIO__GetSerialPortConfigurationOptions
{
};

struct _DeviceIO__GetSerialPortConfigurationOptionsResponse
{
};

struct _DeviceIO__SendReceiveSerialCommand
{
};

struct _DeviceIO__SendReceiveSerialCommandResponse
{
};

//gsoap DeviceIO service method-action: GetServiceCapabilities http://www.onvif.org/ver10/deviceIO/wsdl/GetServiceCapabilities
int __DeviceIO__GetServiceCapabilities(struct _DeviceIO__GetServiceCapabilities *DeviceIO__GetServiceCapabilities,
                   struct _DeviceIO__GetServiceCapabilitiesResponse *DeviceIO__GetServiceCapabilitiesResponse);

//gsoap DeviceIO service method-action: GetRelayOutputs http://www.onvif.org/ver10/deviceIO/wsdl/GetRelayOutputs
int __DeviceIO__GetRelayOutputs(struct _DeviceIO__GetRelayOutputs *DeviceIO__GetRelayOutputs,
                   struct _DeviceIO__GetRelayOutputsResponse *DeviceIO__GetRelayOutputsResponse);

//gsoap DeviceIO service method-action: SetRelayOutputSettings http://www.onvif.org/ver10/deviceIO/wsdl/SetRelayOutputSettings
int __DeviceIO__SetRelayOutputSettings(struct _DeviceIO__SetRelayOutputSettings *DeviceIO__SetRelayOutputSettings,
                   struct _DeviceIO__SetRelayOutputSettingsResponse *DeviceIO__SetRelayOutputSettingsResponse);

//gsoap DeviceIO service method-action: SetRelayOutputState http://www.onvif.org/ver10/deviceIO/wsdl/SetRelayOutputState
int __DeviceIO__SetRelayOutputState(struct _DeviceIO__SetRelayOutputState *DeviceIO__SetRelayOutputState,
                   struct _DeviceIO__SetRelayOutputStateResponse *DeviceIO__SetRelayOutputStateResponse);

//gsoap DeviceIO service method-action: GetDigitalInputs http://www.onvif.org/ver10/deviceIO/wsdl/GetDigitalInputs
int __DeviceIO__GetDigitalInputs(struct _DeviceIO__GetDigitalInputs *DeviceIO__GetDigitalInputs,
                   struct _DeviceIO__GetDigitalInputsResponse *DeviceIO__GetDigitalInputsResponse);

//gsoap DeviceIO service method-action: GetRelayOutputOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetRelayOutputOptions
int __DeviceIO__GetRelayOutputOptions(struct _DeviceIO__GetRelayOutputOptions *DeviceIO__GetRelayOutputOptions,
                   struct _DeviceIO__GetRelayOutputOptionsResponse *DeviceIO__GetRelayOutputOptionsResponse);

//gsoap DeviceIO service method-action: GetAudioSources http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioSources
int __DeviceIO__GetAudioSources(struct _DeviceIO__GetAudioSources *DeviceIO__GetAudioSources,
                   struct _DeviceIO__GetAudioSourcesResponse *DeviceIO__GetAudioSourcesResponse);

//gsoap DeviceIO service method-action: GetAudioOutputs http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioOutputs
int __DeviceIO__GetAudioOutputs(struct _DeviceIO__GetAudioOutputs *DeviceIO__GetAudioOutputs,
                   struct _DeviceIO__GetAudioOutputsResponse *DeviceIO__GetAudioOutputsResponse);

//gsoap DeviceIO service method-action: GetVideoSources http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoSources
int __DeviceIO__GetVideoSources(struct _DeviceIO__GetVideoSources *DeviceIO__GetVideoSources,
                   struct _DeviceIO__GetVideoSourcesResponse *DeviceIO__GetVideoSourcesResponse);

//gsoap DeviceIO service method-action: GetVideoOutputs http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoOutputs
int __DeviceIO__GetVideoOutputs(struct _DeviceIO__GetVideoOutputs *DeviceIO__GetVideoOutputs,
                   struct _DeviceIO__GetVideoOutputsResponse *DeviceIO__GetVideoOutputsResponse);

//gsoap DeviceIO service method-action: GetVideoSourceConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoSourceConfiguration
int __DeviceIO__GetVideoSourceConfiguration(struct _DeviceIO__GetVideoSourceConfiguration *DeviceIO__GetVideoSourceConfiguration,
                   struct _DeviceIO__GetVideoSourceConfigurationResponse *DeviceIO__GetVideoSourceConfigurationResponse);

//gsoap DeviceIO service method-action: GetVideoOutputConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoOutputConfiguration
int __DeviceIO__GetVideoOutputConfiguration(struct _DeviceIO__GetVideoOutputConfiguration *DeviceIO__GetVideoOutputConfiguration,
                   struct _DeviceIO__GetVideoOutputConfigurationResponse *DeviceIO__GetVideoOutputConfigurationResponse);

//gsoap DeviceIO service method-action: GetAudioSourceConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioSourceConfiguration
int __DeviceIO__GetAudioSourceConfiguration(struct _DeviceIO__GetAudioSourceConfiguration *DeviceIO__GetAudioSourceConfiguration,
                   struct _DeviceIO__GetAudioSourceConfigurationResponse *DeviceIO__GetAudioSourceConfigurationResponse);

//gsoap DeviceIO service method-action: GetAudioOutputConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioOutputConfiguration
int __DeviceIO__GetAudioOutputConfiguration(struct _DeviceIO__GetAudioOutputConfiguration *DeviceIO__GetAudioOutputConfiguration,
                   struct _DeviceIO__GetAudioOutputConfigurationResponse *DeviceIO__GetAudioOutputConfigurationResponse);

//gsoap DeviceIO service method-action: SetVideoSourceConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/SetVideoSourceConfiguration
int __DeviceIO__SetVideoSourceConfiguration(struct _DeviceIO__SetVideoSourceConfiguration *DeviceIO__SetVideoSourceConfiguration,
                   struct _DeviceIO__SetVideoSourceConfigurationResponse *DeviceIO__SetVideoSourceConfigurationResponse);

//gsoap DeviceIO service method-action: SetVideoOutputConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/SetVideoOutputConfiguration
int __DeviceIO__SetVideoOutputConfiguration(struct _DeviceIO__SetVideoOutputConfiguration *DeviceIO__SetVideoOutputConfiguration,
                   struct _DeviceIO__SetVideoOutputConfigurationResponse *DeviceIO__SetVideoOutputConfigurationResponse);

//gsoap DeviceIO service method-action: SetAudioSourceConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/SetAudioSourceConfiguration
int __DeviceIO__SetAudioSourceConfiguration(struct _DeviceIO__SetAudioSourceConfiguration *DeviceIO__SetAudioSourceConfiguration,
                   struct _DeviceIO__SetAudioSourceConfigurationResponse *DeviceIO__SetAudioSourceConfigurationResponse);

//gsoap DeviceIO service method-action: SetAudioOutputConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/SetAudioOutputConfiguration
int __DeviceIO__SetAudioOutputConfiguration(struct _DeviceIO__SetAudioOutputConfiguration *DeviceIO__SetAudioOutputConfiguration,
                   struct _DeviceIO__SetAudioOutputConfigurationResponse *DeviceIO__SetAudioOutputConfigurationResponse);

//gsoap DeviceIO service method-action: GetVideoSourceConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoSourceConfigurationOptions
int __DeviceIO__GetVideoSourceConfigurationOptions(struct _DeviceIO__GetVideoSourceConfigurationOptions *DeviceIO__GetVideoSourceConfigurationOptions,
                   struct _DeviceIO__GetVideoSourceConfigurationOptionsResponse *DeviceIO__GetVideoSourceConfigurationOptionsResponse);

//gsoap DeviceIO service method-action: GetVideoOutputConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetVideoOutputConfigurationOptions
int __DeviceIO__GetVideoOutputConfigurationOptions(struct _DeviceIO__GetVideoOutputConfigurationOptions *DeviceIO__GetVideoOutputConfigurationOptions,
                   struct _DeviceIO__GetVideoOutputConfigurationOptionsResponse *DeviceIO__GetVideoOutputConfigurationOptionsResponse);

//gsoap DeviceIO service method-action: GetAudioSourceConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioSourceConfigurationOptions
int __DeviceIO__GetAudioSourceConfigurationOptions(struct _DeviceIO__GetAudioSourceConfigurationOptions *DeviceIO__GetAudioSourceConfigurationOptions,
                   struct _DeviceIO__GetAudioSourceConfigurationOptionsResponse *DeviceIO__GetAudioSourceConfigurationOptionsResponse);

//gsoap DeviceIO service method-action: GetAudioOutputConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetAudioOutputConfigurationOptions
int __DeviceIO__GetAudioOutputConfigurationOptions(struct _DeviceIO__GetAudioOutputConfigurationOptions *DeviceIO__GetAudioOutputConfigurationOptions,
                   struct _DeviceIO__GetAudioOutputConfigurationOptionsResponse *DeviceIO__GetAudioOutputConfigurationOptionsResponse);

//gsoap DeviceIO service method-action: GetSerialPorts http://www.onvif.org/ver10/deviceIO/wsdl/GetSerialPorts
int __DeviceIO__GetSerialPorts(struct _DeviceIO__GetSerialPorts *DeviceIO__GetSerialPorts,
                   struct _DeviceIO__GetSerialPortsResponse *DeviceIO__GetSerialPortsResponse);

//gsoap DeviceIO service method-action: GetSerialPortConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/GetSerialPortConfiguration
int __DeviceIO__GetSerialPortConfiguration(struct _DeviceIO__GetSerialPortConfiguration *DeviceIO__GetSerialPortConfiguration,
                   struct _DeviceIO__GetSerialPortConfigurationResponse *DeviceIO__GetSerialPortConfigurationResponse);

//gsoap DeviceIO service method-action: SetSerialPortConfiguration http://www.onvif.org/ver10/deviceIO/wsdl/SetSerialPortConfiguration
int __DeviceIO__SetSerialPortConfiguration(struct _DeviceIO__SetSerialPortConfiguration *DeviceIO__SetSerialPortConfiguration,
                   struct _DeviceIO__SetSerialPortConfigurationResponse *DeviceIO__SetSerialPortConfigurationResponse);

//gsoap DeviceIO service method-action: GetSerialPortConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetSerialPortConfigurationOptions
int __DeviceIO__GetSerialPortConfigurationOptions(struct _DeviceIO__GetSerialPortConfigurationOptions *DeviceIO__GetSerialPortConfigurationOptions,
                   struct _DeviceIO__GetSerialPortConfigurationOptionsResponse *DeviceIO__GetSerialPortConfigurationOptionsResponse);

//gsoap DeviceIO service method-action: SendReceiveSerialCommand http://www.onvif.org/ver10/deviceIO/wsdl/SendReceiveSerialCommand
int __DeviceIO__SendReceiveSerialCommand(struct _DeviceIO__SendReceiveSerialCommand *DeviceIO__SendReceiveSerialCommand,
                   struct _DeviceIO__SendReceiveSerialCommandResponse *DeviceIO__SendReceiveSerialCommandResponse);
