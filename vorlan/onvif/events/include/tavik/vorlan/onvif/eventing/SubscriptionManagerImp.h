#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/onvif/eventing/IMessageConsumer.h"

struct wsa5__EndpointReferenceType;

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::osa {
class TcpSocket;
}  // namespace tavik::osa
namespace tavik::vorlan {
class Duration;
class SoapContext;
class VorlanEnv;
class VorlanTime;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class Filter;
class IMessageListConsumer;
class IPropertyEventsHandler;

// Every subscription of the event service: push subscriptions and pull
// points, with their ids ("urn:uuid:" and 36 lower-case hexadecimal digits),
// endpoint references, termination times and filters. Every published event
// goes through each subscription's filter to its delivery end and, as
// metadata XML, to the IPC target "onvif_metadata_streamer".
//
// Limits from the settings group "ONVIF/Eventing", read once at construction:
// "MaxSubscriptionCount" (25; push and pull together), "PullPointQueueSize"
// (20, taken only above 0; one bound for the whole process),
// "PullPointMaxTimeout.sec" (90), "SubscribeMaxTimeout.sec" (900),
// "NotifyConnectTimeout.msec" (500).
//
// Thread-safe: one recursive lock guards the subscriptions and the handler
// set and is held through every publication (deliveries and metadata sends
// included), so a handler or delivery end may publish again on its thread.
// Each pull point has its own lock, taken after the manager's. The limit
// getters, GetEventingServicesEndpoint and CreateReference take no lock.
class SubscriptionManagerImp : public IVorlanService, public IMessageConsumer {
 public:
  explicit SubscriptionManagerImp(VorlanEnv* env);
  ~SubscriptionManagerImp() override;
  SubscriptionManagerImp(const SubscriptionManagerImp&) = delete;
  SubscriptionManagerImp& operator=(const SubscriptionManagerImp&) = delete;

  // The environment's manager, made on first use. Throws "Invalid type
  // registered for imp..." when another class holds its registration.
  static SubscriptionManagerImp& SummonFrom(VorlanEnv* env);
  static SubscriptionManagerImp* TrySummonFrom(VorlanEnv* env);

  // Creation takes ownership of the filter and the consumer in every case.
  // A negative `duration` becomes 90 s, also in the caller's variable. At
  // the limit throws "Reached limit of <n> subscriptions". When property
  // events handlers are registered, their current states follow as a job
  // after the current request.
  std::string Subscribe(std::unique_ptr<Filter> filter, IMessageListConsumer* consumer,
                        Duration& duration);
  std::string CreatePullPointSubscription(std::unique_ptr<Filter> filter, Duration& duration);
  // Throws "Unknown subscription id <id>".
  void Renew(const std::string& id, const VorlanTime& termination);
  bool Unsubscribe(const std::string& id);
  // Queues the current states for the subscription (when handlers exist);
  // false when no subscription has the id.
  bool Synchronize(const std::string& id);
  // Hands a pull request to a pull point: answered at once from its queue,
  // else when messages come, at its deadline (Expire) or at the next pull.
  // Takes ownership of `request` in every case; throws "No subscription" or
  // "Not a PullPointSubscriber". `socket` is the request's connection (not
  // owned); nothing is written on it here.
  void PullMessagesAsync(const std::string& id, unsigned message_limit, const Duration& timeout,
                         IMessageListConsumer* request, osa::TcpSocket* socket);
  // Answers the waiting pulls whose deadline has come and removes the
  // subscriptions whose termination time has come. Called by the main loop.
  void Expire();

  int GetSubscriptionCount() const;
  const Duration& GetMaxPullPointTimeout() const;
  const Duration& GetMaxSubscribeTimeout() const;
  const Duration& GetNotifyConnectTimeout() const;
  int GetMaxSubscriptions() const;
  // The pull point queue bound.
  int GetMaxMessages() const;

  // The request's scheme and host, then "/onvif/eventing_service".
  std::string GetEventingServicesEndpoint(SoapContext& ctx) const;
  // The endpoint reference of a subscription in the request's memory: the
  // service address with "?id=<id>" and one SubscriptionId reference
  // parameter that declares its own namespace. Does not check the id.
  wsa5__EndpointReferenceType* CreateReference(SoapContext& ctx, const std::string& id) const;

  // Handlers are not owned; one entry per handler.
  void RegisterPropertyEventsHandler(IPropertyEventsHandler* handler);
  void UnregisterPropertyEventsHandler(IPropertyEventsHandler* handler);

  void OnMessage(const Message& message);
  void OnMessageList(const std::vector<Message>& messages) override;

  class Impl;

 private:
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::onvif::eventing
