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

// The filter of a subscription request: its child elements
// ("TopicExpression", "MessageContent", or any other) as DOM elements in
// document order. The reader is our own (vorlan/soap/src/WsntFilterType.cpp):
// while each child's start tag is open it saves the namespace bindings in
// scope under the child's local name, so that declarations on the child
// itself count when the filter's expressions are compiled.
extern typedef struct wsnt__FilterType_
{
  int __size;
  xsd__anyType *__any;
} wsnt__FilterType;

// The topic tree of the event properties: top-level topic elements.
struct wstop__TopicSetType
{
  int __size;
  xsd__anyType *__any;
  @xsd__anyAttribute __anyAttribute;
};

// WS-ResourceFramework base faults (prefix "wsrfbf") and resource faults
// (prefix "wsrfr"): the event service's SOAP fault details. Of the base
// fault's content only the time stamp is written.

//gsoap wsrfbf schema namespace: http://docs.oasis-open.org/wsrf/bf-2
//gsoap wsrfbf schema elementForm: qualified
//gsoap wsrfr  schema namespace: http://docs.oasis-open.org/wsrf/r-2
//gsoap wsrfr  schema elementForm: qualified

struct wsrfbf__BaseFaultType
{
  char *wsrfbf__Timestamp 0;  // xsd:dateTime
};

typedef struct wsrfbf__BaseFaultType _wsrfr__ResourceUnknownFault;
typedef struct wsrfbf__BaseFaultType _wsrfr__ResourceUnavailableFault;

struct wsnt__InvalidFilterFaultType
{
  char *wsrfbf__Timestamp 0;
  int __sizeUnknownFilter;
  char **UnknownFilter 1;  // prefixed names of the filters not understood
};

struct wsnt__UnrecognizedPolicyRequestFaultType
{
  char *wsrfbf__Timestamp 0;
  int __sizeUnrecognizedPolicy;
  char **UnrecognizedPolicy 0;  // prefixed names of the policy elements
};

struct wsnt__UnsupportedPolicyRequestFaultType
{
  char *wsrfbf__Timestamp 0;
  int __sizeUnsupportedPolicy;
  char **UnsupportedPolicy 0;  // prefixed names of the policy elements
};

typedef struct wsnt__InvalidFilterFaultType _wsnt__InvalidFilterFault;
typedef struct wsnt__UnrecognizedPolicyRequestFaultType _wsnt__UnrecognizedPolicyRequestFault;
typedef struct wsnt__UnsupportedPolicyRequestFaultType _wsnt__UnsupportedPolicyRequestFault;
typedef struct wsrfbf__BaseFaultType _wsnt__TopicExpressionDialectUnknownFault;
typedef struct wsrfbf__BaseFaultType _wsnt__InvalidTopicExpressionFault;
typedef struct wsrfbf__BaseFaultType _wsnt__TopicNotSupportedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__InvalidProducerPropertiesExpressionFault;
typedef struct wsrfbf__BaseFaultType _wsnt__InvalidMessageContentExpressionFault;
typedef struct wsrfbf__BaseFaultType _wsnt__NotifyMessageNotSupportedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnacceptableInitialTerminationTimeFault;
typedef struct wsrfbf__BaseFaultType _wsnt__SubscribeCreationFailedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnableToCreatePullPointFault;
typedef struct wsrfbf__BaseFaultType _wsnt__MultipleTopicsSpecifiedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__NoCurrentMessageOnTopicFault;
typedef struct wsrfbf__BaseFaultType _wsnt__PauseFailedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__ResumeFailedFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnableToDestroySubscriptionFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnacceptableTerminationTimeFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnableToDestroyPullPointFault;
typedef struct wsrfbf__BaseFaultType _wsnt__UnableToGetMessagesFault;

// The ONVIF pull-messages fault detail.

//gsoap Event schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap Event schema elementForm: qualified

struct _Event__PullMessagesFaultResponse
{
  char *MaxTimeout 1;  // duration text
  int MaxMessageLimit 1;
};

// The WS-BaseNotification operations the event service serves (dispatch key
// "wsnt"): subscription, renewal and removal; the others it refuses.

//gsoap wsnt service name: NotificationProducer
//gsoap wsnt service namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt service style: document
//gsoap wsnt service encoding: literal

typedef char *wsnt__AbsoluteOrRelativeTimeType;  // xsd:dateTime or xsd:duration text

struct wsnt__SubscriptionPolicy
{
  int __size;
  xsd__anyType *__any;
};

struct _wsnt__Subscribe
{
  struct wsa5__EndpointReferenceType *ConsumerReference 0;  // checked by the operation
  wsnt__FilterType *Filter 0;
  wsnt__AbsoluteOrRelativeTimeType InitialTerminationTime 0;
  struct wsnt__SubscriptionPolicy *SubscriptionPolicy 0;
  int __size;
  xsd__anyType *__any;
};

struct _wsnt__SubscribeResponse
{
  struct wsa5__EndpointReferenceType *SubscriptionReference 1;
  char *CurrentTime 0;      // xsd:dateTime
  char *TerminationTime 0;  // xsd:dateTime
};

struct _wsnt__Renew
{
  wsnt__AbsoluteOrRelativeTimeType TerminationTime 0;  // checked by the operation
  int __size;
  xsd__anyType *__any;
};

struct _wsnt__RenewResponse
{
  char *TerminationTime 1;  // xsd:dateTime
  char *CurrentTime 0;      // xsd:dateTime
};

struct _wsnt__Unsubscribe
{
  int __size;
  xsd__anyType *__any;
};

struct _wsnt__UnsubscribeResponse
{
};

struct _wsnt__GetCurrentMessage
{
  struct wsnt__TopicExpressionType *Topic 0;
};

struct _wsnt__GetCurrentMessageResponse
{
};

struct _wsnt__CreatePullPoint
{
  int __size;
  xsd__anyType *__any;
};

struct _wsnt__CreatePullPointResponse
{
  struct wsa5__EndpointReferenceType *PullPoint 0;
};

struct _wsnt__DestroyPullPoint
{
};

struct _wsnt__DestroyPullPointResponse
{
};

struct _wsnt__GetMessages
{
  int *MaximumNumber 0;
};

struct _wsnt__GetMessagesResponse
{
};

struct _wsnt__Notify
{
  int __sizeNotificationMessage 0;
  struct wsnt__NotificationMessageHolderType *NotificationMessage 0;
};

struct _wsnt__NotifyResponse
{
};

struct _wsnt__PauseSubscription
{
};

struct _wsnt__PauseSubscriptionResponse
{
};

struct _wsnt__ResumeSubscription
{
};

struct _wsnt__ResumeSubscriptionResponse
{
};

int __wsnt__Subscribe(struct _wsnt__Subscribe *wsnt__Subscribe,
                      struct _wsnt__SubscribeResponse *wsnt__SubscribeResponse);
int __wsnt__GetCurrentMessage(struct _wsnt__GetCurrentMessage *wsnt__GetCurrentMessage,
                              struct _wsnt__GetCurrentMessageResponse *wsnt__GetCurrentMessageResponse);
int __wsnt__Renew(struct _wsnt__Renew *wsnt__Renew, struct _wsnt__RenewResponse *wsnt__RenewResponse);
int __wsnt__Unsubscribe(struct _wsnt__Unsubscribe *wsnt__Unsubscribe,
                        struct _wsnt__UnsubscribeResponse *wsnt__UnsubscribeResponse);
int __wsnt__CreatePullPoint(struct _wsnt__CreatePullPoint *wsnt__CreatePullPoint,
                            struct _wsnt__CreatePullPointResponse *wsnt__CreatePullPointResponse);
int __wsnt__DestroyPullPoint(struct _wsnt__DestroyPullPoint *wsnt__DestroyPullPoint,
                             struct _wsnt__DestroyPullPointResponse *wsnt__DestroyPullPointResponse);
int __wsnt__GetMessages(struct _wsnt__GetMessages *wsnt__GetMessages,
                        struct _wsnt__GetMessagesResponse *wsnt__GetMessagesResponse);
int __wsnt__Notify(struct _wsnt__Notify *wsnt__Notify, struct _wsnt__NotifyResponse *wsnt__NotifyResponse);
int __wsnt__PauseSubscription(struct _wsnt__PauseSubscription *wsnt__PauseSubscription,
                              struct _wsnt__PauseSubscriptionResponse *wsnt__PauseSubscriptionResponse);
int __wsnt__ResumeSubscription(struct _wsnt__ResumeSubscription *wsnt__ResumeSubscription,
                               struct _wsnt__ResumeSubscriptionResponse *wsnt__ResumeSubscriptionResponse);
