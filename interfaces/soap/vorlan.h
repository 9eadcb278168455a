// Root input of the SOAP code generator: the SOAP header and detail of every
// request and reply, then one import per service.  Each service adds its own
// header (named after its dispatch key) and its #import line below.

#import "dom.h"

//gsoap wsa5  schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa5  schema elementForm: qualified
//gsoap wsaw  schema namespace: http://www.w3.org/2006/05/addressing/wsdl
//gsoap vxwsa schema namespace: urn:schemas-vantrel-com:addressing:1

typedef char *wsa5__URI;
typedef char *wsa5__AttributedURIType;
typedef char *wsa5__RelationshipTypeOpenEnum;

struct wsa5__ReferenceParametersType
{
  char *vxwsa__SubscriptionId 0;  // the subscription identifier the device handed out
  int __size;
  xsd__anyType *__any;
};

struct wsa5__MetadataType
{
  int __size;
  xsd__anyType *__any;
};

struct wsa5__EndpointReferenceType
{
  char *Address 1;
  struct wsa5__ReferenceParametersType *ReferenceParameters 0;
  struct wsa5__MetadataType *Metadata 0;
  int __size;
  xsd__anyType *__any;
};

struct wsa5__RelatesToType
{
  char *__item;
  @wsa5__RelationshipTypeOpenEnum RelationshipType 0;
};

struct SOAP_ENV__Header
{
  mustUnderstand struct wsa5__ReferenceParametersType *wsa5__ReferenceParameters 0;
  char *vxwsa__SubscriptionId 0;
  mustUnderstand wsa5__URI wsa5__MessageID 0;
  mustUnderstand struct wsa5__RelatesToType *wsa5__RelatesTo 0;
  mustUnderstand struct wsa5__EndpointReferenceType *wsa5__From 0;
  mustUnderstand struct wsa5__EndpointReferenceType *wsa5__ReplyTo 0;
  mustUnderstand struct wsa5__EndpointReferenceType *wsa5__FaultTo 0;
  mustUnderstand wsa5__URI wsa5__To 0;
  mustUnderstand wsa5__URI wsa5__Action 0;
  char *wsaw__Action 0;
  int __size;           // further header elements (wsse:Security and others)
  xsd__anyType *__any;
};

struct SOAP_ENV__Detail
{
  xsd__anyType *__any;  // the fault's detail element
  int __type;
  void *fault;         // a typed detail object of type __type, when set
};

#import "tt.h"
#import "wsnt.h"
#import "Event.h"
#import "CameraConfiguration.h"
#import "StreamConfiguration.h"
#import "VideoOutput.h"
#import "AudioOutput.h"
#import "StreamControl.h"
#import "StreamDiscovery.h"
// The VMS's audio services: line-in configuration and line-out playback.
#import "AudioConfiguration.h"
#import "AudioInputRtsp.h"
#import "SnmpConfiguration.h"
#import "MotionDetection.h"
#import "MetaData.h"
#import "tas.h"
#import "DeviceIO.h"
#import "vxio.h"
#import "Device.h"
#import "Media.h"
#import "PositioningControl.h"
#import "WindowBlankingConfiguration.h"
#import "Imaging.h"
#import "Recording.h"
#import "PTZ.h"
#import "RelayArrayConfiguration.h"
#import "vxm.h"
#import "Search.h"
#import "DeviceCapability.h"
#import "Replay.h"
#import "AlarmArrayConfiguration.h"
#import "VantrelConfiguration.h"
#import "SoftwareUpdate.h"
#import "RekstorRegistration.h"
