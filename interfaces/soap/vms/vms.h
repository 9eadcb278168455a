// Input of the SOAP code generator for the clients of the VMS services the
// camera calls: the system manager's locator, device registry and system log,
// and the camera's own video analytics service.  Document/literal, the body
// element qualified with its service's prefix, every inner element
// unqualified; optional elements are pointers and left out when null.
//
// Generated into the C++ namespace Vms (soapcpp2 -C -j -qVms); the SOAP
// header and fault come from env.h beside this file.

//gsoap DeviceRegistry service name: DeviceRegistry
//gsoap DeviceRegistry service style: document
//gsoap DeviceRegistry service encoding: literal
//gsoap DeviceRegistry service namespace: urn:schemas-vantrel-com:service:DeviceRegistry:1
//gsoap DeviceRegistry schema namespace: urn:schemas-vantrel-com:service:DeviceRegistry:1
//gsoap DeviceRegistry schema elementForm: unqualified
//gsoap DeviceRegistry schema attributeForm: unqualified
//gsoap DeviceRegistry service method-action: GetDevices urn:schemas-vantrel-com:service:DeviceRegistry:1#GetDevices
//gsoap DeviceRegistry service method-action: DeviceAlive2 urn:schemas-vantrel-com:service:DeviceRegistry:1#DeviceAlive2
//gsoap DeviceRegistry service method-action: DeviceByeBye urn:schemas-vantrel-com:service:DeviceRegistry:1#DeviceByeBye

//gsoap SystemLog service name: SystemLog
//gsoap SystemLog service style: document
//gsoap SystemLog service encoding: literal
//gsoap SystemLog service namespace: urn:schemas-vantrel-com:service:SystemLog:1
//gsoap SystemLog schema namespace: urn:schemas-vantrel-com:service:SystemLog:1
//gsoap SystemLog schema elementForm: unqualified
//gsoap SystemLog schema attributeForm: unqualified
//gsoap SystemLog service method-action: Log urn:schemas-vantrel-com:service:SystemLog:1#Log

//gsoap SystemManagerLocator service name: SystemManagerLocator
//gsoap SystemManagerLocator service style: document
//gsoap SystemManagerLocator service encoding: literal
//gsoap SystemManagerLocator service namespace: urn:schemas-vantrel-com:service:SystemManagerLocator:1
//gsoap SystemManagerLocator schema namespace: urn:schemas-vantrel-com:service:SystemManagerLocator:1
//gsoap SystemManagerLocator schema elementForm: unqualified
//gsoap SystemManagerLocator schema attributeForm: unqualified
//gsoap SystemManagerLocator service method-action: GetLocation urn:schemas-vantrel-com:service:SystemManagerLocator:1#GetLocation

//gsoap VideoAnalytics service name: VideoAnalytics
//gsoap VideoAnalytics service style: document
//gsoap VideoAnalytics service encoding: literal
//gsoap VideoAnalytics service namespace: urn:schemas-vantrel-com:service:VideoAnalytics:2
//gsoap VideoAnalytics schema namespace: urn:schemas-vantrel-com:service:VideoAnalytics:2
//gsoap VideoAnalytics schema elementForm: unqualified
//gsoap VideoAnalytics schema attributeForm: unqualified
//gsoap VideoAnalytics service method-action: GetProfileList urn:schemas-vantrel-com:service:VideoAnalytics:2#GetProfileList

#import "stlvector.h"

// ---- device registry

class DeviceRegistry__StrItem {
 public:
  std::string str 1;
};

class DeviceRegistry__UpnpStates {
 public:
  int upnpState 1;
};

class DeviceRegistry__StrList {
 public:
  std::vector<DeviceRegistry__StrItem> item 0;
};

class DeviceRegistry__UpnpDvcQuery {
 public:
  DeviceRegistry__UpnpStates upnpStates 1;
  DeviceRegistry__StrList attrQueryStrs 1;
  DeviceRegistry__StrList dvcTypeQueryStrs 1;
};

class DeviceRegistry__PageReq {
 public:
  std::vector<std::string> dontKnow 0;
};

class DeviceRegistry__NameValue {
 public:
  std::string *name 0;
  std::string *value 0;
};

class DeviceRegistry__NameValueList {
 public:
  std::vector<DeviceRegistry__NameValue> item 0;
};

class DeviceRegistry__DeviceItem {
 public:
  std::string *udn 0;
  DeviceRegistry__NameValueList *attrs 0;
};

class DeviceRegistry__DevicePage {
 public:
  DeviceRegistry__DeviceItem *item 0;
};

class _DeviceRegistry__GetDevicesResponse {
 public:
  int stateDeltaSeqNum 0;
  DeviceRegistry__DevicePage *page 0;
};

class DeviceRegistry__Renewal {
 public:
  int flags 1;
  std::string udn 1;
  std::string devDescUrl 1;
  int timeout 1;
  DeviceRegistry__StrList sysCfgQuery 1;
};

class _DeviceRegistry__DeviceAlive2Response {
 public:
  int eResult 0;
  DeviceRegistry__NameValueList *page 0;
};

class _DeviceRegistry__DeviceByeByeResponse {
 public:
};

class _DeviceRegistry__GetDevices {
 public:
  DeviceRegistry__UpnpDvcQuery upnpDvcQuery 1;
  DeviceRegistry__PageReq pageReq 1;
};

class _DeviceRegistry__DeviceAlive2 {
 public:
  DeviceRegistry__Renewal renewal 1;
  std::string pageReq 1;
};

class _DeviceRegistry__DeviceByeBye {
 public:
  std::string deviceUdn 1;
};

int __DeviceRegistry__GetDevices(
    _DeviceRegistry__GetDevices *DeviceRegistry__GetDevices,
    _DeviceRegistry__GetDevicesResponse &DeviceRegistry__GetDevicesResponse);

int __DeviceRegistry__DeviceAlive2(
    _DeviceRegistry__DeviceAlive2 *DeviceRegistry__DeviceAlive2,
    _DeviceRegistry__DeviceAlive2Response &DeviceRegistry__DeviceAlive2Response);

int __DeviceRegistry__DeviceByeBye(
    _DeviceRegistry__DeviceByeBye *DeviceRegistry__DeviceByeBye,
    _DeviceRegistry__DeviceByeByeResponse &DeviceRegistry__DeviceByeByeResponse);

// ---- system log

class SystemLog__Params {
 public:
  std::vector<std::string> param 0;
};

class SystemLog__LogMessage {
 public:
  std::string fileId 1;
  int identifier 1;
  SystemLog__Params *params 0;
};

class SystemLog__LogEntry {
 public:
  std::string *userName 0;
  std::string time 1;
  std::string deviceUDN 1;
  std::string deviceURN 1;
  std::string *serviceURN 0;
  SystemLog__LogMessage logMessage 1;
};

class SystemLog__LogId {
 public:
  std::string *uuid 0;
};

class SystemLog__LogType {
 public:
  SystemLog__LogEntry logEntry 1;
  SystemLog__LogId logId 1;
};
typedef SystemLog__LogType _SystemLog__Log;

class SystemLog__LogResponseType {
 public:
  std::string *logId 0;
};
typedef SystemLog__LogResponseType _SystemLog__LogResponse;

int __SystemLog__Log(
    _SystemLog__Log *SystemLog__Log,
    _SystemLog__LogResponse &SystemLog__LogResponse);

// ---- system manager locator

class SystemManagerLocator__Key {
 public:
  std::string *nbuff 0;
  std::string *ebuff 0;
};

class _SystemManagerLocator__GetLocationResponse {
 public:
  std::string address 1;
  int port 1;
  SystemManagerLocator__Key *key 0;
};

typedef std::string _SystemManagerLocator__GetLocation;

int __SystemManagerLocator__GetLocation(
    _SystemManagerLocator__GetLocation *SystemManagerLocator__GetLocation,
    _SystemManagerLocator__GetLocationResponse &SystemManagerLocator__GetLocationResponse);

// ---- video analytics

class VideoAnalytics__Profile {
 public:
  std::string __item;
  @int id 1;
  @bool *active 0;
  @std::string *preset 0;
};

class VideoAnalytics__ProfileList {
 public:
  std::vector<VideoAnalytics__Profile> profile 0;
};

class _VideoAnalytics__GetProfileListResponse {
 public:
  VideoAnalytics__ProfileList *profileList 0;
};

class _VideoAnalytics__GetProfileList {
 public:
};

int __VideoAnalytics__GetProfileList(
    _VideoAnalytics__GetProfileList *VideoAnalytics__GetProfileList,
    _VideoAnalytics__GetProfileListResponse &VideoAnalytics__GetProfileListResponse);
