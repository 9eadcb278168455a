#pragma once

struct soap;

namespace tavik::vorlan::onvif::eventing {

// The event service's operations are registered under the dispatch keys
// "Event" and "wsnt" while the library loads. The interfaces below share an
// element name with a routed operation and so are not routed; they answer
// like the other unsupported operations (the fault ResourceUnavailable).
int NotificationConsumerNotify(struct soap* soap, void* request);
int PausableRenew(struct soap* soap, void* request, void* response);
int PausableUnsubscribe(struct soap* soap);

}  // namespace tavik::vorlan::onvif::eventing
