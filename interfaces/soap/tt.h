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

// Relay outputs and digital inputs of the device I/O service.

enum tt__RelayMode
{
  tt__RelayMode__Monostable,
  tt__RelayMode__Bistable
};

enum tt__RelayIdleState
{
  tt__RelayIdleState__closed,
  tt__RelayIdleState__open
};

enum tt__RelayLogicalState
{
  tt__RelayLogicalState__active,
  tt__RelayLogicalState__inactive
};

struct tt__RelayOutputSettings
{
  enum tt__RelayMode Mode 1;
  char *DelayTime 1;  // xsd:duration
  enum tt__RelayIdleState IdleState 1;
};

struct tt__RelayOutput
{
  @char *token 1;
  struct tt__RelayOutputSettings *Properties 1;
};

struct tt__DigitalInput
{
  @char *token 1;
};
