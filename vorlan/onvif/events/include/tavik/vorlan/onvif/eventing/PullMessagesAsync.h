#pragma once

#include <vector>

#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"

struct soap;
struct _Event__PullMessagesResponse;

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

// One PullMessages request answered after its operation has returned: it
// holds a duplicate of the request's context (sharing the connection) and
// writes the PullMessagesResponse on it when the pull point hands it
// messages or the pull's time-out ends. Destroyed without an answer, it only
// releases the duplicate.
//
// Owned by the subscription manager once handed to it; OnMessageList runs
// once, on the delivering thread, under the manager's and the pull point's
// locks, and touches nothing but the duplicate.
class PullMessagesAsync : public IMessageListConsumer {
 public:
  // Throws tavik::osa::Exception when the context cannot be duplicated.
  explicit PullMessagesAsync(struct soap* request);
  ~PullMessagesAsync() override;
  PullMessagesAsync(const PullMessagesAsync&) = delete;
  PullMessagesAsync& operator=(const PullMessagesAsync&) = delete;

  void OnMessageList(const std::vector<Message>& messages, const VorlanTime& now,
                     const VorlanTime& termination) override;

  // The response in `ctx`'s memory: the two times (the current time never
  // after the termination time) and one holder per message, each with the
  // reference of the request's SubscriptionId header, when it had one.
  static _Event__PullMessagesResponse* CreateResponse(SoapContext& ctx,
                                                      const std::vector<Message>& messages,
                                                      const VorlanTime& now,
                                                      const VorlanTime& termination);

 private:
  struct soap* copy_;
};

}  // namespace tavik::vorlan::onvif::eventing
