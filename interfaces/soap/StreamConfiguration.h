// Types of the Castrel StreamConfiguration service (dispatch key
// "StreamConfiguration"): the stream ID settings list that the dynamic
// settings operation takes.  Its operations come with the service.

//gsoap StreamConfiguration schema namespace: urn:schemas-vantrel-com:service:StreamConfiguration:1

typedef char *xsd__decimal;  // decimal number as text

struct StreamConfiguration__StreamID
{
  char *type 1;  // "video"
  int id 1;      // 0 primary, 1 secondary, 2 quick view
};

struct StreamConfiguration__Resolution
{
  int width 1;
  int height 1;
};

// One named setting with the one value element its name calls for.
struct StreamConfiguration__Setting
{
  char *name 1;
  xsd__decimal decimalValue 0;
  char *stringValue 0;
  struct StreamConfiguration__Resolution *resolutionValue 0;
  int *intValue 0;
  bool *booleanValue 0;
};

struct StreamConfiguration__StreamSettings
{
  int __sizesetting 0;
  struct StreamConfiguration__Setting *setting 0;
};

struct StreamConfiguration__StreamIDSettings
{
  struct StreamConfiguration__StreamID *stream 1;
  struct StreamConfiguration__StreamSettings *settings 1;
};

struct StreamConfiguration__StreamIDSettingsList
{
  int __sizestreamIDSettings 0;
  struct StreamConfiguration__StreamIDSettings *streamIDSettings 0;
};
