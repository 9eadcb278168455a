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
