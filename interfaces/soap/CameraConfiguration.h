// Types of the Castrel CameraConfiguration service (dispatch key
// "CameraConfiguration"): the camera configuration record and its parts, and
// the operations that read, set and reset it.  Document/literal; the children
// of every element are unqualified.  Optional elements are pointers, so that
// a missing one reaches the operations as null; a missing integer reads 0.

//gsoap CameraConfiguration schema namespace: urn:schemas-vantrel-com:service:CameraConfiguration:1
//gsoap CameraConfiguration service style: document
//gsoap CameraConfiguration service encoding: literal

// An integer with the attribute "configurable" (1 or 0).
struct CameraConfiguration__ConfigurableInt
{
  int __item;
  @int *configurable 0;
};

// A picture property: mode 1 is the default, the value a percentage.
struct CameraConfiguration__MVElement
{
  int mode 1;
  int value 1;
};

struct CameraConfiguration__VideoProperties
{
  struct CameraConfiguration__MVElement *brightness 0;
  struct CameraConfiguration__MVElement *contrast 0;
  struct CameraConfiguration__MVElement *hue 0;
  struct CameraConfiguration__MVElement *saturation 0;
  int filterLevel 1;
};

// The name of the video pair, with the attribute "local".
struct CameraConfiguration__VideoQuality
{
  char *__item;
  @int *local 0;
};

struct CameraConfiguration__Distinguishers
{
  int *viewobject 0;
  int *dome 0;
  int *ptz 0;
  int *fixed 0;
};

struct CameraConfiguration__VideoChannel
{
  double framerate 1;  // frames per second
  int bitrate 1;       // bits per second
  char *format 1;      // Castrel encoding name
  int videosize 1;     // size class of the resolution table
  int tvformat 1;      // 0 or 1
  int *pruneStoredVideo 0;
  double gop 1;        // frames
};

struct CameraConfiguration__VideoPair
{
  char *name 1;
  struct CameraConfiguration__VideoChannel *primary 0;
  struct CameraConfiguration__VideoChannel *secondary 0;
};

// The most unicast clients, with the attribute "mcastFailover".
struct CameraConfiguration__MaxUnicast
{
  int __item;
  @int *mcastFailover 0;
};

struct CameraConfiguration__CameraConfig
{
  struct CameraConfiguration__VideoProperties *videoproperties 0;
  struct CameraConfiguration__VideoQuality *videoQuality 0;
  int *coaxMode 0;
  struct CameraConfiguration__ConfigurableInt *controlMode 0;
  int cameraAddress 1;
  struct CameraConfiguration__ConfigurableInt *cameraType 0;
  struct CameraConfiguration__Distinguishers *distinguishers 0;
  int motionDetectionEnable 1;
  int *motionAlarmDwellSecs 0;
  int audioEnable 1;
  int termination 1;
  int *audioHardwareInput 0;
  int ttl 1;
  int packetsize 1;
  struct CameraConfiguration__VideoPair *videopair 0;
  int localQuality 1;
  struct CameraConfiguration__MaxUnicast *maxUnicast 0;
};

struct CameraConfiguration__GetConfiguration { };
struct CameraConfiguration__GetConfigurationResponse
{
  struct CameraConfiguration__CameraConfig *cameraConfig 0;
};
int __CameraConfiguration__GetConfiguration(
    struct CameraConfiguration__GetConfiguration *CameraConfiguration__GetConfiguration,
    struct CameraConfiguration__GetConfigurationResponse
        *CameraConfiguration__GetConfigurationResponse);

struct CameraConfiguration__SetConfiguration
{
  struct CameraConfiguration__CameraConfig *cameraConfig 0;
};
struct CameraConfiguration__SetConfigurationResponse { };
int __CameraConfiguration__SetConfiguration(
    struct CameraConfiguration__SetConfiguration *CameraConfiguration__SetConfiguration,
    struct CameraConfiguration__SetConfigurationResponse
        *CameraConfiguration__SetConfigurationResponse);

struct CameraConfiguration__ResetConfiguration { };
struct CameraConfiguration__ResetConfigurationResponse { };
int __CameraConfiguration__ResetConfiguration(
    struct CameraConfiguration__ResetConfiguration *CameraConfiguration__ResetConfiguration,
    struct CameraConfiguration__ResetConfigurationResponse
        *CameraConfiguration__ResetConfigurationResponse);
