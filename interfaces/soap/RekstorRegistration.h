// The operation of the Castrel RekstorRegistration service (dispatch key
// "RekstorRegistration"): a recorder gives the camera a new device name, an
// NTP server, the auxiliary SSDP port and the system manager to register
// with.  Document/literal; the children of every element are unqualified.
// Every element is a pointer, so that a missing one reaches the operation as
// null.

//gsoap RekstorRegistration schema namespace: urn:schemas-vantrel-com:service:RekstorRegistration:1
//gsoap RekstorRegistration service style: document
//gsoap RekstorRegistration service encoding: literal

struct RekstorRegistration__Register
{
  char *newCameraUdn 1;  // without the "uuid:" prefix
  char *smIpAddress 1;
  char *ntpAddress 1;
  unsigned short *ssdpNotifyPort 0;
};
struct RekstorRegistration__RegisterResponse { };
int __RekstorRegistration__Register(
    struct RekstorRegistration__Register *RekstorRegistration__Register,
    struct RekstorRegistration__RegisterResponse *RekstorRegistration__RegisterResponse);
