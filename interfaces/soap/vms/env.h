// Input of the SOAP code generator for the SOAP header and fault shared by
// the VMS clients of vms.h (soapcpp2 -penv).  The header carries the calling
// service's "evHeader" entry: one of the three is set per call.

//gsoap DeviceRegistry schema namespace: urn:schemas-vantrel-com:service:DeviceRegistry:1
//gsoap DeviceRegistry schema elementForm: unqualified
//gsoap SystemLog schema namespace: urn:schemas-vantrel-com:service:SystemLog:1
//gsoap SystemLog schema elementForm: unqualified
//gsoap SystemManagerLocator schema namespace: urn:schemas-vantrel-com:service:SystemManagerLocator:1
//gsoap SystemManagerLocator schema elementForm: unqualified
//gsoap VideoAnalytics schema namespace: urn:schemas-vantrel-com:service:VideoAnalytics:2

#import "stlvector.h"

struct VmsEvHeader {
  int userID 1;
  std::string UCN 1;
};

typedef struct VmsEvHeader _DeviceRegistry__evHeader;
typedef struct VmsEvHeader _SystemLog__evHeader;
typedef struct VmsEvHeader _SystemManagerLocator__evHeader;

struct SOAP_ENV__Header {
  _DeviceRegistry__evHeader *DeviceRegistry__evHeader 0;
  _SystemLog__evHeader *SystemLog__evHeader 0;
  _SystemManagerLocator__evHeader *SystemManagerLocator__evHeader 0;
};
