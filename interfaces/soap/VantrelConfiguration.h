// Types and operations of the Castrel VantrelConfiguration service (dispatch
// key "VantrelConfiguration"): the camera's identity, its NTP server, its
// registration with the VMS system manager, restart and factory reset.
// Document/literal; the children of every element are unqualified.  Optional
// elements are pointers, so that a missing one reaches the operations as
// null.

//gsoap VantrelConfiguration schema namespace: urn:schemas-vantrel-com:service:VantrelConfiguration:1
//gsoap VantrelConfiguration service style: document
//gsoap VantrelConfiguration service encoding: literal

// SSDP settings: a text with optional switches; accepted, never sent.
struct VantrelConfiguration__SSDP
{
  char *__item;
  @int *ttl 0;
  @bool *in 0;
  @bool *out 0;
  @bool *search 0;
};

struct VantrelConfiguration__ThreadPool
{
  int minThreads 1;
  int maxThreads 1;
  int jobsPerThread 1;
  int threadIdleTime 1;
};

// Declared by the service's schema; no message carries it.
struct VantrelConfiguration__Port
{
  char *__item;
  @bool *in 0;
  @bool *out 0;
  @bool *search 0;
};

// The housekeeping record. Answers fill renewInterval, startupInterval,
// ntpAddress, shutdownWatchdogTimeout, allowSystemUpdate and isSynced;
// requests are read for ntpAddress only.
struct VantrelConfiguration__VantrelConfig
{
  int renewInterval 1;
  int startupInterval 1;
  char *ntpAddress 0;
  bool shutdownWatchdogTimeout 1;
  bool *isDefault 0;
  bool *allowSystemUpdate 0;
  bool *isSynced 0;
  bool *dstChangeTime 0;
  int *dstOffset 0;
  int *gmtOffset 0;
  struct VantrelConfiguration__SSDP *ssdp 0;
  struct VantrelConfiguration__ThreadPool *threadPool 0;
};

struct VantrelConfiguration__GetLocation { };
struct VantrelConfiguration__GetLocationResponse { char *location 1; };
int __VantrelConfiguration__GetLocation(
    struct VantrelConfiguration__GetLocation *VantrelConfiguration__GetLocation,
    struct VantrelConfiguration__GetLocationResponse *VantrelConfiguration__GetLocationResponse);

struct VantrelConfiguration__SetDescription
{
  char *location 0;
  char *actionVersion 0;
};
struct VantrelConfiguration__SetDescriptionResponse { };
int __VantrelConfiguration__SetDescription(
    struct VantrelConfiguration__SetDescription *VantrelConfiguration__SetDescription,
    struct VantrelConfiguration__SetDescriptionResponse
        *VantrelConfiguration__SetDescriptionResponse);

struct VantrelConfiguration__SetConfiguration
{
  char *modelName 0;
  struct VantrelConfiguration__VantrelConfig *vantrelConfig 0;
};
struct VantrelConfiguration__SetConfigurationResponse { };
int __VantrelConfiguration__SetConfiguration(
    struct VantrelConfiguration__SetConfiguration *VantrelConfiguration__SetConfiguration,
    struct VantrelConfiguration__SetConfigurationResponse
        *VantrelConfiguration__SetConfigurationResponse);

struct VantrelConfiguration__ResetConfiguration { };
struct VantrelConfiguration__ResetConfigurationResponse { };
int __VantrelConfiguration__ResetConfiguration(
    struct VantrelConfiguration__ResetConfiguration *VantrelConfiguration__ResetConfiguration,
    struct VantrelConfiguration__ResetConfigurationResponse
        *VantrelConfiguration__ResetConfigurationResponse);

struct VantrelConfiguration__Restart { char *modelName 0; };
struct VantrelConfiguration__RestartResponse { };
int __VantrelConfiguration__Restart(
    struct VantrelConfiguration__Restart *VantrelConfiguration__Restart,
    struct VantrelConfiguration__RestartResponse *VantrelConfiguration__RestartResponse);

struct VantrelConfiguration__GetConfiguration { };
struct VantrelConfiguration__GetConfigurationResponse
{
  struct VantrelConfiguration__VantrelConfig *vantrelConfig 0;
};
int __VantrelConfiguration__GetConfiguration(
    struct VantrelConfiguration__GetConfiguration *VantrelConfiguration__GetConfiguration,
    struct VantrelConfiguration__GetConfigurationResponse
        *VantrelConfiguration__GetConfigurationResponse);

struct VantrelConfiguration__GetModelName { };
struct VantrelConfiguration__GetModelNameResponse { char *modelName 1; };
int __VantrelConfiguration__GetModelName(
    struct VantrelConfiguration__GetModelName *VantrelConfiguration__GetModelName,
    struct VantrelConfiguration__GetModelNameResponse *VantrelConfiguration__GetModelNameResponse);

struct VantrelConfiguration__GetModelNumber { };
struct VantrelConfiguration__GetModelNumberResponse { char *modelNumber 1; };
int __VantrelConfiguration__GetModelNumber(
    struct VantrelConfiguration__GetModelNumber *VantrelConfiguration__GetModelNumber,
    struct VantrelConfiguration__GetModelNumberResponse
        *VantrelConfiguration__GetModelNumberResponse);

struct VantrelConfiguration__ResetSecurity { char *modelName 0; };
struct VantrelConfiguration__ResetSecurityResponse { };
int __VantrelConfiguration__ResetSecurity(
    struct VantrelConfiguration__ResetSecurity *VantrelConfiguration__ResetSecurity,
    struct VantrelConfiguration__ResetSecurityResponse *VantrelConfiguration__ResetSecurityResponse);

struct VantrelConfiguration__ResetSynced { char *modelName 0; };
struct VantrelConfiguration__ResetSyncedResponse { };
int __VantrelConfiguration__ResetSynced(
    struct VantrelConfiguration__ResetSynced *VantrelConfiguration__ResetSynced,
    struct VantrelConfiguration__ResetSyncedResponse *VantrelConfiguration__ResetSyncedResponse);

struct VantrelConfiguration__IsRegistered { };
struct VantrelConfiguration__IsRegisteredResponse { int isRegistered 1; };
int __VantrelConfiguration__IsRegistered(
    struct VantrelConfiguration__IsRegistered *VantrelConfiguration__IsRegistered,
    struct VantrelConfiguration__IsRegisteredResponse *VantrelConfiguration__IsRegisteredResponse);
