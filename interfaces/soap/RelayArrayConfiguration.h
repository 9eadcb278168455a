// Types of the Castrel RelayArrayConfiguration service (dispatch key
// "RelayArrayConfiguration"): one relay's configuration as a SetConfiguration
// or TriggerRelay request carries it.  Its operations come with the service.
// The children of every element are unqualified; "polarity" is a pointer so
// that an absent one reads as absent.

//gsoap RelayArrayConfiguration schema namespace: urn:schemas-vantrel-com:service:RelayArrayConfiguration:1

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
