// Types of the ONVIF common schema (prefix "tt"), shared by every ONVIF
// service. Each service adds the types it needs.

//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified

struct tt__Date
{
  int Year 1;
  int Month 1;  // 1 to 12
  int Day 1;    // 1 to 31
};

struct tt__Time
{
  int Hour 1;    // 0 to 23
  int Minute 1;  // 0 to 59
  int Second 1;  // 0 to 61
};

struct tt__DateTime
{
  struct tt__Time *Time 1;
  struct tt__Date *Date 1;
};
