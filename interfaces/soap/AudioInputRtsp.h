// Types and operations of the Castrel AudioInputRtsp service (dispatch key
// "AudioInputRtsp"): audio that the camera pulls from an RTSP source of the
// VMS and plays on its line-out, the line-out's channels, volume and switch.
// Document/literal; the children of every element are unqualified.  Elements
// whose absence the operations handle are pointers, so that a missing one
// reaches them as null.

//gsoap AudioInputRtsp schema namespace: urn:schemas-vantrel-com:service:AudioInputRtsp:1
//gsoap AudioInputRtsp service style: document
//gsoap AudioInputRtsp service encoding: literal

// A line-out channel and its state ("Available", "Inuse"); the elements that
// may follow are accepted and never written.
struct AudioInputRtsp__ChannelInfo
{
  int channelId 1;
  char *channelStatus 1;
  int __size;
  xsd__anyType *__any;
};

struct AudioInputRtsp__ChannelInfoList
{
  int __sizechannelInfo 0;
  struct AudioInputRtsp__ChannelInfo *channelInfo 0;
};

// A channel's volume, 0 to 100; further elements as for ChannelInfo.
struct AudioInputRtsp__AudioOutSettings
{
  int volume 1;
  int __size;
  xsd__anyType *__any;
};

struct AudioInputRtsp__Connect
{
  char *sourceURI 1;  // xsd:anyURI
  int channelId 1;
  int sessionTimeoutSeconds 1;
};
struct AudioInputRtsp__ConnectResponse
{
  int streamId 1;
  char *streamStatus 1;
};
int __AudioInputRtsp__Connect(struct AudioInputRtsp__Connect *AudioInputRtsp__Connect,
                              struct AudioInputRtsp__ConnectResponse *AudioInputRtsp__ConnectResponse);

struct AudioInputRtsp__Disconnect { int streamId 1; };
struct AudioInputRtsp__DisconnectResponse { char *streamStatus 1; };
int __AudioInputRtsp__Disconnect(
    struct AudioInputRtsp__Disconnect *AudioInputRtsp__Disconnect,
    struct AudioInputRtsp__DisconnectResponse *AudioInputRtsp__DisconnectResponse);

struct AudioInputRtsp__KeepAlive { int streamId 1; };
struct AudioInputRtsp__KeepAliveResponse { char *streamStatus 1; };
int __AudioInputRtsp__KeepAlive(
    struct AudioInputRtsp__KeepAlive *AudioInputRtsp__KeepAlive,
    struct AudioInputRtsp__KeepAliveResponse *AudioInputRtsp__KeepAliveResponse);

struct AudioInputRtsp__Query { };
struct AudioInputRtsp__QueryResponse
{
  struct AudioInputRtsp__ChannelInfoList *channelInfoList 0;
};
int __AudioInputRtsp__Query(struct AudioInputRtsp__Query *AudioInputRtsp__Query,
                            struct AudioInputRtsp__QueryResponse *AudioInputRtsp__QueryResponse);

struct AudioInputRtsp__GetChannelParameters { int channelId 1; };
struct AudioInputRtsp__GetChannelParametersResponse
{
  struct AudioInputRtsp__AudioOutSettings *audioOutSettings 0;
};
int __AudioInputRtsp__GetChannelParameters(
    struct AudioInputRtsp__GetChannelParameters *AudioInputRtsp__GetChannelParameters,
    struct AudioInputRtsp__GetChannelParametersResponse
        *AudioInputRtsp__GetChannelParametersResponse);

struct AudioInputRtsp__SetChannelParameters
{
  int channelId 1;
  struct AudioInputRtsp__AudioOutSettings *audioOutSettings 0;
};
struct AudioInputRtsp__SetChannelParametersResponse { };
int __AudioInputRtsp__SetChannelParameters(
    struct AudioInputRtsp__SetChannelParameters *AudioInputRtsp__SetChannelParameters,
    struct AudioInputRtsp__SetChannelParametersResponse
        *AudioInputRtsp__SetChannelParametersResponse);

struct AudioInputRtsp__GetEnabled { };
struct AudioInputRtsp__GetEnabledResponse { bool enabled 1; };
int __AudioInputRtsp__GetEnabled(
    struct AudioInputRtsp__GetEnabled *AudioInputRtsp__GetEnabled,
    struct AudioInputRtsp__GetEnabledResponse *AudioInputRtsp__GetEnabledResponse);

struct AudioInputRtsp__SetEnabled { bool enabled 1; };
struct AudioInputRtsp__SetEnabledResponse { };
int __AudioInputRtsp__SetEnabled(
    struct AudioInputRtsp__SetEnabled *AudioInputRtsp__SetEnabled,
    struct AudioInputRtsp__SetEnabledResponse *AudioInputRtsp__SetEnabledResponse);
