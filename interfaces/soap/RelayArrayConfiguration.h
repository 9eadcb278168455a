// Types and operations of the Castrel RelayArrayConfiguration service
// (dispatch key "RelayArrayConfiguration"): the relays of one bank, the bank
// chosen by the number that ends the request's path.  Document/literal; the
// children of every element are unqualified.  Optional elements are
// pointers, so that a missing one reaches the operations as null.

//gsoap RelayArrayConfiguration schema namespace: urn:schemas-vantrel-com:service:RelayArrayConfiguration:1
//gsoap RelayArrayConfiguration service style: document
//gsoap RelayArrayConfiguration service encoding: literal

struct RelayArrayConfiguration__RelayConfig
{
  int *polarity 0;     // 1: closed at rest
  int enabled 1;
  int mode 1;          // the relay provider's mode (3 monostable)
  int period 1;        // tenths of a second
  int dutyCycle 1;     // percent of the period the relay is on
  int pulses 1;        // on/off cycles per trigger
  int physicalOutput 1;
};

// Packed flag lists of a bank's relays (no operation answers it).
struct RelayArrayConfiguration__RelayStates
{
  char *offset 1;
  int length 1;
  char *changed 1;
  char *state1 1;
  char *state2 1;
  char *enabled 1;
};

struct RelayArrayConfiguration__Property
{
  char *name 1;
  char *value 1;
  char *comparator 1;
};

struct RelayArrayConfiguration__PropertySet
{
  int __sizeproperty 0;
  struct RelayArrayConfiguration__Property *property 0;
};

// An event that triggers a relay (part of the schema, used by no operation).
struct RelayArrayConfiguration__Trigger
{
  char *eventURI 1;
  struct RelayArrayConfiguration__PropertySet *propertySet 1;
};

struct RelayArrayConfiguration__GetArraySize { };
struct RelayArrayConfiguration__GetArraySizeResponse { int size 1; };
int __RelayArrayConfiguration__GetArraySize(
    struct RelayArrayConfiguration__GetArraySize *RelayArrayConfiguration__GetArraySize,
    struct RelayArrayConfiguration__GetArraySizeResponse
        *RelayArrayConfiguration__GetArraySizeResponse);

struct RelayArrayConfiguration__GetConfiguration { int relayID 1; };
struct RelayArrayConfiguration__GetConfigurationResponse
{
  struct RelayArrayConfiguration__RelayConfig *relayConfig 0;
};
int __RelayArrayConfiguration__GetConfiguration(
    struct RelayArrayConfiguration__GetConfiguration *RelayArrayConfiguration__GetConfiguration,
    struct RelayArrayConfiguration__GetConfigurationResponse
        *RelayArrayConfiguration__GetConfigurationResponse);

struct RelayArrayConfiguration__SetConfiguration
{
  int relayID 1;
  struct RelayArrayConfiguration__RelayConfig *relayConfig 0;
};
struct RelayArrayConfiguration__SetConfigurationResponse { };
int __RelayArrayConfiguration__SetConfiguration(
    struct RelayArrayConfiguration__SetConfiguration *RelayArrayConfiguration__SetConfiguration,
    struct RelayArrayConfiguration__SetConfigurationResponse
        *RelayArrayConfiguration__SetConfigurationResponse);

struct RelayArrayConfiguration__ResetConfiguration { int relayID 1; };
struct RelayArrayConfiguration__ResetConfigurationResponse { };
int __RelayArrayConfiguration__ResetConfiguration(
    struct RelayArrayConfiguration__ResetConfiguration
        *RelayArrayConfiguration__ResetConfiguration,
    struct RelayArrayConfiguration__ResetConfigurationResponse
        *RelayArrayConfiguration__ResetConfigurationResponse);

struct RelayArrayConfiguration__TriggerRelay
{
  int relayID 1;
  int mode 1;          // 4: the relay's configured mode
  struct RelayArrayConfiguration__RelayConfig *relayConfig 0;
};
struct RelayArrayConfiguration__TriggerRelayResponse { };
int __RelayArrayConfiguration__TriggerRelay(
    struct RelayArrayConfiguration__TriggerRelay *RelayArrayConfiguration__TriggerRelay,
    struct RelayArrayConfiguration__TriggerRelayResponse
        *RelayArrayConfiguration__TriggerRelayResponse);

struct RelayArrayConfiguration__GetRelayStates { };
struct RelayArrayConfiguration__GetRelayStatesResponse
{
  struct RelayArrayConfiguration__RelayStates *relayStates 0;
};
int __RelayArrayConfiguration__GetRelayStates(
    struct RelayArrayConfiguration__GetRelayStates *RelayArrayConfiguration__GetRelayStates,
    struct RelayArrayConfiguration__GetRelayStatesResponse
        *RelayArrayConfiguration__GetRelayStatesResponse);
