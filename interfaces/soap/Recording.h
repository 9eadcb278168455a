// The ONVIF recording service (dispatch key "Recording"): the camera's one
// recording with its fixed tracks and its one recording job. Recordings and
// tracks cannot be created or deleted: those four requests carry no members
// (the runtime skips what they hold). Every request element is optional here
// so that a missing one reaches the operation, which answers it with a fault.

//gsoap Recording schema namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap Recording schema elementForm: qualified
//gsoap Recording schema attributeForm: unqualified

//gsoap Recording service name: RecordingBinding
//gsoap Recording service style: document
//gsoap Recording service encoding: literal
//gsoap Recording service namespace: http://www.onvif.org/ver10/recording/wsdl

struct Recording__Capabilities
{
  @bool *DynamicRecordings 0;
  @bool *DynamicTracks 0;
  @char *Encoding 0;  // a list of encodings
  @float *MaxRate 0;
  @float *MaxTotalRate 0;
  @float *MaxRecordings 0;
  @int *MaxRecordingJobs 0;
  @bool *Options 0;
  @bool *MetadataRecording 0;
};

struct Recording__JobOptions
{
  @int Spare 1;
  @char *CompatibleSources 0;  // a list of media profile tokens
};

struct Recording__TrackOptions
{
  @int SpareTotal 1;
  @int SpareVideo 1;
  @int SpareAudio 1;
  @int SpareMetadata 1;
};

// A job configuration as requests carry it: its elements in the schema's own
// namespace (tt), or unqualified in the service's namespace as some clients
// write them. The operations take the first form where present.
struct Recording__JobTrackRequest
{
  char *SourceTag 0;
  char *Destination 0;
};

struct Recording__SourceReferenceRequest
{
  char *Token 0;
  @char *Type 0;
};

struct Recording__JobSourceRequest
{
  struct Recording__SourceReferenceRequest *SourceToken 0;
  int __sizeTracks 0;
  struct Recording__JobTrackRequest *Tracks 0;
};

struct Recording__JobConfigurationRequest
{
  char *tt__RecordingToken 0;
  char *tt__Mode 0;
  int tt__Priority 0;
  int __sizeSourceTt 0;
  struct tt__RecordingJobSource *tt__Source 0;
  char *RecordingToken 0;
  char *Mode 0;
  int Priority 0;
  int __sizeSource 0;
  struct Recording__JobSourceRequest *Source 0;
};

struct Recording__RecordingOptions
{
  struct Recording__JobOptions *Job 1;
  struct Recording__TrackOptions *Track 1;
};

struct _Recording__GetServiceCapabilities
{
};

struct _Recording__GetServiceCapabilitiesResponse
{
  struct Recording__Capabilities *Capabilities 1;
};

struct _Recording__CreateRecording
{
};

struct _Recording__CreateRecordingResponse
{
};

struct _Recording__DeleteRecording
{
};

struct _Recording__DeleteRecordingResponse
{
};

struct _Recording__GetRecordings
{
};

struct _Recording__GetRecordingsResponse
{
  int __sizeRecordingItem 0;
  struct tt__GetRecordingsResponseItem *RecordingItem 0;
};

struct _Recording__SetRecordingConfiguration
{
  char *RecordingToken 0;
  struct tt__RecordingConfiguration *RecordingConfiguration 0;
};

struct _Recording__SetRecordingConfigurationResponse
{
};

struct _Recording__GetRecordingConfiguration
{
  char *RecordingToken 0;
};

struct _Recording__GetRecordingConfigurationResponse
{
  struct tt__RecordingConfiguration *RecordingConfiguration 1;
};

struct _Recording__CreateTrack
{
};

struct _Recording__CreateTrackResponse
{
};

struct _Recording__DeleteTrack
{
};

struct _Recording__DeleteTrackResponse
{
};

struct _Recording__GetTrackConfiguration
{
  char *RecordingToken 0;
  char *TrackToken 0;
};

struct _Recording__GetTrackConfigurationResponse
{
  struct tt__TrackConfiguration *TrackConfiguration 1;
};

struct _Recording__SetTrackConfiguration
{
  char *RecordingToken 0;
  char *TrackToken 0;
  struct tt__TrackConfiguration *TrackConfiguration 0;
};

struct _Recording__SetTrackConfigurationResponse
{
};

struct _Recording__CreateRecordingJob
{
  struct Recording__JobConfigurationRequest *JobConfiguration 0;
};

struct _Recording__CreateRecordingJobResponse
{
  char *JobToken 1;
  struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _Recording__DeleteRecordingJob
{
  char *JobToken 0;
};

struct _Recording__DeleteRecordingJobResponse
{
};

struct _Recording__GetRecordingJobs
{
};

struct _Recording__GetRecordingJobsResponse
{
  int __sizeJobItem 0;
  struct tt__GetRecordingJobsResponseItem *JobItem 0;
};

struct _Recording__SetRecordingJobConfiguration
{
  char *JobToken 0;
  struct Recording__JobConfigurationRequest *JobConfiguration 0;
};

struct _Recording__SetRecordingJobConfigurationResponse
{
  struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _Recording__GetRecordingJobConfiguration
{
  char *JobToken 0;
};

struct _Recording__GetRecordingJobConfigurationResponse
{
  struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _Recording__SetRecordingJobMode
{
  char *JobToken 0;
  char *Mode 0;
};

struct _Recording__SetRecordingJobModeResponse
{
};

struct _Recording__GetRecordingJobState
{
  char *JobToken 0;
};

struct _Recording__GetRecordingJobStateResponse
{
  struct tt__RecordingJobStateInformation *State 1;
};

struct _Recording__GetRecordingOptions
{
  char *RecordingToken 0;
};

struct _Recording__GetRecordingOptionsResponse
{
  struct Recording__RecordingOptions *Options 1;
};

//gsoap Recording service method-action: GetServiceCapabilities http://www.onvif.org/ver10/recording/wsdl/GetServiceCapabilities
int __Recording__GetServiceCapabilities(struct _Recording__GetServiceCapabilities *Recording__GetServiceCapabilities,
                   struct _Recording__GetServiceCapabilitiesResponse *Recording__GetServiceCapabilitiesResponse);

//gsoap Recording service method-action: CreateRecording http://www.onvif.org/ver10/recording/wsdl/CreateRecording
int __Recording__CreateRecording(struct _Recording__CreateRecording *Recording__CreateRecording,
                   struct _Recording__CreateRecordingResponse *Recording__CreateRecordingResponse);

//gsoap Recording service method-action: DeleteRecording http://www.onvif.org/ver10/recording/wsdl/DeleteRecording
int __Recording__DeleteRecording(struct _Recording__DeleteRecording *Recording__DeleteRecording,
                   struct _Recording__DeleteRecordingResponse *Recording__DeleteRecordingResponse);

//gsoap Recording service method-action: GetRecordings http://www.onvif.org/ver10/recording/wsdl/GetRecordings
int __Recording__GetRecordings(struct _Recording__GetRecordings *Recording__GetRecordings,
                   struct _Recording__GetRecordingsResponse *Recording__GetRecordingsResponse);

//gsoap Recording service method-action: SetRecordingConfiguration http://www.onvif.org/ver10/recording/wsdl/SetRecordingConfiguration
int __Recording__SetRecordingConfiguration(struct _Recording__SetRecordingConfiguration *Recording__SetRecordingConfiguration,
                   struct _Recording__SetRecordingConfigurationResponse *Recording__SetRecordingConfigurationResponse);

//gsoap Recording service method-action: GetRecordingConfiguration http://www.onvif.org/ver10/recording/wsdl/GetRecordingConfiguration
int __Recording__GetRecordingConfiguration(struct _Recording__GetRecordingConfiguration *Recording__GetRecordingConfiguration,
                   struct _Recording__GetRecordingConfigurationResponse *Recording__GetRecordingConfigurationResponse);

//gsoap Recording service method-action: CreateTrack http://www.onvif.org/ver10/recording/wsdl/CreateTrack
int __Recording__CreateTrack(struct _Recording__CreateTrack *Recording__CreateTrack,
                   struct _Recording__CreateTrackResponse *Recording__CreateTrackResponse);

//gsoap Recording service method-action: DeleteTrack http://www.onvif.org/ver10/recording/wsdl/DeleteTrack
int __Recording__DeleteTrack(struct _Recording__DeleteTrack *Recording__DeleteTrack,
                   struct _Recording__DeleteTrackResponse *Recording__DeleteTrackResponse);

//gsoap Recording service method-action: GetTrackConfiguration http://www.onvif.org/ver10/recording/wsdl/GetTrackConfiguration
int __Recording__GetTrackConfiguration(struct _Recording__GetTrackConfiguration *Recording__GetTrackConfiguration,
                   struct _Recording__GetTrackConfigurationResponse *Recording__GetTrackConfigurationResponse);

//gsoap Recording service method-action: SetTrackConfiguration http://www.onvif.org/ver10/recording/wsdl/SetTrackConfiguration
int __Recording__SetTrackConfiguration(struct _Recording__SetTrackConfiguration *Recording__SetTrackConfiguration,
                   struct _Recording__SetTrackConfigurationResponse *Recording__SetTrackConfigurationResponse);

//gsoap Recording service method-action: CreateRecordingJob http://www.onvif.org/ver10/recording/wsdl/CreateRecordingJob
int __Recording__CreateRecordingJob(struct _Recording__CreateRecordingJob *Recording__CreateRecordingJob,
                   struct _Recording__CreateRecordingJobResponse *Recording__CreateRecordingJobResponse);

//gsoap Recording service method-action: DeleteRecordingJob http://www.onvif.org/ver10/recording/wsdl/DeleteRecordingJob
int __Recording__DeleteRecordingJob(struct _Recording__DeleteRecordingJob *Recording__DeleteRecordingJob,
                   struct _Recording__DeleteRecordingJobResponse *Recording__DeleteRecordingJobResponse);

//gsoap Recording service method-action: GetRecordingJobs http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobs
int __Recording__GetRecordingJobs(struct _Recording__GetRecordingJobs *Recording__GetRecordingJobs,
                   struct _Recording__GetRecordingJobsResponse *Recording__GetRecordingJobsResponse);

//gsoap Recording service method-action: SetRecordingJobConfiguration http://www.onvif.org/ver10/recording/wsdl/SetRecordingJobConfiguration
int __Recording__SetRecordingJobConfiguration(struct _Recording__SetRecordingJobConfiguration *Recording__SetRecordingJobConfiguration,
                   struct _Recording__SetRecordingJobConfigurationResponse *Recording__SetRecordingJobConfigurationResponse);

//gsoap Recording service method-action: GetRecordingJobConfiguration http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobConfiguration
int __Recording__GetRecordingJobConfiguration(struct _Recording__GetRecordingJobConfiguration *Recording__GetRecordingJobConfiguration,
                   struct _Recording__GetRecordingJobConfigurationResponse *Recording__GetRecordingJobConfigurationResponse);

//gsoap Recording service method-action: SetRecordingJobMode http://www.onvif.org/ver10/recording/wsdl/SetRecordingJobMode
int __Recording__SetRecordingJobMode(struct _Recording__SetRecordingJobMode *Recording__SetRecordingJobMode,
                   struct _Recording__SetRecordingJobModeResponse *Recording__SetRecordingJobModeResponse);

//gsoap Recording service method-action: GetRecordingJobState http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobState
int __Recording__GetRecordingJobState(struct _Recording__GetRecordingJobState *Recording__GetRecordingJobState,
                   struct _Recording__GetRecordingJobStateResponse *Recording__GetRecordingJobStateResponse);

//gsoap Recording service method-action: GetRecordingOptions http://www.onvif.org/ver10/recording/wsdl/GetRecordingOptions
int __Recording__GetRecordingOptions(struct _Recording__GetRecordingOptions *Recording__GetRecordingOptions,
                   struct _Recording__GetRecordingOptionsResponse *Recording__GetRecordingOptionsResponse);
