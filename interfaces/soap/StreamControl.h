// Types and operations of the Castrel StreamControl service (dispatch key
// "StreamControl"): starts the sessions that the VideoOutput and AudioOutput
// services connected.  Document/literal; the children of every element are
// unqualified.

//gsoap StreamControl schema namespace: urn:schemas-vantrel-com:service:StreamControl:1
//gsoap StreamControl service style: document
//gsoap StreamControl service encoding: literal

struct StreamControl__Play
{
  char *sessionId 1;
  int speed 1;          // not evaluated
  int maxBytes 1;       // not evaluated
  int *actionVersion 0;
  int *asyncId 0;
};
struct StreamControl__PlayResponse
{
  int *streamPos 0;
  int *asyncId 0;
};
int __StreamControl__Play(struct StreamControl__Play *StreamControl__Play,
                          struct StreamControl__PlayResponse *StreamControl__PlayResponse);

struct StreamControl__Pause { char *sessionId 1; };
struct StreamControl__PauseResponse { };
int __StreamControl__Pause(struct StreamControl__Pause *StreamControl__Pause,
                           struct StreamControl__PauseResponse *StreamControl__PauseResponse);
