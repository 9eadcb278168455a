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

// Event messages and their descriptions.

enum tt__PropertyOperation
{
  tt__PropertyOperation__Initialized,
  tt__PropertyOperation__Deleted,
  tt__PropertyOperation__Changed
};

struct tt__ItemList_SimpleItem
{
  @char *Name 1;
  @char *Value 1;
};

struct tt__ItemList_ElementItem
{
  @char *Name 1;
  xsd__anyType *__any;  // the item's one element, not owned by the list
};

struct tt__ItemList
{
  int __sizeSimpleItem;
  struct tt__ItemList_SimpleItem *SimpleItem 0;
  int __sizeElementItem;
  struct tt__ItemList_ElementItem *ElementItem 0;
};

struct tt__Message
{
  struct tt__ItemList *Source 0;
  struct tt__ItemList *Key 0;
  struct tt__ItemList *Data 0;
  @char *UtcTime 1;  // xsd:dateTime
  @enum tt__PropertyOperation *PropertyOperation 0;
};

struct tt__ItemListDescription_SimpleItemDescription
{
  @char *Name 1;
  @char *Type 1;  // a prefixed type name
};

struct tt__ItemListDescription_ElementItemDescription
{
  @char *Name 1;
  @char *Type 1;  // a prefixed element name
};

struct tt__ItemListDescription
{
  int __sizeSimpleItemDescription;
  struct tt__ItemListDescription_SimpleItemDescription *SimpleItemDescription 0;
  int __sizeElementItemDescription;
  struct tt__ItemListDescription_ElementItemDescription *ElementItemDescription 0;
};

struct tt__MessageDescription
{
  struct tt__ItemListDescription *Source 0;
  struct tt__ItemListDescription *Key 0;
  struct tt__ItemListDescription *Data 0;
  @bool *IsProperty 0;
};

// Video sources, their configurations and options, and the resolution and
// rate control of video encoders (the media service).

struct tt__IntRange
{
  int Min 1;
  int Max 1;
};

struct tt__IntRectangle
{
  @int x 1;
  @int y 1;
  @int width 1;
  @int height 1;
};

struct tt__IntRectangleRange
{
  struct tt__IntRange *XRange 1;
  struct tt__IntRange *YRange 1;
  struct tt__IntRange *WidthRange 1;
  struct tt__IntRange *HeightRange 1;
};

struct tt__VideoResolution
{
  int Width 1;
  int Height 1;
};

struct tt__VideoRateControl
{
  int FrameRateLimit 1;    // frames per second
  int EncodingInterval 1;  // every n-th frame
  int BitrateLimit 1;      // kbit/s
};

struct tt__VideoSource
{
  @char *token 1;
  float Framerate 1;
  struct tt__VideoResolution *Resolution 1;
};

struct tt__VideoSourceConfiguration
{
  @char *token 1;
  char *Name 1;
  int UseCount 1;
  char *SourceToken 1;
  struct tt__IntRectangle *Bounds 1;
};

struct tt__VideoSourceConfigurationOptions
{
  struct tt__IntRectangleRange *BoundsRange 1;
  int __sizeVideoSourceTokensAvailable 1;
  char **VideoSourceTokensAvailable 1;
  @int *MaximumNumberOfProfiles 0;
};
