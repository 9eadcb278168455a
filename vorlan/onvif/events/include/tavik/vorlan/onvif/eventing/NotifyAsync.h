#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"

struct soap;
struct wsa5__EndpointReferenceType;
struct wsa5__ReferenceParametersType;
struct soap_dom_attribute;

namespace tavik::vorlan::onvif::eventing {

// The consumer end of a push subscription: every batch of matched messages
// goes to the consumer's address as one one-way Notify on a connection of
// its own (no answer read, no retry). The header of each Notify carries the
// Notify action, the RelatesTo and To of the Subscribe's reply, the
// consumer's reference parameters and a new MessageID.
//
// The consumer's host is resolved and connected by address: a name that
// does not resolve drops the batch, and a Notify never goes to a local
// socket of the device.
//
// Owned by the subscription manager once subscribed; OnMessageList runs on
// the publishing thread under the manager's lock. SetSubscriptionEndpoint
// and OnMessageList exclude each other (a lock of its own, taken after the
// manager's), so the reference may be handed over while a batch goes out.
class NotifyAsync : public IMessageListConsumer {
 public:
  // Throws tavik::osa::Exception "Parameter <name> was NULL" for a missing
  // context ("soap"), reference ("consumerReference") or address
  // ("consumerReference->Address").
  NotifyAsync(struct soap* request, const wsa5__EndpointReferenceType* consumer);
  ~NotifyAsync() override;
  NotifyAsync(const NotifyAsync&) = delete;
  NotifyAsync& operator=(const NotifyAsync&) = delete;

  // Keeps a copy of the subscription's reference for the messages' holders.
  void SetSubscriptionEndpoint(const wsa5__EndpointReferenceType* reference);

  void OnMessageList(const std::vector<Message>& messages, const VorlanTime& now,
                     const VorlanTime& termination) override;

  // The runtime's send time-out for `microseconds`: 0 for none or less,
  // minus the microseconds up to 2^31, else whole seconds (at most 2^31-1).
  static int SendTimeout(long long microseconds);

  // Deep copies into `soap`'s memory; null for null.
  static wsa5__EndpointReferenceType* Duplicate(struct soap* soap,
                                                const wsa5__EndpointReferenceType* source);
  static wsa5__ReferenceParametersType* Duplicate(struct soap* soap,
                                                  const wsa5__ReferenceParametersType* source);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::onvif::eventing
