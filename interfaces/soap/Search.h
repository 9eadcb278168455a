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

// What has been recorded, as the search service tells it.
struct tt__RecordingSummary
{
  char *DataFrom 1;   // xs:dateTime
  char *DataUntil 1;  // xs:dateTime
  int NumberRecordings 1;
};

struct tt__VideoAttributes
{
  int *Bitrate 0;
  int Width 1;
  int Height 1;
  enum tt__VideoEncoding Encoding 1;
  float Framerate 1;
};

struct tt__AudioAttributes
{
  int *Bitrate 0;
  enum tt__AudioEncoding Encoding 1;
  int Samplerate 1;
};

struct tt__MetadataAttributes
{
  bool CanContainPTZ 1;
  bool CanContainAnalytics 1;
  bool CanContainNotifications 1;
  @char *PtzSpaces 0;  // a list of space URIs
};

struct tt__TrackAttributes
{
  struct tt__TrackInformation *TrackInformation 1;
  struct tt__VideoAttributes *VideoAttributes 0;
  struct tt__AudioAttributes *AudioAttributes 0;
  struct tt__MetadataAttributes *MetadataAttributes 0;
};

struct tt__MediaAttributes
{
  char *RecordingToken 1;
  int __sizeTrackAttributes 0;
  struct tt__TrackAttributes *TrackAttributes 0;
  char *From 1;   // xs:dateTime
  char *Until 1;  // xs:dateTime
};

struct tt__MetadataFilter
{
  char *MetadataStreamFilter 0;  // an XPath expression
};

// Declared so that the two refused PTZ position operations parse.
struct tt__PTZPositionFilter
{
  struct tt__PTZVector *MinPosition 0;
  struct tt__PTZVector *MaxPosition 0;
  bool EnterOrExit 0;
};

struct tt__FindPTZPositionResultList
{
  enum tt__SearchState SearchState 1;
};

struct Search__Capabilities
{
  @bool *MetadataSearch 0;
  @bool *GeneralStartEvents 0;
};

//gsoap Search service name: SearchBinding
//gsoap Search service style: document
//gsoap Search service encoding: literal
//gsoap Search service namespace: http://www.onvif.org/ver10/search/wsdl

// Every request element is optional here so that a missing one reaches the
// operation, which answers it with a fault.
struct _Search__GetServiceCapabilities
{
};

struct _Search__GetServiceCapabilitiesResponse
{
  struct Search__Capabilities *Capabilities 1;
};

struct _Search__GetRecordingSummary
{
};

struct _Search__GetRecordingSummaryResponse
{
  struct tt__RecordingSummary *Summary 1;
};

struct _Search__GetRecordingInformation
{
  char *RecordingToken 0;
};

struct _Search__GetRecordingInformationResponse
{
  struct tt__RecordingInformation *RecordingInformation 1;
};

struct _Search__GetMediaAttributes
{
  int __sizeRecordingTokens 0;
  char **RecordingTokens 0;
  char *Time 0;  // xs:dateTime
};

struct _Search__GetMediaAttributesResponse
{
  int __sizeMediaAttributes 0;
  struct tt__MediaAttributes *MediaAttributes 0;
};

struct _Search__FindRecordings
{
  tt__SearchScope *Scope 0;
  int *MaxMatches 0;
  char *KeepAliveTime 0;  // xs:duration
};

struct _Search__FindRecordingsResponse
{
  char *SearchToken 1;
};

struct _Search__GetRecordingSearchResults
{
  char *SearchToken 0;
  int *MinResults 0;
  int *MaxResults 0;
  char *WaitTime 0;  // xs:duration
};

struct _Search__FindEvents
{
  char *StartPoint 0;  // xs:dateTime
  char *EndPoint 0;    // xs:dateTime
  tt__SearchScope *Scope 0;
  wsnt__FilterType *SearchFilter 0;
  bool *IncludeStartState 0;
  int *MaxMatches 0;
  char *KeepAliveTime 0;  // xs:duration
};

struct _Search__FindEventsResponse
{
  char *SearchToken 1;
};

struct _Search__GetEventSearchResults
{
  char *SearchToken 0;
  int *MinResults 0;
  int *MaxResults 0;
  char *WaitTime 0;  // xs:duration
};

struct _Search__FindPTZPosition
{
  char *StartPoint 0;
  char *EndPoint 0;
  tt__SearchScope *Scope 0;
  struct tt__PTZPositionFilter *SearchFilter 0;
  int *MaxMatches 0;
  char *KeepAliveTime 0;
};

struct _Search__FindPTZPositionResponse
{
  char *SearchToken 1;
};

struct _Search__GetPTZPositionSearchResults
{
  char *SearchToken 0;
  int *MinResults 0;
  int *MaxResults 0;
  char *WaitTime 0;
};

struct _Search__GetPTZPositionSearchResultsResponse
{
  struct tt__FindPTZPositionResultList *ResultList 1;
};

struct _Search__FindMetadata
{
  char *StartPoint 0;  // xs:dateTime
  char *EndPoint 0;    // xs:dateTime
  tt__SearchScope *Scope 0;
  struct tt__MetadataFilter *MetadataFilter 0;
  int *MaxMatches 0;
  char *KeepAliveTime 0;  // xs:duration
};

struct _Search__FindMetadataResponse
{
  char *SearchToken 1;
};

struct _Search__GetMetadataSearchResults
{
  char *SearchToken 0;
  int *MinResults 0;
  int *MaxResults 0;
  char *WaitTime 0;  // xs:duration
};

struct _Search__GetSearchState
{
  char *SearchToken 0;
};

struct _Search__GetSearchStateResponse
{
  enum tt__SearchState State 1;
};

struct _Search__EndSearch
{
  char *SearchToken 0;
};

struct _Search__EndSearchResponse
{
  char *Endpoint 1;  // xs:dateTime
};

//gsoap Search service method-action: GetServiceCapabilities http://www.onvif.org/ver10/search/wsdl/GetServiceCapabilities
int __Search__GetServiceCapabilities(struct _Search__GetServiceCapabilities *Search__GetServiceCapabilities,
                   struct _Search__GetServiceCapabilitiesResponse *Search__GetServiceCapabilitiesResponse);

//gsoap Search service method-action: GetRecordingSummary http://www.onvif.org/ver10/search/wsdl/GetRecordingSummary
int __Search__GetRecordingSummary(struct _Search__GetRecordingSummary *Search__GetRecordingSummary,
                   struct _Search__GetRecordingSummaryResponse *Search__GetRecordingSummaryResponse);

//gsoap Search service method-action: GetRecordingInformation http://www.onvif.org/ver10/search/wsdl/GetRecordingInformation
int __Search__GetRecordingInformation(struct _Search__GetRecordingInformation *Search__GetRecordingInformation,
                   struct _Search__GetRecordingInformationResponse *Search__GetRecordingInformationResponse);

//gsoap Search service method-action: GetMediaAttributes http://www.onvif.org/ver10/search/wsdl/GetMediaAttributes
int __Search__GetMediaAttributes(struct _Search__GetMediaAttributes *Search__GetMediaAttributes,
                   struct _Search__GetMediaAttributesResponse *Search__GetMediaAttributesResponse);

//gsoap Search service method-action: FindRecordings http://www.onvif.org/ver10/search/wsdl/FindRecordings
int __Search__FindRecordings(struct _Search__FindRecordings *Search__FindRecordings,
                   struct _Search__FindRecordingsResponse *Search__FindRecordingsResponse);

//gsoap Search service method-action: GetRecordingSearchResults http://www.onvif.org/ver10/search/wsdl/GetRecordingSearchResults
int __Search__GetRecordingSearchResults(struct _Search__GetRecordingSearchResults *Search__GetRecordingSearchResults,
                   struct _Search__GetRecordingSearchResultsResponse *Search__GetRecordingSearchResultsResponse);

//gsoap Search service method-action: FindEvents http://www.onvif.org/ver10/search/wsdl/FindEvents
int __Search__FindEvents(struct _Search__FindEvents *Search__FindEvents,
                   struct _Search__FindEventsResponse *Search__FindEventsResponse);

//gsoap Search service method-action: GetEventSearchResults http://www.onvif.org/ver10/search/wsdl/GetEventSearchResults
int __Search__GetEventSearchResults(struct _Search__GetEventSearchResults *Search__GetEventSearchResults,
                   struct _Search__GetEventSearchResultsResponse *Search__GetEventSearchResultsResponse);

//gsoap Search service method-action: FindPTZPosition http://www.onvif.org/ver10/search/wsdl/FindPTZPosition
int __Search__FindPTZPosition(struct _Search__FindPTZPosition *Search__FindPTZPosition,
                   struct _Search__FindPTZPositionResponse *Search__FindPTZPositionResponse);

//gsoap Search service method-action: GetPTZPositionSearchResults http://www.onvif.org/ver10/search/wsdl/GetPTZPositionSearchResults
int __Search__GetPTZPositionSearchResults(struct _Search__GetPTZPositionSearchResults *Search__GetPTZPositionSearchResults,
                   struct _Search__GetPTZPositionSearchResultsResponse *Search__GetPTZPositionSearchResultsResponse);

//gsoap Search service method-action: GetSearchState http://www.onvif.org/ver10/search/wsdl/GetSearchState
int __Search__GetSearchState(struct _Search__GetSearchState *Search__GetSearchState,
                   struct _Search__GetSearchStateResponse *Search__GetSearchStateResponse);

//gsoap Search service method-action: EndSearch http://www.onvif.org/ver10/search/wsdl/EndSearch
int __Search__EndSearch(struct _Search__EndSearch *Search__EndSearch,
                   struct _Search__EndSearchResponse *Search__EndSearchResponse);

//gsoap Search service method-action: FindMetadata http://www.onvif.org/ver10/search/wsdl/FindMetadata
int __Search__FindMetadata(struct _Search__FindMetadata *Search__FindMetadata,
                   struct _Search__FindMetadataResponse *Search__FindMetadataResponse);

//gsoap Search service method-action: GetMetadataSearchResults http://www.onvif.org/ver10/search/wsdl/GetMetadataSearchResults
int __Search__GetMetadataSearchResults(struct _Search__GetMetadataSearchResults *Search__GetMetadataSearchResults,
                   struct _Search__GetMetadataSearchResultsResponse *Search__GetMetadataSearchResultsResponse);
