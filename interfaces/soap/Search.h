// The ONVIF search service (dispatch key "Search"): what has been recorded
// and the result lists of the recording, event and metadata search jobs.
// The records of the schema (tt) that only searches use live here too.

//gsoap Search schema namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap Search schema elementForm: qualified
//gsoap Search schema attributeForm: unqualified

// The encodings of the media attributes of a recording: tt__AudioEncoding
// (tt.h) beside tt__VideoEncoding.

enum tt__RecordingStatus
{
  tt__RecordingStatus__Initiated,
  tt__RecordingStatus__Recording,
  tt__RecordingStatus__Stopped,
  tt__RecordingStatus__Removing,
  tt__RecordingStatus__Removed,
  tt__RecordingStatus__Unknown
};

enum tt__SearchState
{
  tt__SearchState__Queued,
  tt__SearchState__Searching,
  tt__SearchState__Completed,
  tt__SearchState__Unknown
};

struct tt__TrackInformation
{
  char *TrackToken 1;
  enum tt__TrackType TrackType 1;
  char *Description 1;
  char *DataFrom 1;  // xs:dateTime
  char *DataTo 1;    // xs:dateTime
};

struct tt__RecordingInformation
{
  char *RecordingToken 1;
  struct tt__RecordingSourceInformation *Source 1;
  char *EarliestRecording 0;  // xs:dateTime, absent without recorded data
  char *LatestRecording 0;    // xs:dateTime, absent without recorded data
  char *Content 1;
  int __sizeTrack 0;
  struct tt__TrackInformation *Track 0;
  enum tt__RecordingStatus RecordingStatus 1;
};

// The scope of a search request. The reader is our own
// (vorlan/soap/src/SearchScope.cpp): while the element's start tag is open
// it saves the namespace bindings in scope under "SearchScope", so that the
// prefixes a client declares on the element itself count when its
// RecordingInformationFilter is compiled as an XPath expression.
extern typedef struct tt__SearchScope_
{
  int __sizeIncludedSources;
  struct tt__SourceReference *IncludedSources;
  int __sizeIncludedRecordings;
  char **IncludedRecordings;
  char *RecordingInformationFilter;  // an XPath expression over tt:RecordingInformation
} tt__SearchScope;

struct tt__FindRecordingResultList
{
  enum tt__SearchState SearchState 1;
  int __sizeRecordingInformation 0;
  struct tt__RecordingInformation *RecordingInformation 0;
};

struct tt__FindEventResult
{
  char *RecordingToken 1;
  char *TrackToken 1;
  char *Time 1;  // xs:dateTime
  struct wsnt__NotificationMessageHolderType *Event 1;
  bool StartStateEvent 1;
};

struct tt__FindEventResultList
{
  enum tt__SearchState SearchState 1;
  int __sizeResult 0;
  struct tt__FindEventResult *Result 0;
};

struct tt__FindMetadataResult
{
  char *RecordingToken 1;
  char *TrackToken 1;
  char *Time 1;  // xs:dateTime
};

struct tt__FindMetadataResultList
{
  enum tt__SearchState SearchState 1;
  int __sizeResult 0;
  struct tt__FindMetadataResult *Result 0;
};

struct _Search__GetRecordingSearchResultsResponse
{
  struct tt__FindRecordingResultList *ResultList 1;
};

struct _Search__GetEventSearchResultsResponse
{
  struct tt__FindEventResultList *ResultList 1;
};

struct _Search__GetMetadataSearchResultsResponse
{
  struct tt__FindMetadataResultList *ResultList 1;
};
