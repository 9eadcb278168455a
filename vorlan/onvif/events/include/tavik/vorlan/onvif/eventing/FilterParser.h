#pragma once

#include <memory>

struct wsnt__FilterType_;
typedef struct wsnt__FilterType_ wsnt__FilterType;

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class Filter;

// Turns the wsnt:Filter element of a subscription request (null when the
// request has none) into a Filter; every problem becomes the matching
// notification fault (EventFaultGenerator). Holds nothing but its arguments.
class FilterParser {
 public:
  FilterParser(SoapContext& ctx, wsnt__FilterType* filter);

  // No element: a filter that matches everything. An element without
  // children: TopicExpressionDialectUnknownFault. Each named child becomes
  // one expression; the first failure throws its IFaultException.
  std::unique_ptr<Filter> CreateFilter() const;

 private:
  SoapContext& ctx_;
  wsnt__FilterType* filter_;
};

}  // namespace tavik::vorlan::onvif::eventing
