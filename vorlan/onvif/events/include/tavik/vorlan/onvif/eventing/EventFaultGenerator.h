#pragma once

#include <string>

#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

// Builds the event service's SOAP faults: the notification and resource
// faults with their fault element as detail (the time stamp from the
// environment's clock) and the pull-messages fault with the subscription
// manager's limits. The caller throws what Generate returns.
//
// The policy faults (UnrecognizedPolicyRequest, UnsupportedPolicyRequest)
// name the request context's current DOM element (the runtime's `dom`
// member, set by the operation to the offending policy element) and clear
// that slot.
//
// Holds only the request's context (not owned); one request's thread.
class EventFaultGenerator {
 public:
  enum FaultType : int {
    PullMessagesFault = 0,
    ResourceUnknown = 1,
    ResourceUnavailable = 2,
    InvalidFilter = 3,
    TopicExpressionDialectUnknown = 4,
    InvalidTopicExpression = 5,
    TopicNotSupported = 6,
    InvalidProducerPropertiesExpression = 7,
    InvalidMessageContentExpression = 8,
    UnrecognizedPolicyRequest = 9,
    UnsupportedPolicyRequest = 10,
    NotifyMessageNotSupported = 11,
    TerminationTimeInPast = 12,
    TerminationTimeTooLate = 13,
    InvalidTerminationTime = 14,
    SubscribeCreationFailed = 15,
    UnableToCreatePullPoint = 16,
    MultipleTopicsSpecified = 17,
    NoCurrentMessageOnTopic = 18,
    PauseFailed = 19,
    ResumeFailed = 20,
    UnableToDestroySubscription = 21,
    UnacceptableTerminationTime = 22,
    UnableToDestroyPullPoint = 23,
    UnableToGetMessages = 24
  };

  explicit EventFaultGenerator(SoapContext& ctx);
  ~EventFaultGenerator();
  EventFaultGenerator(const EventFaultGenerator&) = delete;
  EventFaultGenerator& operator=(const EventFaultGenerator&) = delete;

  // `extra` is the InvalidFilter fault's UnknownFilter entry ("undefined"
  // when null); the other types ignore it. A type outside the table throws
  // tavik::osa::Exception "Unknown fault type <n>". PullMessagesFault and
  // TerminationTimeTooLate read the subscription manager's limits and throw
  // the environment's error when it cannot be had.
  IFaultException Generate(FaultType type, const std::string& reason, const char* extra) const;
  IFaultException Generate(FaultType type, const std::string& reason) const;
  IFaultException Generate(FaultType type) const;

 private:
  SoapContext& ctx_;
};

}  // namespace tavik::vorlan::onvif::eventing
