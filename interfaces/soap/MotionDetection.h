// Types and operations of the Castrel MotionDetection service (dispatch key
// "MotionDetection"): the motion-detection grid, its three regions (box,
// base64 cell mask, sensitivity, threshold in cells, alarm flag) and the
// alarm silence.  Document/literal; the children of every element are
// unqualified.  "asyncId" is a pointer so that an absent one stays absent in
// the reply.

//gsoap MotionDetection schema namespace: urn:schemas-vantrel-com:service:MotionDetection:1
//gsoap MotionDetection service style: document
//gsoap MotionDetection service encoding: literal

struct MotionDetection__coordinate
{
  @char *position 0;  // "upperLeft" or "lowerRight"
  int row 1;
  int column 1;
};

struct MotionDetection__Region
{
  char *name 1;
  int __sizecoordinate 0;
  struct MotionDetection__coordinate *coordinate 0;
  int sensitivity 1;
  int threshold 1;  // grid cells
  char *mask 1;
  int alarmEnabled 1;
};

struct MotionDetection__MDRegionList
{
  int __sizeregion 0;
  struct MotionDetection__Region *region 0;
};

struct MotionDetection__MDConfig
{
  int rows 1;
  int columns 1;
  int maxSensitivity 1;
  int maxRegions 1;
  int alarmEnabled 1;
};

struct MotionDetection__ClearMDRegions { int *asyncId 0; };
struct MotionDetection__ClearMDRegionsResponse { int *asyncId 0; };
int __MotionDetection__ClearMDRegions(
    struct MotionDetection__ClearMDRegions *MotionDetection__ClearMDRegions,
    struct MotionDetection__ClearMDRegionsResponse *MotionDetection__ClearMDRegionsResponse);

struct MotionDetection__GetAlarmState { };
struct MotionDetection__GetAlarmStateResponse { int alarmState 1; };
int __MotionDetection__GetAlarmState(
    struct MotionDetection__GetAlarmState *MotionDetection__GetAlarmState,
    struct MotionDetection__GetAlarmStateResponse *MotionDetection__GetAlarmStateResponse);

struct MotionDetection__GetEnabled { int *asyncId 0; };
struct MotionDetection__GetEnabledResponse { int enabled 1; int *asyncId 0; };
int __MotionDetection__GetEnabled(
    struct MotionDetection__GetEnabled *MotionDetection__GetEnabled,
    struct MotionDetection__GetEnabledResponse *MotionDetection__GetEnabledResponse);

struct MotionDetection__GetGridSize { int *asyncId 0; };
struct MotionDetection__GetGridSizeResponse { int rows 1; int columns 1; int *asyncId 0; };
int __MotionDetection__GetGridSize(
    struct MotionDetection__GetGridSize *MotionDetection__GetGridSize,
    struct MotionDetection__GetGridSizeResponse *MotionDetection__GetGridSizeResponse);

struct MotionDetection__GetMDConfiguration { };
struct MotionDetection__GetMDConfigurationResponse { struct MotionDetection__MDConfig *mdConfig 1; };
int __MotionDetection__GetMDConfiguration(
    struct MotionDetection__GetMDConfiguration *MotionDetection__GetMDConfiguration,
    struct MotionDetection__GetMDConfigurationResponse *MotionDetection__GetMDConfigurationResponse);

struct MotionDetection__GetMDRegions { int *asyncId 0; };
struct MotionDetection__GetMDRegionsResponse
{
  struct MotionDetection__MDRegionList *regionList 1;
  int *asyncId 0;
};
int __MotionDetection__GetMDRegions(
    struct MotionDetection__GetMDRegions *MotionDetection__GetMDRegions,
    struct MotionDetection__GetMDRegionsResponse *MotionDetection__GetMDRegionsResponse);

struct MotionDetection__GetMaxRegions { int *asyncId 0; };
struct MotionDetection__GetMaxRegionsResponse { int maxRegions 1; int *asyncId 0; };
int __MotionDetection__GetMaxRegions(
    struct MotionDetection__GetMaxRegions *MotionDetection__GetMaxRegions,
    struct MotionDetection__GetMaxRegionsResponse *MotionDetection__GetMaxRegionsResponse);

struct MotionDetection__GetMaxSensitivity { int *asyncId 0; };
struct MotionDetection__GetMaxSensitivityResponse { int maxSensitivity 1; int *asyncId 0; };
int __MotionDetection__GetMaxSensitivity(
    struct MotionDetection__GetMaxSensitivity *MotionDetection__GetMaxSensitivity,
    struct MotionDetection__GetMaxSensitivityResponse *MotionDetection__GetMaxSensitivityResponse);

struct MotionDetection__ResetMDConfiguration { };
struct MotionDetection__ResetMDConfigurationResponse { };
int __MotionDetection__ResetMDConfiguration(
    struct MotionDetection__ResetMDConfiguration *MotionDetection__ResetMDConfiguration,
    struct MotionDetection__ResetMDConfigurationResponse *MotionDetection__ResetMDConfigurationResponse);

struct MotionDetection__SetEnabled { int enabled 1; int *asyncId 0; };
struct MotionDetection__SetEnabledResponse { int *asyncId 0; };
int __MotionDetection__SetEnabled(
    struct MotionDetection__SetEnabled *MotionDetection__SetEnabled,
    struct MotionDetection__SetEnabledResponse *MotionDetection__SetEnabledResponse);

struct MotionDetection__SetMDConfiguration { struct MotionDetection__MDConfig *mdConfig 0; };
struct MotionDetection__SetMDConfigurationResponse { };
int __MotionDetection__SetMDConfiguration(
    struct MotionDetection__SetMDConfiguration *MotionDetection__SetMDConfiguration,
    struct MotionDetection__SetMDConfigurationResponse *MotionDetection__SetMDConfigurationResponse);

struct MotionDetection__SetMDRegions
{
  struct MotionDetection__MDRegionList *regionList 0;
  int *asyncId 0;
};
struct MotionDetection__SetMDRegionsResponse { int *asyncId 0; };
int __MotionDetection__SetMDRegions(
    struct MotionDetection__SetMDRegions *MotionDetection__SetMDRegions,
    struct MotionDetection__SetMDRegionsResponse *MotionDetection__SetMDRegionsResponse);
