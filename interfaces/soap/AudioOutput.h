// Types of the Castrel AudioOutput service (dispatch key "AudioOutput"): the
// stream-parameter record of an audio session and its parts.  Its operations
// come with the service.

//gsoap AudioOutput schema namespace: urn:schemas-vantrel-com:service:AudioOutput:1

struct AudioOutput__StreamSession
{
  char *sourceURI 1;
  char *outputURI 1;
  char *controlURI 1;
  char *transportURL 1;  // the RTP destination
  char *streamState 1;
  char *sessionId 1;
  int *clients 0;
  int refreshInterval 1;  // seconds
  int *transportUrlUseSourceAddress 0;  // request only: non-zero puts the requester's address in transportURL
};

struct AudioOutput__AudioQuality
{
  int framerate 1;   // frames per second
  int bitrate 1;     // bits per second
  char *format 1;    // "G711" or the camera's encoding name
  int samplesize 1;  // bits
  int samplerate 1;  // samples per second
  int volume 1;
};

struct AudioOutput__StreamParameters
{
  char *displayName 1;
  int preAlarmDurationInManualRecord 1;
  struct AudioOutput__StreamSession *streamSession 0;
  struct AudioOutput__AudioQuality *audioQuality 0;
};

// The service's query and catalogue types and its nine operations: the VMS's
// audio sessions of the camera's line-in, as VideoOutput's for video.
// Document/literal; the children of every element are unqualified.

//gsoap AudioOutput service style: document
//gsoap AudioOutput service encoding: literal

enum AudioOutput__EVENT_URN
{
  AudioOutput__EVENT_URN__AlarmRecord = 0,
  AudioOutput__EVENT_URN__MotionRecord = 1,
  AudioOutput__EVENT_URN__TimedRecord = 2,
  AudioOutput__EVENT_URN__MarkRecord = 3,
  AudioOutput__EVENT_URN__AllRecord = 4
};

struct AudioOutput__QueryId
{
  char *__item;
  @unsigned int *ttl 0;
};

struct AudioOutput__PageHeader
{
  struct AudioOutput__QueryId *queryId 0;
  unsigned int *nextEntry 0;
  unsigned int *totalEntries 0;
  unsigned int *maxEntries 0;
  char *resultURI 1;
};

// Accepted and not evaluated.
struct AudioOutput__StreamQuery
{
  char *sourceURI 1;
  char *sourceId 1;
  char *outputUDN 1;
  char *outputId 1;
  char *eventUDN 1;
  char *eventId 1;
  enum AudioOutput__EVENT_URN *eventURN 0;
  char *serviceId 1;
  char *formats 1;
  char *selected 1;
  int *minBitrate 0;
  int *maxBitrate 0;
  char *startTime 1;
  char *endTime 1;
  struct AudioOutput__PageHeader *pageHeader 0;
  char *deletionPriority 1;
};

struct AudioOutput__Entries
{
  int __sizestreamParameters 0;
  struct AudioOutput__StreamParameters *streamParameters 0;
};

struct AudioOutput__StreamCatalog
{
  struct AudioOutput__PageHeader *pageHeader 0;
  struct AudioOutput__Entries *entries 0;
};

struct AudioOutput__Sessions
{
  int __sizesession 0;
  char **session 0;
};

struct AudioOutput__Connect
{
  struct AudioOutput__StreamParameters *streamParameters 0;
  int *asyncId 0;
};
struct AudioOutput__ConnectResponse
{
  struct AudioOutput__StreamParameters *streamParameters 0;
  int *asyncId 0;
};
int __AudioOutput__Connect(struct AudioOutput__Connect *AudioOutput__Connect,
                           struct AudioOutput__ConnectResponse *AudioOutput__ConnectResponse);

struct AudioOutput__Disconnect
{
  char *sessionId 1;
  int *asyncId 0;
};
struct AudioOutput__DisconnectResponse { int *asyncId 0; };
int __AudioOutput__Disconnect(
    struct AudioOutput__Disconnect *AudioOutput__Disconnect,
    struct AudioOutput__DisconnectResponse *AudioOutput__DisconnectResponse);

struct AudioOutput__RefreshSession
{
  char *sessionId 1;
  int refreshInterval 1;  // seconds; not evaluated
};
struct AudioOutput__RefreshSessionResponse { };
int __AudioOutput__RefreshSession(
    struct AudioOutput__RefreshSession *AudioOutput__RefreshSession,
    struct AudioOutput__RefreshSessionResponse *AudioOutput__RefreshSessionResponse);

struct AudioOutput__GetSessionParameters { char *sessionId 1; };
struct AudioOutput__GetSessionParametersResponse
{
  struct AudioOutput__StreamParameters *streamParameters 0;
};
int __AudioOutput__GetSessionParameters(
    struct AudioOutput__GetSessionParameters *AudioOutput__GetSessionParameters,
    struct AudioOutput__GetSessionParametersResponse
        *AudioOutput__GetSessionParametersResponse);

struct AudioOutput__GetActiveSessions { };
struct AudioOutput__GetActiveSessionsResponse
{
  int activeSessions 1;
  int maxSessions 1;
};
int __AudioOutput__GetActiveSessions(
    struct AudioOutput__GetActiveSessions *AudioOutput__GetActiveSessions,
    struct AudioOutput__GetActiveSessionsResponse *AudioOutput__GetActiveSessionsResponse);

struct AudioOutput__GetActiveSessionIds { };
struct AudioOutput__GetActiveSessionIdsResponse
{
  struct AudioOutput__Sessions *sessionIds 0;
};
int __AudioOutput__GetActiveSessionIds(
    struct AudioOutput__GetActiveSessionIds *AudioOutput__GetActiveSessionIds,
    struct AudioOutput__GetActiveSessionIdsResponse *AudioOutput__GetActiveSessionIdsResponse);

struct AudioOutput__Query
{
  struct AudioOutput__StreamQuery *streamQuery 0;
  int *asyncId 0;
};
struct AudioOutput__QueryResponse
{
  struct AudioOutput__StreamCatalog *streamCatalog 0;
  int *asyncId 0;
};
int __AudioOutput__Query(struct AudioOutput__Query *AudioOutput__Query,
                         struct AudioOutput__QueryResponse *AudioOutput__QueryResponse);

struct AudioOutput__SetStreamPriority
{
  char *sourceUDN 1;
  char *startTime 1;
  char *endTime 1;
  int priority 1;
  char *comment 1;
};
struct AudioOutput__SetStreamPriorityResponse { };
int __AudioOutput__SetStreamPriority(
    struct AudioOutput__SetStreamPriority *AudioOutput__SetStreamPriority,
    struct AudioOutput__SetStreamPriorityResponse *AudioOutput__SetStreamPriorityResponse);

struct AudioOutput__GetStreamPriority
{
  char *sourceUDN 1;
  char *startTime 1;
  char *endTime 1;
};
struct AudioOutput__GetStreamPriorityResponse
{
  struct AudioOutput__StreamCatalog *streamCatalog 0;  // never filled
};
int __AudioOutput__GetStreamPriority(
    struct AudioOutput__GetStreamPriority *AudioOutput__GetStreamPriority,
    struct AudioOutput__GetStreamPriorityResponse *AudioOutput__GetStreamPriorityResponse);
