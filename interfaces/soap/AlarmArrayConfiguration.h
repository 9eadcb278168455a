// Types and operations of the Castrel AlarmArrayConfiguration service
// (dispatch key "AlarmArrayConfiguration"): the alarm inputs of one bank, the
// bank chosen by the number that ends the request's path.  Document/literal;
// the children of every element are unqualified.  Optional elements are
// pointers, so that a missing one reaches the operations as null.  "_USCORE"
// is an underscore of the XML names; "operator_" is the element "operator".

//gsoap AlarmArrayConfiguration schema namespace: urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1
//gsoap AlarmArrayConfiguration service style: document
//gsoap AlarmArrayConfiguration service encoding: literal

struct AlarmArrayConfiguration__PROPERTY
{
  char *name 1;
  char *value 1;
  char *comparator 1;
};

struct AlarmArrayConfiguration__PROPERTY_USCORESET
{
  int __sizeproperty 0;
  struct AlarmArrayConfiguration__PROPERTY *property 0;
};

struct AlarmArrayConfiguration__EVENT_USCOREENTRY
{
  char *uid 1;
  char *eventURI 1;
  char *eventType 1;
  char *serviceType 1;
  struct AlarmArrayConfiguration__PROPERTY_USCORESET *propertySet 1;
};

struct AlarmArrayConfiguration__EVENT_USCOREENTRIES
{
  int __sizeeventEntry 0;
  struct AlarmArrayConfiguration__EVENT_USCOREENTRY *eventEntry 0;
};

struct AlarmArrayConfiguration__OPSTACK
{
  char *operator_ 1;
  struct AlarmArrayConfiguration__EVENT_USCOREENTRIES *event_USCOREentries 1;
};

struct AlarmArrayConfiguration__COMBINED_USCOREEVENT_USCOREENTRY
{
  struct AlarmArrayConfiguration__OPSTACK *opStack 0;
};

// One input's configuration; combinedEventEntry is read and never used.
struct AlarmArrayConfiguration__AlarmConfig
{
  int *severity 0;
  int polarity 1;      // non-zero: closed at rest
  int enabled 1;
  int supervised 1;    // 1: supervised
  double dwellTime 1;  // seconds
  int physicalInput 1;
  struct AlarmArrayConfiguration__COMBINED_USCOREEVENT_USCOREENTRY *combinedEventEntry 0;
};

// Packed flag lists of a bank's inputs, one bit per input in base64.
struct AlarmArrayConfiguration__AlarmStates
{
  int *objId 0;
  int *offset 0;
  int length 1;
  char *changed 1;
  char *state1 1;
  char *state2 1;
  char *enabled 1;
};

struct AlarmArrayConfiguration__GetArraySize { };
struct AlarmArrayConfiguration__GetArraySizeResponse { int size 1; };
int __AlarmArrayConfiguration__GetArraySize(
    struct AlarmArrayConfiguration__GetArraySize *AlarmArrayConfiguration__GetArraySize,
    struct AlarmArrayConfiguration__GetArraySizeResponse
        *AlarmArrayConfiguration__GetArraySizeResponse);

struct AlarmArrayConfiguration__GetConfiguration { int alarmID 1; };
struct AlarmArrayConfiguration__GetConfigurationResponse
{
  struct AlarmArrayConfiguration__AlarmConfig *alarmConfig 0;
};
int __AlarmArrayConfiguration__GetConfiguration(
    struct AlarmArrayConfiguration__GetConfiguration *AlarmArrayConfiguration__GetConfiguration,
    struct AlarmArrayConfiguration__GetConfigurationResponse
        *AlarmArrayConfiguration__GetConfigurationResponse);

struct AlarmArrayConfiguration__SetConfiguration
{
  int alarmID 1;
  struct AlarmArrayConfiguration__AlarmConfig *alarmConfig 0;
};
struct AlarmArrayConfiguration__SetConfigurationResponse { };
int __AlarmArrayConfiguration__SetConfiguration(
    struct AlarmArrayConfiguration__SetConfiguration *AlarmArrayConfiguration__SetConfiguration,
    struct AlarmArrayConfiguration__SetConfigurationResponse
        *AlarmArrayConfiguration__SetConfigurationResponse);

struct AlarmArrayConfiguration__ResetConfiguration { int alarmID 1; };
struct AlarmArrayConfiguration__ResetConfigurationResponse { };
int __AlarmArrayConfiguration__ResetConfiguration(
    struct AlarmArrayConfiguration__ResetConfiguration
        *AlarmArrayConfiguration__ResetConfiguration,
    struct AlarmArrayConfiguration__ResetConfigurationResponse
        *AlarmArrayConfiguration__ResetConfigurationResponse);

struct AlarmArrayConfiguration__SetAlarmState
{
  int alarmID 1;
  int alarmState 1;
};
struct AlarmArrayConfiguration__SetAlarmStateResponse { };
int __AlarmArrayConfiguration__SetAlarmState(
    struct AlarmArrayConfiguration__SetAlarmState *AlarmArrayConfiguration__SetAlarmState,
    struct AlarmArrayConfiguration__SetAlarmStateResponse
        *AlarmArrayConfiguration__SetAlarmStateResponse);

struct AlarmArrayConfiguration__GetAlarmStates { };
struct AlarmArrayConfiguration__GetAlarmStatesResponse
{
  struct AlarmArrayConfiguration__AlarmStates *alarmStates 0;
};
int __AlarmArrayConfiguration__GetAlarmStates(
    struct AlarmArrayConfiguration__GetAlarmStates *AlarmArrayConfiguration__GetAlarmStates,
    struct AlarmArrayConfiguration__GetAlarmStatesResponse
        *AlarmArrayConfiguration__GetAlarmStatesResponse);
