// Types and operations of the Castrel AudioConfiguration service (dispatch
// key "AudioConfiguration"): the audio line-in settings of the three current
// audio streams, the line-in switch and what enabling line-in would take of
// the platform's resources.  Document/literal; the children of every element
// are unqualified.  Elements whose absence the operations handle are
// pointers, so that a missing one reaches them as null.

//gsoap AudioConfiguration schema namespace: urn:schemas-vantrel-com:service:AudioConfiguration:1
//gsoap AudioConfiguration service style: document
//gsoap AudioConfiguration service encoding: literal

// One setting: an audio key ("AudioMute", "Encoding", ...) and its text.
struct AudioConfiguration__AudioSetting
{
  char *name 1;
  char *value 1;
};

// The settings of one current audio stream, "Audio/Streams/Current/Stream#<n>".
struct AudioConfiguration__AudioSettings
{
  char *stream 1;
  int __sizesettings 0;
  struct AudioConfiguration__AudioSetting *settings 0;
};

// The line-in configuration: its descriptive name (left out of an answer when
// the settings hold none) and the streams.
struct AudioConfiguration__AudioSettingsGroups
{
  char *presetName 0;
  int __sizestreams 0;
  struct AudioConfiguration__AudioSettings *streams 0;
};

// A resource ("dsp", "ipipe", "cpu") and its share in whole percent.
struct AudioConfiguration__ResourceUtilization
{
  char *resource 1;
  int utilizationPct 1;
};

struct AudioConfiguration__ResourceUtilizationList
{
  int __sizeutilization 0;
  struct AudioConfiguration__ResourceUtilization *utilization 0;
};

struct AudioConfiguration__GetConfiguration { };
struct AudioConfiguration__GetConfigurationResponse
{
  struct AudioConfiguration__AudioSettingsGroups *groups 1;
};
int __AudioConfiguration__GetConfiguration(
    struct AudioConfiguration__GetConfiguration *AudioConfiguration__GetConfiguration,
    struct AudioConfiguration__GetConfigurationResponse
        *AudioConfiguration__GetConfigurationResponse);

struct AudioConfiguration__SetConfiguration
{
  bool enabled 1;
  struct AudioConfiguration__AudioSettingsGroups *groups 0;
};
struct AudioConfiguration__SetConfigurationResponse { };
int __AudioConfiguration__SetConfiguration(
    struct AudioConfiguration__SetConfiguration *AudioConfiguration__SetConfiguration,
    struct AudioConfiguration__SetConfigurationResponse
        *AudioConfiguration__SetConfigurationResponse);

struct AudioConfiguration__IsEnabled { };
struct AudioConfiguration__IsEnabledResponse { bool value 1; };
int __AudioConfiguration__IsEnabled(
    struct AudioConfiguration__IsEnabled *AudioConfiguration__IsEnabled,
    struct AudioConfiguration__IsEnabledResponse *AudioConfiguration__IsEnabledResponse);

struct AudioConfiguration__CanEnable { };
struct AudioConfiguration__CanEnableResponse { bool value 1; };
int __AudioConfiguration__CanEnable(
    struct AudioConfiguration__CanEnable *AudioConfiguration__CanEnable,
    struct AudioConfiguration__CanEnableResponse *AudioConfiguration__CanEnableResponse);

struct AudioConfiguration__GetResourceUtilization { };
struct AudioConfiguration__GetResourceUtilizationResponse
{
  struct AudioConfiguration__ResourceUtilizationList *resources 1;
};
int __AudioConfiguration__GetResourceUtilization(
    struct AudioConfiguration__GetResourceUtilization *AudioConfiguration__GetResourceUtilization,
    struct AudioConfiguration__GetResourceUtilizationResponse
        *AudioConfiguration__GetResourceUtilizationResponse);
