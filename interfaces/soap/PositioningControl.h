// Types and operations of the Castrel PositioningControl service (dispatch
// key "PositioningControl"): the pan/tilt head in the VMS's own units
// (hundredths of a degree, per second for velocities).  Document/literal; the
// children of every element are unqualified.  Optional elements are
// pointers, so that a missing one reaches the operations as null.

//gsoap PositioningControl schema namespace: urn:schemas-vantrel-com:service:PositioningControl:1
//gsoap PositioningControl service style: document
//gsoap PositioningControl service encoding: literal

// Rotation x is pan, y tilt; translation z the third axis where used.
struct PositioningControl__Xyz
{
  int *x 0;
  int *y 0;
  int *z 0;
};

// The type of positions and of velocities.
struct PositioningControl__Velocity
{
  struct PositioningControl__Xyz *translation 0;
  struct PositioningControl__Xyz *rotation 0;
};

// A range per axis; a speed profile fills only the rotation maxima.
struct PositioningControl__Xyzlimits
{
  int *xMin 0;
  int *xMax 0;
  int *yMin 0;
  int *yMax 0;
  int *zMin 0;
  int *zMax 0;
};

struct PositioningControl__AxisLimits
{
  struct PositioningControl__Xyzlimits *translation 0;
  struct PositioningControl__Xyzlimits *rotation 0;
};

struct PositioningControl__VelocityLimits
{
  struct PositioningControl__Xyzlimits *translation 0;
  struct PositioningControl__Xyzlimits *rotation 0;
};

struct PositioningControl__AccelerationLimits
{
  struct PositioningControl__Xyzlimits *translation 0;
  struct PositioningControl__Xyzlimits *rotation 0;
};

// A stored speed profile: pan and tilt maxima of velocity (hundredths of a
// degree per second) and acceleration (per second squared).
struct PositioningControl__SpeedProfile
{
  @char *id 1;
  char *Name 1;
  struct PositioningControl__VelocityLimits *VelocityLimits 1;
  struct PositioningControl__AccelerationLimits *AccelerationLimits 1;
};

struct PositioningControl__GetAzimuthZero { };
struct PositioningControl__GetAzimuthZeroResponse { int AzimuthZero 1; };
int __PositioningControl__GetAzimuthZero(
    struct PositioningControl__GetAzimuthZero *PositioningControl__GetAzimuthZero,
    struct PositioningControl__GetAzimuthZeroResponse *PositioningControl__GetAzimuthZeroResponse);

struct PositioningControl__SetAzimuthZero { int *AzimuthZero 1; };
struct PositioningControl__SetAzimuthZeroResponse { };
int __PositioningControl__SetAzimuthZero(
    struct PositioningControl__SetAzimuthZero *PositioningControl__SetAzimuthZero,
    struct PositioningControl__SetAzimuthZeroResponse *PositioningControl__SetAzimuthZeroResponse);

struct PositioningControl__GetPosition { };
struct PositioningControl__GetPositionResponse { struct PositioningControl__Velocity *position 0; };
int __PositioningControl__GetPosition(
    struct PositioningControl__GetPosition *PositioningControl__GetPosition,
    struct PositioningControl__GetPositionResponse *PositioningControl__GetPositionResponse);

struct PositioningControl__SetPosition { struct PositioningControl__Velocity *position 0; };
struct PositioningControl__SetPositionResponse { };
int __PositioningControl__SetPosition(
    struct PositioningControl__SetPosition *PositioningControl__SetPosition,
    struct PositioningControl__SetPositionResponse *PositioningControl__SetPositionResponse);

struct PositioningControl__InitializePosition { struct PositioningControl__Velocity *position 0; };
struct PositioningControl__InitializePositionResponse { };
int __PositioningControl__InitializePosition(
    struct PositioningControl__InitializePosition *PositioningControl__InitializePosition,
    struct PositioningControl__InitializePositionResponse
        *PositioningControl__InitializePositionResponse);

struct PositioningControl__GetPositionLimits { };
struct PositioningControl__GetPositionLimitsResponse
{
  struct PositioningControl__AxisLimits *positionLimits 0;
};
int __PositioningControl__GetPositionLimits(
    struct PositioningControl__GetPositionLimits *PositioningControl__GetPositionLimits,
    struct PositioningControl__GetPositionLimitsResponse
        *PositioningControl__GetPositionLimitsResponse);

struct PositioningControl__SetPositionLimits
{
  struct PositioningControl__AxisLimits *positionLimits 0;
};
struct PositioningControl__SetPositionLimitsResponse { };
int __PositioningControl__SetPositionLimits(
    struct PositioningControl__SetPositionLimits *PositioningControl__SetPositionLimits,
    struct PositioningControl__SetPositionLimitsResponse
        *PositioningControl__SetPositionLimitsResponse);

struct PositioningControl__RestoreDefaultPositionLimits { };
struct PositioningControl__RestoreDefaultPositionLimitsResponse { };
int __PositioningControl__RestoreDefaultPositionLimits(
    struct PositioningControl__RestoreDefaultPositionLimits
        *PositioningControl__RestoreDefaultPositionLimits,
    struct PositioningControl__RestoreDefaultPositionLimitsResponse
        *PositioningControl__RestoreDefaultPositionLimitsResponse);

struct PositioningControl__GetVelocity { };
struct PositioningControl__GetVelocityResponse { struct PositioningControl__Velocity *velocity 0; };
int __PositioningControl__GetVelocity(
    struct PositioningControl__GetVelocity *PositioningControl__GetVelocity,
    struct PositioningControl__GetVelocityResponse *PositioningControl__GetVelocityResponse);

struct PositioningControl__SetVelocity { struct PositioningControl__Velocity *velocity 0; };
struct PositioningControl__SetVelocityResponse { };
int __PositioningControl__SetVelocity(
    struct PositioningControl__SetVelocity *PositioningControl__SetVelocity,
    struct PositioningControl__SetVelocityResponse *PositioningControl__SetVelocityResponse);

struct PositioningControl__GetVelocityLimits { };
struct PositioningControl__GetVelocityLimitsResponse
{
  struct PositioningControl__VelocityLimits *velocityLimits 0;
};
int __PositioningControl__GetVelocityLimits(
    struct PositioningControl__GetVelocityLimits *PositioningControl__GetVelocityLimits,
    struct PositioningControl__GetVelocityLimitsResponse
        *PositioningControl__GetVelocityLimitsResponse);

struct PositioningControl__SetVelocityLimits
{
  struct PositioningControl__VelocityLimits *velocityLimits 0;
};
struct PositioningControl__SetVelocityLimitsResponse { };
int __PositioningControl__SetVelocityLimits(
    struct PositioningControl__SetVelocityLimits *PositioningControl__SetVelocityLimits,
    struct PositioningControl__SetVelocityLimitsResponse
        *PositioningControl__SetVelocityLimitsResponse);

struct PositioningControl__GetVelocityURL { };
struct PositioningControl__GetVelocityURLResponse { char *velocityURL 0; };
int __PositioningControl__GetVelocityURL(
    struct PositioningControl__GetVelocityURL *PositioningControl__GetVelocityURL,
    struct PositioningControl__GetVelocityURLResponse *PositioningControl__GetVelocityURLResponse);

// radius is taken and not used.
struct PositioningControl__ViewObject
{
  struct PositioningControl__Velocity *position 0;
  unsigned int radius 1;
};
struct PositioningControl__ViewObjectResponse { };
int __PositioningControl__ViewObject(
    struct PositioningControl__ViewObject *PositioningControl__ViewObject,
    struct PositioningControl__ViewObjectResponse *PositioningControl__ViewObjectResponse);

struct PositioningControl__GetPositionEventInterval { };
struct PositioningControl__GetPositionEventIntervalResponse { char *positionEventInterval 0; };
int __PositioningControl__GetPositionEventInterval(
    struct PositioningControl__GetPositionEventInterval *PositioningControl__GetPositionEventInterval,
    struct PositioningControl__GetPositionEventIntervalResponse
        *PositioningControl__GetPositionEventIntervalResponse);

struct PositioningControl__SetPositionEventInterval { char *positionEventInterval 0; };
struct PositioningControl__SetPositionEventIntervalResponse { };
int __PositioningControl__SetPositionEventInterval(
    struct PositioningControl__SetPositionEventInterval *PositioningControl__SetPositionEventInterval,
    struct PositioningControl__SetPositionEventIntervalResponse
        *PositioningControl__SetPositionEventIntervalResponse);

struct PositioningControl__EnableSpeedProfile { char *ProfileId 0; };
struct PositioningControl__EnableSpeedProfileResponse { };
int __PositioningControl__EnableSpeedProfile(
    struct PositioningControl__EnableSpeedProfile *PositioningControl__EnableSpeedProfile,
    struct PositioningControl__EnableSpeedProfileResponse
        *PositioningControl__EnableSpeedProfileResponse);

struct PositioningControl__GetSpeedProfile { char *ProfileId 0; };
struct PositioningControl__GetSpeedProfileResponse
{
  struct PositioningControl__SpeedProfile *SpeedProfile 0;
};
int __PositioningControl__GetSpeedProfile(
    struct PositioningControl__GetSpeedProfile *PositioningControl__GetSpeedProfile,
    struct PositioningControl__GetSpeedProfileResponse *PositioningControl__GetSpeedProfileResponse);

struct PositioningControl__GetEnabledSpeedProfile { };
struct PositioningControl__GetEnabledSpeedProfileResponse
{
  struct PositioningControl__SpeedProfile *EnabledSpeedProfile 0;
};
int __PositioningControl__GetEnabledSpeedProfile(
    struct PositioningControl__GetEnabledSpeedProfile *PositioningControl__GetEnabledSpeedProfile,
    struct PositioningControl__GetEnabledSpeedProfileResponse
        *PositioningControl__GetEnabledSpeedProfileResponse);

struct PositioningControl__GetAllSpeedProfiles { };
struct PositioningControl__GetAllSpeedProfilesResponse
{
  int __sizeSpeedProfile 0;
  struct PositioningControl__SpeedProfile *SpeedProfile 0;
};
int __PositioningControl__GetAllSpeedProfiles(
    struct PositioningControl__GetAllSpeedProfiles *PositioningControl__GetAllSpeedProfiles,
    struct PositioningControl__GetAllSpeedProfilesResponse
        *PositioningControl__GetAllSpeedProfilesResponse);

struct PositioningControl__RestoreDefaultSpeedProfile { };
struct PositioningControl__RestoreDefaultSpeedProfileResponse { };
int __PositioningControl__RestoreDefaultSpeedProfile(
    struct PositioningControl__RestoreDefaultSpeedProfile
        *PositioningControl__RestoreDefaultSpeedProfile,
    struct PositioningControl__RestoreDefaultSpeedProfileResponse
        *PositioningControl__RestoreDefaultSpeedProfileResponse);
