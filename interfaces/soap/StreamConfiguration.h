// Types and operations of the Castrel StreamConfiguration service (dispatch
// key "StreamConfiguration"): stream IDs, named settings, their options, query
// results, presets and the resource utilisation report.

//gsoap StreamConfiguration schema namespace: urn:schemas-vantrel-com:service:StreamConfiguration:1
//gsoap StreamConfiguration service style: document
//gsoap StreamConfiguration service encoding: literal

typedef char *xsd__decimal;  // decimal number as text

struct StreamConfiguration__StreamID
{
  char *type 1;  // "video"
  int id 1;      // 0 primary, 1 secondary, 2 quick view
};

struct StreamConfiguration__Resolution
{
  int width 1;
  int height 1;
};

// One named setting with the one value element its name calls for.
struct StreamConfiguration__Setting
{
  char *name 1;
  xsd__decimal decimalValue 0;
  char *stringValue 0;
  struct StreamConfiguration__Resolution *resolutionValue 0;
  int *intValue 0;
  bool *booleanValue 0;
};

struct StreamConfiguration__StreamSettings
{
  int __sizesetting 0;
  struct StreamConfiguration__Setting *setting 0;
};

struct StreamConfiguration__StreamIDSettings
{
  struct StreamConfiguration__StreamID *stream 1;
  struct StreamConfiguration__StreamSettings *settings 1;
};

struct StreamConfiguration__StreamIDSettingsList
{
  int __sizestreamIDSettings 0;
  struct StreamConfiguration__StreamIDSettings *streamIDSettings 0;
};

// The rest of the service: the option records, the query results and the
// eleven operations.  Document/literal; the children of every element are
// unqualified.  Elements whose absence the operations report are pointers.

struct StreamConfiguration__StringEnumeration
{
  int __sizevalue 0;
  char **value 0;
};

struct StreamConfiguration__FreeFormString
{
  int maxLength 1;
};

struct StreamConfiguration__DecimalEnumeration
{
  int __sizevalue 0;
  xsd__decimal *value 0;
};

struct StreamConfiguration__ResolutionEnumeration
{
  int __sizevalue 0;
  struct StreamConfiguration__Resolution *value 0;
};

struct StreamConfiguration__IntRange
{
  int minValue 1;
  int maxValue 1;
  int *default_ 0;  // element "default"
};

struct StreamConfiguration__BooleanOption
{
  bool *default_ 0;  // element "default"
};

// The values one setting may take: its name and one kind of option.
struct StreamConfiguration__SettingOptions
{
  char *name 1;
  struct StreamConfiguration__StringEnumeration *stringEnumeration 0;
  struct StreamConfiguration__FreeFormString *freeFormString 0;
  struct StreamConfiguration__DecimalEnumeration *decimalEnumeration 0;
  struct StreamConfiguration__ResolutionEnumeration *resolutionEnumeration 0;
  struct StreamConfiguration__IntRange *intRange 0;
  struct StreamConfiguration__BooleanOption *boolean 0;
};

struct StreamConfiguration__QueryResult
{
  int __sizesetting 0;
  struct StreamConfiguration__Setting *setting 0;
  int __sizesettingOptions 0;
  struct StreamConfiguration__SettingOptions *settingOptions 0;
};

struct StreamConfiguration__StreamConfigurationInfo
{
  struct StreamConfiguration__StreamID *stream 1;
  struct StreamConfiguration__QueryResult *result 1;
};

struct StreamConfiguration__ResourceUtilization
{
  char *resource 1;
  int utilizationPct 1;
};

struct StreamConfiguration__ConfigurationInfo
{
  int __sizeresourceUtilization 0;
  struct StreamConfiguration__ResourceUtilization *resourceUtilization 0;
  int __sizestreamInfo 0;
  struct StreamConfiguration__StreamConfigurationInfo *streamInfo 0;
};

struct StreamConfiguration__Preset
{
  char *descriptiveName 1;
  bool valid 1;
  struct StreamConfiguration__StreamIDSettingsList *streamSettings 1;
};

struct StreamConfiguration__PresetList
{
  int __sizepreset 0;
  struct StreamConfiguration__Preset *preset 0;
};

struct StreamConfiguration__GetStreamCount { };
struct StreamConfiguration__GetStreamCountResponse { int streamCount 1; };
int __StreamConfiguration__GetStreamCount(
    struct StreamConfiguration__GetStreamCount *StreamConfiguration__GetStreamCount,
    struct StreamConfiguration__GetStreamCountResponse *StreamConfiguration__GetStreamCountResponse);

struct StreamConfiguration__GetCurrentConfiguration
{
  struct StreamConfiguration__StreamID *stream 0;
};
struct StreamConfiguration__GetCurrentConfigurationResponse
{
  struct StreamConfiguration__QueryResult *result 1;
};
int __StreamConfiguration__GetCurrentConfiguration(
    struct StreamConfiguration__GetCurrentConfiguration *StreamConfiguration__GetCurrentConfiguration,
    struct StreamConfiguration__GetCurrentConfigurationResponse *StreamConfiguration__GetCurrentConfigurationResponse);

struct StreamConfiguration__QueryOptions
{
  struct StreamConfiguration__StreamID *stream 0;
  struct StreamConfiguration__StreamSettings *filter 0;
};
struct StreamConfiguration__QueryOptionsResponse
{
  struct StreamConfiguration__QueryResult *result 1;
};
int __StreamConfiguration__QueryOptions(
    struct StreamConfiguration__QueryOptions *StreamConfiguration__QueryOptions,
    struct StreamConfiguration__QueryOptionsResponse *StreamConfiguration__QueryOptionsResponse);

struct StreamConfiguration__SaveSettings
{
  struct StreamConfiguration__StreamID *stream 0;
  struct StreamConfiguration__StreamSettings *settings 0;
};
struct StreamConfiguration__SaveSettingsResponse { };
int __StreamConfiguration__SaveSettings(
    struct StreamConfiguration__SaveSettings *StreamConfiguration__SaveSettings,
    struct StreamConfiguration__SaveSettingsResponse *StreamConfiguration__SaveSettingsResponse);

struct StreamConfiguration__GetAllSettings
{
  char *streamType 0;  // not used
};
struct StreamConfiguration__GetAllSettingsResponse
{
  struct StreamConfiguration__StreamIDSettingsList *streamSettingsList 1;
};
int __StreamConfiguration__GetAllSettings(
    struct StreamConfiguration__GetAllSettings *StreamConfiguration__GetAllSettings,
    struct StreamConfiguration__GetAllSettingsResponse *StreamConfiguration__GetAllSettingsResponse);

struct StreamConfiguration__GetAllCurrentConfiguration
{
  char *streamType 0;  // not used
};
struct StreamConfiguration__GetAllCurrentConfigurationResponse
{
  struct StreamConfiguration__ConfigurationInfo *result 1;
};
int __StreamConfiguration__GetAllCurrentConfiguration(
    struct StreamConfiguration__GetAllCurrentConfiguration *StreamConfiguration__GetAllCurrentConfiguration,
    struct StreamConfiguration__GetAllCurrentConfigurationResponse *StreamConfiguration__GetAllCurrentConfigurationResponse);

struct StreamConfiguration__QueryAllOptions
{
  char *streamType 0;  // not used
  struct StreamConfiguration__StreamIDSettingsList *streamSettingsList 0;
};
struct StreamConfiguration__QueryAllOptionsResponse
{
  struct StreamConfiguration__ConfigurationInfo *result 1;
};
int __StreamConfiguration__QueryAllOptions(
    struct StreamConfiguration__QueryAllOptions *StreamConfiguration__QueryAllOptions,
    struct StreamConfiguration__QueryAllOptionsResponse *StreamConfiguration__QueryAllOptionsResponse);

struct StreamConfiguration__SaveAllSettings
{
  char *streamType 0;  // not used
  struct StreamConfiguration__StreamIDSettingsList *streamSettingsList 0;
};
struct StreamConfiguration__SaveAllSettingsResponse { };
int __StreamConfiguration__SaveAllSettings(
    struct StreamConfiguration__SaveAllSettings *StreamConfiguration__SaveAllSettings,
    struct StreamConfiguration__SaveAllSettingsResponse *StreamConfiguration__SaveAllSettingsResponse);

struct StreamConfiguration__ApplyDynamicSettings
{
  char *streamType 0;  // not used
  struct StreamConfiguration__StreamIDSettingsList *streamSettingsList 0;
};
struct StreamConfiguration__ApplyDynamicSettingsResponse { };
int __StreamConfiguration__ApplyDynamicSettings(
    struct StreamConfiguration__ApplyDynamicSettings *StreamConfiguration__ApplyDynamicSettings,
    struct StreamConfiguration__ApplyDynamicSettingsResponse *StreamConfiguration__ApplyDynamicSettingsResponse);

struct StreamConfiguration__GetPresets { };
struct StreamConfiguration__GetPresetsResponse
{
  struct StreamConfiguration__PresetList *result 1;
};
int __StreamConfiguration__GetPresets(
    struct StreamConfiguration__GetPresets *StreamConfiguration__GetPresets,
    struct StreamConfiguration__GetPresetsResponse *StreamConfiguration__GetPresetsResponse);

struct StreamConfiguration__GetCurrentPresetName { };
struct StreamConfiguration__GetCurrentPresetNameResponse
{
  char *presetName 1;
};
int __StreamConfiguration__GetCurrentPresetName(
    struct StreamConfiguration__GetCurrentPresetName *StreamConfiguration__GetCurrentPresetName,
    struct StreamConfiguration__GetCurrentPresetNameResponse *StreamConfiguration__GetCurrentPresetNameResponse);
