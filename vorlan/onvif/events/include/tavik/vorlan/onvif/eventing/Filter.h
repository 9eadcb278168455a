#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class Message;

// One expression of a subscription's filter: a topic filter (Concrete or
// ConcreteSet topics) or a message-content filter (an XPath expression on the
// message's XML text). Immutable once made.
class IFilterExpression {
 public:
  class InvalidDialectException {};
  class UnknownDialectException {};
  class InvalidFilterTypeException {};
  class TopicNotSupportedException {};
  class InvalidMessageContentFilterException {};

  virtual ~IFilterExpression() = default;
  // May throw the XML layer's exception for a message-content filter whose
  // expression fails on this message.
  virtual bool Matches(const Message& message) const = 0;

  // The expression of the filter element `name` ("TopicExpression" or
  // "MessageContent") with its "Dialect" attribute and text. Prefixes are
  // resolved with the bindings the request declared for that element
  // (SoapContext::GetMap), then with the program's table; a message-content
  // filter keeps its own copy of those bindings. Topics must match a topic
  // registered on the environment's topic set. Throws one of the nested
  // exceptions above.
  static std::unique_ptr<IFilterExpression> Create(const SoapContext& ctx, const std::string& name,
                                                   const std::string& dialect,
                                                   const std::string& expression);

  static const std::string& ConcreteDialect();
  static const std::string& OnvifConcreteSetDialect();
};

// The filter of one subscription: every expression must match; a filter
// without expressions matches every message.
//
// Immutable after it has been built; Matches may run on any one thread at a
// time per message.
class Filter {
 public:
  Filter();
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool Matches(const Message& message) const;
  // Takes ownership; throws "Parameter filter was NULL" for null.
  void AddFilterExpression(std::unique_ptr<IFilterExpression> expression);

 private:
  std::vector<std::unique_ptr<IFilterExpression>> expressions_;
};

}  // namespace tavik::vorlan::onvif::eventing
