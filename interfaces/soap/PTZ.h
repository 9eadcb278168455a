// The ONVIF PTZ service (dispatch key "PTZ", path /onvif/ptz_service): the
// camera's PTZ node and configuration, moves, stops and home positions.
// Elements the schema requires are read as optional, so that the operations
// answer a missing one with their own fault. The records of the operations
// the camera refuses (preset tours, auxiliary commands, compatible
// configurations) and of the preset replies it never fills carry no members:
// the runtime skips what such a request holds.

//gsoap PTZ schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap PTZ schema elementForm: qualified
//gsoap PTZ schema attributeForm: unqualified

//gsoap PTZ service name: PTZBinding
//gsoap PTZ service style: document
//gsoap PTZ service encoding: literal
//gsoap PTZ service namespace: http://www.onvif.org/ver20/ptz/wsdl

struct PTZ__Capabilities
{
  @bool *EFlip 0;
  @bool *Reverse 0;
};

struct _PTZ__GetServiceCapabilities
{
};

struct _PTZ__GetServiceCapabilitiesResponse
{
  struct PTZ__Capabilities *Capabilities 1;
};

struct _PTZ__GetNodes
{
};

struct _PTZ__GetNodesResponse
{
  int __sizePTZNode 0;
  struct tt__PTZNode *PTZNode 0;
};

struct _PTZ__GetNode
{
  char *NodeToken 0;
};

struct _PTZ__GetNodeResponse
{
  struct tt__PTZNode *PTZNode 1;
};

struct _PTZ__GetConfigurations
{
};

struct _PTZ__GetConfigurationsResponse
{
  int __sizePTZConfiguration 0;
  struct tt__PTZConfiguration *PTZConfiguration 0;
};

struct _PTZ__GetConfiguration
{
  char *PTZConfigurationToken 0;
};

struct _PTZ__GetConfigurationResponse
{
  struct tt__PTZConfiguration *PTZConfiguration 1;
};

struct _PTZ__SetConfiguration
{
  struct tt__PTZConfiguration *PTZConfiguration 0;
  bool *ForcePersistence 0;  // not read: every change is stored
};

struct _PTZ__SetConfigurationResponse
{
};

struct _PTZ__GetConfigurationOptions
{
  char *ConfigurationToken 0;
};

struct _PTZ__GetConfigurationOptionsResponse
{
  struct tt__PTZConfigurationOptions *PTZConfigurationOptions 1;
};

struct _PTZ__SendAuxiliaryCommand
{
};

struct _PTZ__SendAuxiliaryCommandResponse
{
};

struct _PTZ__GetPresets
{
  char *ProfileToken 0;
};

struct _PTZ__GetPresetsResponse
{
  int __sizePreset 0;
  struct tt__PTZPreset *Preset 0;
};

struct _PTZ__SetPreset
{
  char *ProfileToken 0;
  char *PresetName 0;
  char *PresetToken 0;
};

struct _PTZ__SetPresetResponse
{
};

struct _PTZ__RemovePreset
{
  char *ProfileToken 0;
  char *PresetToken 0;
};

struct _PTZ__RemovePresetResponse
{
};

struct _PTZ__GotoPreset
{
  char *ProfileToken 0;
  char *PresetToken 0;
  struct tt__PTZSpeed *Speed 0;
};

struct _PTZ__GotoPresetResponse
{
};

struct _PTZ__GetStatus
{
  char *ProfileToken 0;
};

struct _PTZ__GetStatusResponse
{
  struct tt__PTZStatus *PTZStatus 1;
};

struct _PTZ__GotoHomePosition
{
  char *ProfileToken 0;
  struct tt__PTZSpeed *Speed 0;
};

struct _PTZ__GotoHomePositionResponse
{
};

struct _PTZ__SetHomePosition
{
  char *ProfileToken 0;
};

struct _PTZ__SetHomePositionResponse
{
};

struct _PTZ__ContinuousMove
{
  char *ProfileToken 0;
  struct tt__PTZSpeed *Velocity 0;
  char *Timeout 0;  // xsd:duration
};

struct _PTZ__ContinuousMoveResponse
{
};

struct _PTZ__RelativeMove
{
  char *ProfileToken 0;
  struct tt__PTZVector *Translation 0;
  struct tt__PTZSpeed *Speed 0;
};

struct _PTZ__RelativeMoveResponse
{
};

struct _PTZ__AbsoluteMove
{
  char *ProfileToken 0;
  struct tt__PTZVector *Position 0;
  struct tt__PTZSpeed *Speed 0;
};

struct _PTZ__AbsoluteMoveResponse
{
};

struct _PTZ__Stop
{
  char *ProfileToken 0;
  bool *PanTilt 0;
  bool *Zoom 0;
};

struct _PTZ__StopResponse
{
};

struct _PTZ__GetPresetTours
{
};

struct _PTZ__GetPresetToursResponse
{
};

struct _PTZ__GetPresetTour
{
};

struct _PTZ__GetPresetTourResponse
{
};

struct _PTZ__GetPresetTourOptions
{
};

struct _PTZ__GetPresetTourOptionsResponse
{
};

struct _PTZ__CreatePresetTour
{
};

struct _PTZ__CreatePresetTourResponse
{
};

struct _PTZ__ModifyPresetTour
{
};

struct _PTZ__ModifyPresetTourResponse
{
};

struct _PTZ__OperatePresetTour
{
};

struct _PTZ__OperatePresetTourResponse
{
};

struct _PTZ__RemovePresetTour
{
};

struct _PTZ__RemovePresetTourResponse
{
};

struct _PTZ__GetCompatibleConfigurations
{
};

struct _PTZ__GetCompatibleConfigurationsResponse
{
};

//gsoap PTZ service method-action: GetServiceCapabilities http://www.onvif.org/ver20/ptz/wsdl/GetServiceCapabilities
int __PTZ__GetServiceCapabilities(struct _PTZ__GetServiceCapabilities *PTZ__GetServiceCapabilities,
                   struct _PTZ__GetServiceCapabilitiesResponse *PTZ__GetServiceCapabilitiesResponse);

//gsoap PTZ service method-action: GetNodes http://www.onvif.org/ver20/ptz/wsdl/GetNodes
int __PTZ__GetNodes(struct _PTZ__GetNodes *PTZ__GetNodes,
                   struct _PTZ__GetNodesResponse *PTZ__GetNodesResponse);

//gsoap PTZ service method-action: GetNode http://www.onvif.org/ver20/ptz/wsdl/GetNode
int __PTZ__GetNode(struct _PTZ__GetNode *PTZ__GetNode,
                   struct _PTZ__GetNodeResponse *PTZ__GetNodeResponse);

//gsoap PTZ service method-action: GetConfigurations http://www.onvif.org/ver20/ptz/wsdl/GetConfigurations
int __PTZ__GetConfigurations(struct _PTZ__GetConfigurations *PTZ__GetConfigurations,
                   struct _PTZ__GetConfigurationsResponse *PTZ__GetConfigurationsResponse);

//gsoap PTZ service method-action: GetConfiguration http://www.onvif.org/ver20/ptz/wsdl/GetConfiguration
int __PTZ__GetConfiguration(struct _PTZ__GetConfiguration *PTZ__GetConfiguration,
                   struct _PTZ__GetConfigurationResponse *PTZ__GetConfigurationResponse);

//gsoap PTZ service method-action: SetConfiguration http://www.onvif.org/ver20/ptz/wsdl/SetConfiguration
int __PTZ__SetConfiguration(struct _PTZ__SetConfiguration *PTZ__SetConfiguration,
                   struct _PTZ__SetConfigurationResponse *PTZ__SetConfigurationResponse);

//gsoap PTZ service method-action: GetConfigurationOptions http://www.onvif.org/ver20/ptz/wsdl/GetConfigurationOptions
int __PTZ__GetConfigurationOptions(struct _PTZ__GetConfigurationOptions *PTZ__GetConfigurationOptions,
                   struct _PTZ__GetConfigurationOptionsResponse *PTZ__GetConfigurationOptionsResponse);

//gsoap PTZ service method-action: SendAuxiliaryCommand http://www.onvif.org/ver20/ptz/wsdl/SendAuxiliaryCommand
int __PTZ__SendAuxiliaryCommand(struct _PTZ__SendAuxiliaryCommand *PTZ__SendAuxiliaryCommand,
                   struct _PTZ__SendAuxiliaryCommandResponse *PTZ__SendAuxiliaryCommandResponse);

//gsoap PTZ service method-action: GetPresets http://www.onvif.org/ver20/ptz/wsdl/GetPresets
int __PTZ__GetPresets(struct _PTZ__GetPresets *PTZ__GetPresets,
                   struct _PTZ__GetPresetsResponse *PTZ__GetPresetsResponse);

//gsoap PTZ service method-action: SetPreset http://www.onvif.org/ver20/ptz/wsdl/SetPreset
int __PTZ__SetPreset(struct _PTZ__SetPreset *PTZ__SetPreset,
                   struct _PTZ__SetPresetResponse *PTZ__SetPresetResponse);

//gsoap PTZ service method-action: RemovePreset http://www.onvif.org/ver20/ptz/wsdl/RemovePreset
int __PTZ__RemovePreset(struct _PTZ__RemovePreset *PTZ__RemovePreset,
                   struct _PTZ__RemovePresetResponse *PTZ__RemovePresetResponse);

//gsoap PTZ service method-action: GotoPreset http://www.onvif.org/ver20/ptz/wsdl/GotoPreset
int __PTZ__GotoPreset(struct _PTZ__GotoPreset *PTZ__GotoPreset,
                   struct _PTZ__GotoPresetResponse *PTZ__GotoPresetResponse);

//gsoap PTZ service method-action: GetStatus http://www.onvif.org/ver20/ptz/wsdl/GetStatus
int __PTZ__GetStatus(struct _PTZ__GetStatus *PTZ__GetStatus,
                   struct _PTZ__GetStatusResponse *PTZ__GetStatusResponse);

//gsoap PTZ service method-action: GotoHomePosition http://www.onvif.org/ver20/ptz/wsdl/GotoHomePosition
int __PTZ__GotoHomePosition(struct _PTZ__GotoHomePosition *PTZ__GotoHomePosition,
                   struct _PTZ__GotoHomePositionResponse *PTZ__GotoHomePositionResponse);

//gsoap PTZ service method-action: SetHomePosition http://www.onvif.org/ver20/ptz/wsdl/SetHomePosition
int __PTZ__SetHomePosition(struct _PTZ__SetHomePosition *PTZ__SetHomePosition,
                   struct _PTZ__SetHomePositionResponse *PTZ__SetHomePositionResponse);

//gsoap PTZ service method-action: ContinuousMove http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove
int __PTZ__ContinuousMove(struct _PTZ__ContinuousMove *PTZ__ContinuousMove,
                   struct _PTZ__ContinuousMoveResponse *PTZ__ContinuousMoveResponse);

//gsoap PTZ service method-action: RelativeMove http://www.onvif.org/ver20/ptz/wsdl/RelativeMove
int __PTZ__RelativeMove(struct _PTZ__RelativeMove *PTZ__RelativeMove,
                   struct _PTZ__RelativeMoveResponse *PTZ__RelativeMoveResponse);

//gsoap PTZ service method-action: AbsoluteMove http://www.onvif.org/ver20/ptz/wsdl/AbsoluteMove
int __PTZ__AbsoluteMove(struct _PTZ__AbsoluteMove *PTZ__AbsoluteMove,
                   struct _PTZ__AbsoluteMoveResponse *PTZ__AbsoluteMoveResponse);

//gsoap PTZ service method-action: Stop http://www.onvif.org/ver20/ptz/wsdl/Stop
int __PTZ__Stop(struct _PTZ__Stop *PTZ__Stop,
                   struct _PTZ__StopResponse *PTZ__StopResponse);

//gsoap PTZ service method-action: GetPresetTours http://www.onvif.org/ver20/ptz/wsdl/GetPresetTours
int __PTZ__GetPresetTours(struct _PTZ__GetPresetTours *PTZ__GetPresetTours,
                   struct _PTZ__GetPresetToursResponse *PTZ__GetPresetToursResponse);

//gsoap PTZ service method-action: GetPresetTour http://www.onvif.org/ver20/ptz/wsdl/GetPresetTour
int __PTZ__GetPresetTour(struct _PTZ__GetPresetTour *PTZ__GetPresetTour,
                   struct _PTZ__GetPresetTourResponse *PTZ__GetPresetTourResponse);

//gsoap PTZ service method-action: GetPresetTourOptions http://www.onvif.org/ver20/ptz/wsdl/GetPresetTourOptions
int __PTZ__GetPresetTourOptions(struct _PTZ__GetPresetTourOptions *PTZ__GetPresetTourOptions,
                   struct _PTZ__GetPresetTourOptionsResponse *PTZ__GetPresetTourOptionsResponse);

//gsoap PTZ service method-action: CreatePresetTour http://www.onvif.org/ver20/ptz/wsdl/CreatePresetTour
int __PTZ__CreatePresetTour(struct _PTZ__CreatePresetTour *PTZ__CreatePresetTour,
                   struct _PTZ__CreatePresetTourResponse *PTZ__CreatePresetTourResponse);

//gsoap PTZ service method-action: ModifyPresetTour http://www.onvif.org/ver20/ptz/wsdl/ModifyPresetTour
int __PTZ__ModifyPresetTour(struct _PTZ__ModifyPresetTour *PTZ__ModifyPresetTour,
                   struct _PTZ__ModifyPresetTourResponse *PTZ__ModifyPresetTourResponse);

//gsoap PTZ service method-action: OperatePresetTour http://www.onvif.org/ver20/ptz/wsdl/OperatePresetTour
int __PTZ__OperatePresetTour(struct _PTZ__OperatePresetTour *PTZ__OperatePresetTour,
                   struct _PTZ__OperatePresetTourResponse *PTZ__OperatePresetTourResponse);

//gsoap PTZ service method-action: RemovePresetTour http://www.onvif.org/ver20/ptz/wsdl/RemovePresetTour
int __PTZ__RemovePresetTour(struct _PTZ__RemovePresetTour *PTZ__RemovePresetTour,
                   struct _PTZ__RemovePresetTourResponse *PTZ__RemovePresetTourResponse);

//gsoap PTZ service method-action: GetCompatibleConfigurations http://www.onvif.org/ver20/ptz/wsdl/GetCompatibleConfigurations
int __PTZ__GetCompatibleConfigurations(struct _PTZ__GetCompatibleConfigurations *PTZ__GetCompatibleConfigurations,
                   struct _PTZ__GetCompatibleConfigurationsResponse *PTZ__GetCompatibleConfigurationsResponse);
