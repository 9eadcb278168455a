// WS-BaseNotification types of the event service (prefix "wsnt") and the
// topic namespaces its messages and topic set use.

//gsoap wsnt  schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt  schema elementForm: qualified
//gsoap wstop schema namespace: http://docs.oasis-open.org/wsn/t-1
//gsoap wstop schema elementForm: qualified
//gsoap tns1  schema namespace: http://www.onvif.org/ver10/topics

// A topic expression: its dialect, the expression text and further
// attributes, which carry the declarations of the prefixes the text uses.
struct wsnt__TopicExpressionType
{
  char *__item;
  @char *Dialect 1;
  @xsd__anyAttribute __anyAttribute;
};

struct wsnt__NotificationMessageHolderType_Message
{
  struct tt__Message *tt__Message 1;
};

struct wsnt__NotificationMessageHolderType
{
  struct wsa5__EndpointReferenceType *SubscriptionReference 0;
  struct wsnt__TopicExpressionType *Topic 0;
  struct wsa5__EndpointReferenceType *ProducerReference 0;
  struct wsnt__NotificationMessageHolderType_Message Message 1;
};

// The topic tree of the event properties: top-level topic elements.
struct wstop__TopicSetType
{
  int __size;
  xsd__anyType *__any;
  @xsd__anyAttribute __anyAttribute;
};
