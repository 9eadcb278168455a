// Types and operations of the Castrel SnmpConfiguration service (dispatch key
// "SnmpConfiguration"): the SNMP agent's v2c and v3 settings, the v3 users
// and the trap receivers of both versions.  Document/literal; the children of
// every element are unqualified.  Request elements that the operations test
// for absence are pointers, so that a missing one reaches them as null.

//gsoap SnmpConfiguration schema namespace: urn:schemas-vantrel-com:service:SnmpConfiguration:1
//gsoap SnmpConfiguration service style: document
//gsoap SnmpConfiguration service encoding: literal

struct SnmpConfiguration__V2Configuration
{
  bool enabled 1;
  char *readCommunityString 0;
  char *writeCommunityString 0;
};

struct SnmpConfiguration__V3Configuration
{
  bool enabled 1;
  char *localEngineId 0;  // answered only; a request's is not used
};

// A method ("MD5", "SHA", "DES", "AES", "NONE" or "UNCHANGED") and its
// password; passwords are never answered.
struct SnmpConfiguration__Password
{
  char *value 0;
  char *type 1;
};

struct SnmpConfiguration__SnmpAuth
{
  char *username 1;
  struct SnmpConfiguration__Password *authentication 1;
  struct SnmpConfiguration__Password *privacy 1;
};

struct SnmpConfiguration__GuidList
{
  int __sizeguid 0;
  char **guid 0;
};

struct SnmpConfiguration__V2Trap
{
  char *guid 1;  // empty or absent when a new receiver is set
  char *trapCommunityString 1;
  char *receiverAddress 1;
  char *notificationType 1;  // "trap" or "inform"
  int timeout 1;             // seconds
  int retries 1;
};

struct SnmpConfiguration__V3Trap
{
  char *guid 1;
  char *receiverAddress 1;
  char *remoteEngineId 0;
  char *notificationType 1;
  int timeout 1;
  int retries 1;
  struct SnmpConfiguration__SnmpAuth *auth 1;
};

struct SnmpConfiguration__SetV2Configuration
{
  struct SnmpConfiguration__V2Configuration *configuration 1;
};
struct SnmpConfiguration__SetV2ConfigurationResponse
{
};
int __SnmpConfiguration__SetV2Configuration(
    struct SnmpConfiguration__SetV2Configuration *SnmpConfiguration__SetV2Configuration,
    struct SnmpConfiguration__SetV2ConfigurationResponse *SnmpConfiguration__SetV2ConfigurationResponse);

struct SnmpConfiguration__GetV2Configuration
{
};
struct SnmpConfiguration__GetV2ConfigurationResponse
{
  struct SnmpConfiguration__V2Configuration *configuration 1;
};
int __SnmpConfiguration__GetV2Configuration(
    struct SnmpConfiguration__GetV2Configuration *SnmpConfiguration__GetV2Configuration,
    struct SnmpConfiguration__GetV2ConfigurationResponse *SnmpConfiguration__GetV2ConfigurationResponse);

struct SnmpConfiguration__SetV3Configuration
{
  struct SnmpConfiguration__V3Configuration *configuration 1;
};
struct SnmpConfiguration__SetV3ConfigurationResponse
{
};
int __SnmpConfiguration__SetV3Configuration(
    struct SnmpConfiguration__SetV3Configuration *SnmpConfiguration__SetV3Configuration,
    struct SnmpConfiguration__SetV3ConfigurationResponse *SnmpConfiguration__SetV3ConfigurationResponse);

struct SnmpConfiguration__GetV3Configuration
{
};
struct SnmpConfiguration__GetV3ConfigurationResponse
{
  struct SnmpConfiguration__V3Configuration *configuration 1;
};
int __SnmpConfiguration__GetV3Configuration(
    struct SnmpConfiguration__GetV3Configuration *SnmpConfiguration__GetV3Configuration,
    struct SnmpConfiguration__GetV3ConfigurationResponse *SnmpConfiguration__GetV3ConfigurationResponse);

struct SnmpConfiguration__SetV3User
{
  char *guid 1;
  struct SnmpConfiguration__SnmpAuth *auth 1;
};
struct SnmpConfiguration__SetV3UserResponse
{
  char *guid 1;
};
int __SnmpConfiguration__SetV3User(
    struct SnmpConfiguration__SetV3User *SnmpConfiguration__SetV3User,
    struct SnmpConfiguration__SetV3UserResponse *SnmpConfiguration__SetV3UserResponse);

struct SnmpConfiguration__GetV3User
{
  char *guid 1;
};
struct SnmpConfiguration__GetV3UserResponse
{
  struct SnmpConfiguration__SnmpAuth *auth 1;
};
int __SnmpConfiguration__GetV3User(
    struct SnmpConfiguration__GetV3User *SnmpConfiguration__GetV3User,
    struct SnmpConfiguration__GetV3UserResponse *SnmpConfiguration__GetV3UserResponse);

struct SnmpConfiguration__RemoveV3User
{
  char *guid 1;
};
struct SnmpConfiguration__RemoveV3UserResponse
{
};
int __SnmpConfiguration__RemoveV3User(
    struct SnmpConfiguration__RemoveV3User *SnmpConfiguration__RemoveV3User,
    struct SnmpConfiguration__RemoveV3UserResponse *SnmpConfiguration__RemoveV3UserResponse);

struct SnmpConfiguration__GetV3UserList
{
};
struct SnmpConfiguration__GetV3UserListResponse
{
  struct SnmpConfiguration__GuidList *guidList 1;
};
int __SnmpConfiguration__GetV3UserList(
    struct SnmpConfiguration__GetV3UserList *SnmpConfiguration__GetV3UserList,
    struct SnmpConfiguration__GetV3UserListResponse *SnmpConfiguration__GetV3UserListResponse);

struct SnmpConfiguration__SetV2Trap
{
  struct SnmpConfiguration__V2Trap *trap 1;
};
struct SnmpConfiguration__SetV2TrapResponse
{
  char *guid 1;
};
int __SnmpConfiguration__SetV2Trap(
    struct SnmpConfiguration__SetV2Trap *SnmpConfiguration__SetV2Trap,
    struct SnmpConfiguration__SetV2TrapResponse *SnmpConfiguration__SetV2TrapResponse);

struct SnmpConfiguration__GetV2Trap
{
  char *guid 1;
};
struct SnmpConfiguration__GetV2TrapResponse
{
  struct SnmpConfiguration__V2Trap *trap 1;
};
int __SnmpConfiguration__GetV2Trap(
    struct SnmpConfiguration__GetV2Trap *SnmpConfiguration__GetV2Trap,
    struct SnmpConfiguration__GetV2TrapResponse *SnmpConfiguration__GetV2TrapResponse);

struct SnmpConfiguration__RemoveV2Trap
{
  char *guid 1;
};
struct SnmpConfiguration__RemoveV2TrapResponse
{
};
int __SnmpConfiguration__RemoveV2Trap(
    struct SnmpConfiguration__RemoveV2Trap *SnmpConfiguration__RemoveV2Trap,
    struct SnmpConfiguration__RemoveV2TrapResponse *SnmpConfiguration__RemoveV2TrapResponse);

struct SnmpConfiguration__GetV2TrapList
{
};
struct SnmpConfiguration__GetV2TrapListResponse
{
  struct SnmpConfiguration__GuidList *guidList 1;
};
int __SnmpConfiguration__GetV2TrapList(
    struct SnmpConfiguration__GetV2TrapList *SnmpConfiguration__GetV2TrapList,
    struct SnmpConfiguration__GetV2TrapListResponse *SnmpConfiguration__GetV2TrapListResponse);

struct SnmpConfiguration__SetV3Trap
{
  struct SnmpConfiguration__V3Trap *trap 1;
};
struct SnmpConfiguration__SetV3TrapResponse
{
  char *guid 1;
};
int __SnmpConfiguration__SetV3Trap(
    struct SnmpConfiguration__SetV3Trap *SnmpConfiguration__SetV3Trap,
    struct SnmpConfiguration__SetV3TrapResponse *SnmpConfiguration__SetV3TrapResponse);

struct SnmpConfiguration__GetV3Trap
{
  char *guid 1;
};
struct SnmpConfiguration__GetV3TrapResponse
{
  struct SnmpConfiguration__V3Trap *trap 1;
};
int __SnmpConfiguration__GetV3Trap(
    struct SnmpConfiguration__GetV3Trap *SnmpConfiguration__GetV3Trap,
    struct SnmpConfiguration__GetV3TrapResponse *SnmpConfiguration__GetV3TrapResponse);

struct SnmpConfiguration__RemoveV3Trap
{
  char *guid 1;
};
struct SnmpConfiguration__RemoveV3TrapResponse
{
};
int __SnmpConfiguration__RemoveV3Trap(
    struct SnmpConfiguration__RemoveV3Trap *SnmpConfiguration__RemoveV3Trap,
    struct SnmpConfiguration__RemoveV3TrapResponse *SnmpConfiguration__RemoveV3TrapResponse);

struct SnmpConfiguration__GetV3TrapList
{
};
struct SnmpConfiguration__GetV3TrapListResponse
{
  struct SnmpConfiguration__GuidList *guidList 1;
};
int __SnmpConfiguration__GetV3TrapList(
    struct SnmpConfiguration__GetV3TrapList *SnmpConfiguration__GetV3TrapList,
    struct SnmpConfiguration__GetV3TrapListResponse *SnmpConfiguration__GetV3TrapListResponse);
