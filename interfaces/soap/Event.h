// The ONVIF event service (dispatch key "Event", prefix "Event"): its event
// binding (event properties, capabilities, pull point creation) and its pull
// point subscription (pull, synchronisation point, seek). The WS-Notification
// operations it also serves are in wsnt.h.

//gsoap Event service name: EventBinding
//gsoap Event service namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap Event service style: document
//gsoap Event service encoding: literal

struct Event__Capabilities
{
  @bool *WSSubscriptionPolicySupport 0;
  @bool *WSPullPointSupport 0;
  @bool *WSPausableSubscriptionManagerInterfaceSupport 0;
  @int *MaxNotificationProducers 0;
  @int *MaxPullPoints 0;
  @bool *PersistentNotificationStorage 0;
};

struct _Event__GetServiceCapabilities
{
};

struct _Event__GetServiceCapabilitiesResponse
{
  struct Event__Capabilities *Capabilities 1;
};

struct _Event__GetEventProperties
{
};

struct _Event__GetEventPropertiesResponse
{
  int __sizeTopicNamespaceLocation 1;
  char **TopicNamespaceLocation 1;  // xsd:anyURI
  bool wsnt__FixedTopicSet 1;
  struct wstop__TopicSetType *wstop__TopicSet 1;
  int __sizeTopicExpressionDialect 1;
  char **wsnt__TopicExpressionDialect 1;
  int __sizeMessageContentFilterDialect 1;
  char **MessageContentFilterDialect 1;
  int __sizeProducerPropertiesFilterDialect 0;
  char **ProducerPropertiesFilterDialect 0;
  int __sizeMessageContentSchemaLocation 1;
  char **MessageContentSchemaLocation 1;
};

// A subscription policy: its elements, none of which the device supports.
struct Event__SubscriptionPolicy
{
  int __size;
  xsd__anyType *__any;
};

struct _Event__CreatePullPointSubscription
{
  wsnt__FilterType *Filter 0;
  char *InitialTerminationTime 0;  // xsd:dateTime or xsd:duration text
  struct Event__SubscriptionPolicy *SubscriptionPolicy 0;
  int __size;
  xsd__anyType *__any;
};

struct _Event__CreatePullPointSubscriptionResponse
{
  struct wsa5__EndpointReferenceType *SubscriptionReference 1;
  char *wsnt__CurrentTime 1;      // xsd:dateTime
  char *wsnt__TerminationTime 1;  // xsd:dateTime
};

struct _Event__PullMessages
{
  char *Timeout 0;  // xsd:duration text; checked by the operation
  int MessageLimit 1;
  int __size;
  xsd__anyType *__any;
};

struct _Event__PullMessagesResponse
{
  char *CurrentTime 1;      // xsd:dateTime
  char *TerminationTime 1;  // xsd:dateTime
  int __sizeNotificationMessage 0;
  struct wsnt__NotificationMessageHolderType *wsnt__NotificationMessage 0;
};

struct _Event__Seek
{
  char *UtcTime 0;  // xsd:dateTime
  bool *Reverse 0;
  int __size;
  xsd__anyType *__any;
};

struct _Event__SeekResponse
{
};

struct _Event__SetSynchronizationPoint
{
};

struct _Event__SetSynchronizationPointResponse
{
};

int __Event__GetServiceCapabilities(struct _Event__GetServiceCapabilities *Event__GetServiceCapabilities,
                                    struct _Event__GetServiceCapabilitiesResponse *Event__GetServiceCapabilitiesResponse);
int __Event__GetEventProperties(struct _Event__GetEventProperties *Event__GetEventProperties,
                                struct _Event__GetEventPropertiesResponse *Event__GetEventPropertiesResponse);
int __Event__CreatePullPointSubscription(struct _Event__CreatePullPointSubscription *Event__CreatePullPointSubscription,
                                         struct _Event__CreatePullPointSubscriptionResponse *Event__CreatePullPointSubscriptionResponse);
int __Event__PullMessages(struct _Event__PullMessages *Event__PullMessages,
                          struct _Event__PullMessagesResponse *Event__PullMessagesResponse);
int __Event__Seek(struct _Event__Seek *Event__Seek, struct _Event__SeekResponse *Event__SeekResponse);
int __Event__SetSynchronizationPoint(struct _Event__SetSynchronizationPoint *Event__SetSynchronizationPoint,
                                     struct _Event__SetSynchronizationPointResponse *Event__SetSynchronizationPointResponse);
