// Types and operations of the Castrel VideoOutput service (dispatch key
// "VideoOutput"): the VMS's live video sessions (connect, refresh, end) and
// the catalogue of streams it may connect to.  Document/literal; the children
// of every element are unqualified.  Elements whose absence the operations
// handle are pointers, so that a missing one reaches them as null.

//gsoap VideoOutput schema namespace: urn:schemas-vantrel-com:service:VideoOutput:1
//gsoap VideoOutput service style: document
//gsoap VideoOutput service encoding: literal

// The analogue resolution classes; a numeric text is read as well.
enum VideoOutput__RESOLUTIONS
{
  VideoOutput__RESOLUTIONS__SIF = 0,
  VideoOutput__RESOLUTIONS__QSIF = 1,
  VideoOutput__RESOLUTIONS___x0032SIF = 2,  // "2SIF"
  VideoOutput__RESOLUTIONS___x0034SIF = 3,  // "4SIF"
  VideoOutput__RESOLUTIONS__D1 = 4,
  VideoOutput__RESOLUTIONS__CIF = 5,
  VideoOutput__RESOLUTIONS__QCIF = 6,
  VideoOutput__RESOLUTIONS___x0032CIF = 7,  // "2CIF"
  VideoOutput__RESOLUTIONS___x0034CIF = 8,  // "4CIF"
  VideoOutput__RESOLUTIONS__PALD1 = 9
};

// Declared by the service's schema; no element uses it.
enum VideoOutput__EVENT_URN
{
  VideoOutput__EVENT_URN__AlarmRecord = 0,
  VideoOutput__EVENT_URN__MotionRecord = 1,
  VideoOutput__EVENT_URN__TimedRecord = 2,
  VideoOutput__EVENT_URN__MarkRecord = 3,
  VideoOutput__EVENT_URN__AllRecord = 4
};

struct VideoOutput__StreamSession
{
  char *sourceURI 1;
  char *outputURI 1;
  char *controlURI 1;
  char *transportURL 1;      // the RTP destination
  char *streamState 1;
  char *displayName 1;
  char *sessionId 1;
  int iFrameOnly 1;
  int *secsPerIFrame 0;
  char *startTime 1;
  char *endTime 1;
  unsigned int *clients 0;
  unsigned int refreshInterval 1;  // seconds
  int *transportUrlUseSourceAddress 0;  // request only: non-zero puts the requester's address in transportURL
};

// A resolution class, with the pixel size as optional attributes.
struct VideoOutput__Resolution
{
  enum VideoOutput__RESOLUTIONS __item;
  @unsigned int *width 0;
  @unsigned int *height 0;
};

struct VideoOutput__Compatibility
{
  struct VideoOutput__Resolution *resolution 0;
};

struct VideoOutput__VideoQuality
{
  xsd__decimal framerate 1;    // frames per second
  int bitrate 1;               // bits per second
  char *format 1;              // Castrel encoding name
  unsigned int videosize 1;    // size class, all bits set when the size has none
  unsigned int tvformat 1;     // 0 or 1, all bits set as for videosize
  unsigned int *customResHeight 0;
  unsigned int *customResWidth 0;
  xsd__decimal gop 1;          // frames
};

struct VideoOutput__StreamParameters
{
  char *displayName 1;
  char *eventType 1;
  int preAlarmDurationInManualRecord 1;
  struct VideoOutput__StreamSession *streamSession 0;
  struct VideoOutput__Compatibility *compatability 0;  // spelled so on the wire
  struct VideoOutput__VideoQuality *videoQuality 0;
};

struct VideoOutput__SelectableString
{
  char *__item;
  @bool *select 0;
};

struct VideoOutput__FormatList
{
  @bool *select 0;
  char *format 1;
};

struct VideoOutput__ResolutionList
{
  @bool *select 0;
  char *resolution 1;
};

struct VideoOutput__SelectableRange
{
  @bool *select 0;
  int minimum 1;
  int maximum 1;
};

struct VideoOutput__QueryId
{
  char *__item;
  @unsigned int *ttl 0;
};

struct VideoOutput__PageHeader
{
  struct VideoOutput__QueryId *queryId 0;
  unsigned int *nextEntry 0;
  unsigned int *totalEntries 0;
  unsigned int *maxEntries 0;
  char *resultURI 1;
};

// Accepted and not evaluated.
struct VideoOutput__StreamQuery
{
  @bool *select 0;
  struct VideoOutput__PageHeader *pageHeader 0;
  struct VideoOutput__SelectableString *sourceURI 0;
  struct VideoOutput__SelectableString *outputURI 0;
  struct VideoOutput__SelectableString *eventURI 0;
  struct VideoOutput__SelectableString *eventURN 0;
  char *serviceId 1;
  struct VideoOutput__FormatList *formats 0;
  struct VideoOutput__ResolutionList *resolutions 0;
  struct VideoOutput__SelectableRange *framerate 0;
  struct VideoOutput__SelectableRange *bitrate 0;
  struct VideoOutput__SelectableString *startTime 0;
  struct VideoOutput__SelectableString *endTime 0;
  int *deletionPriority 0;
};

struct VideoOutput__Entries
{
  int __sizestreamParameters 0;
  struct VideoOutput__StreamParameters *streamParameters 0;
};

struct VideoOutput__StreamCatalog
{
  struct VideoOutput__PageHeader *pageHeader 0;
  struct VideoOutput__Entries *entries 0;
};

struct VideoOutput__Sessions
{
  int __sizesession 0;
  char **session 0;
};

struct VideoOutput__Connect
{
  struct VideoOutput__StreamParameters *streamParameters 0;
  int *asyncId 0;
};
struct VideoOutput__ConnectResponse
{
  struct VideoOutput__StreamParameters *streamParameters 0;
  int *asyncId 0;
};
int __VideoOutput__Connect(struct VideoOutput__Connect *VideoOutput__Connect,
                           struct VideoOutput__ConnectResponse *VideoOutput__ConnectResponse);

struct VideoOutput__Disconnect
{
  char *sessionId 1;
  int *asyncId 0;
};
struct VideoOutput__DisconnectResponse { int *asyncId 0; };
int __VideoOutput__Disconnect(
    struct VideoOutput__Disconnect *VideoOutput__Disconnect,
    struct VideoOutput__DisconnectResponse *VideoOutput__DisconnectResponse);

struct VideoOutput__RefreshSession
{
  char *sessionId 1;
  int refreshInterval 1;  // seconds; not evaluated
};
struct VideoOutput__RefreshSessionResponse { };
int __VideoOutput__RefreshSession(
    struct VideoOutput__RefreshSession *VideoOutput__RefreshSession,
    struct VideoOutput__RefreshSessionResponse *VideoOutput__RefreshSessionResponse);

struct VideoOutput__GetSessionParameters { char *sessionId 1; };
struct VideoOutput__GetSessionParametersResponse
{
  struct VideoOutput__StreamParameters *streamParameters 0;
};
int __VideoOutput__GetSessionParameters(
    struct VideoOutput__GetSessionParameters *VideoOutput__GetSessionParameters,
    struct VideoOutput__GetSessionParametersResponse
        *VideoOutput__GetSessionParametersResponse);

struct VideoOutput__GetActiveSessions { };
struct VideoOutput__GetActiveSessionsResponse
{
  int activeSessions 1;
  int maxSessions 1;
};
int __VideoOutput__GetActiveSessions(
    struct VideoOutput__GetActiveSessions *VideoOutput__GetActiveSessions,
    struct VideoOutput__GetActiveSessionsResponse *VideoOutput__GetActiveSessionsResponse);

struct VideoOutput__GetActiveSessionIds { };
struct VideoOutput__GetActiveSessionIdsResponse
{
  struct VideoOutput__Sessions *sessionIds 0;
};
int __VideoOutput__GetActiveSessionIds(
    struct VideoOutput__GetActiveSessionIds *VideoOutput__GetActiveSessionIds,
    struct VideoOutput__GetActiveSessionIdsResponse *VideoOutput__GetActiveSessionIdsResponse);

struct VideoOutput__Query
{
  struct VideoOutput__StreamQuery *streamQuery 0;
  int *asyncId 0;
};
struct VideoOutput__QueryResponse
{
  struct VideoOutput__StreamCatalog *streamCatalog 0;
  int *asyncId 0;
};
int __VideoOutput__Query(struct VideoOutput__Query *VideoOutput__Query,
                         struct VideoOutput__QueryResponse *VideoOutput__QueryResponse);

struct VideoOutput__SetStreamPriority
{
  char *sourceUDN 1;
  char *startTime 1;
  char *endTime 1;
  int priority 1;
  char *comment 1;
};
struct VideoOutput__SetStreamPriorityResponse { };
int __VideoOutput__SetStreamPriority(
    struct VideoOutput__SetStreamPriority *VideoOutput__SetStreamPriority,
    struct VideoOutput__SetStreamPriorityResponse *VideoOutput__SetStreamPriorityResponse);

struct VideoOutput__GetStreamPriority
{
  char *sourceUDN 1;
  char *startTime 1;
  char *endTime 1;
};
struct VideoOutput__GetStreamPriorityResponse
{
  struct VideoOutput__StreamCatalog *streamCatalog 0;  // never filled
};
int __VideoOutput__GetStreamPriority(
    struct VideoOutput__GetStreamPriority *VideoOutput__GetStreamPriority,
    struct VideoOutput__GetStreamPriorityResponse *VideoOutput__GetStreamPriorityResponse);
