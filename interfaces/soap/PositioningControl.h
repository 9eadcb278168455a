// Types of the Castrel PositioningControl service (dispatch key
// "PositioningControl"): the pan/tilt head in the VMS's own units.  Document/
// literal; the children of every element are unqualified.  Optional elements
// are pointers, so that a missing one reaches the operations as null.

//gsoap PositioningControl schema namespace: urn:schemas-vantrel-com:service:PositioningControl:1
//gsoap PositioningControl service style: document
//gsoap PositioningControl service encoding: literal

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
