#include "tavik/vorlan/onvif/eventing/FilterParser.h"

#include <cstring>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/SharedDomPtr.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/eventing/EventFaultGenerator.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

// The runtime names DOM elements with the prefix the client wrote.
const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

}  // namespace

FilterParser::FilterParser(SoapContext& ctx, wsnt__FilterType* filter)
    : ctx_(ctx), filter_(filter) {}

std::unique_ptr<Filter> FilterParser::CreateFilter() const {
  auto filter = std::make_unique<Filter>();
  if (filter_ == nullptr)
    return filter;
  const EventFaultGenerator faults(ctx_);
  if (filter_->__size <= 0 || filter_->__any == nullptr)
    throw faults.Generate(EventFaultGenerator::TopicExpressionDialectUnknown);
  for (int i = 0; i < filter_->__size; ++i) {
    const soap_dom_element& child = filter_->__any[i];
    if (child.name == nullptr)
      continue;
    const std::string name = LocalName(child.name);
    const std::string dialect = SoapUtil::DomGetAttributeValueByName(&child, "Dialect");
    const std::string expression = child.text != nullptr ? child.text : "";
    try {
      filter->AddFilterExpression(IFilterExpression::Create(ctx_, name, dialect, expression));
    } catch (const IFilterExpression::InvalidDialectException&) {
      throw faults.Generate(EventFaultGenerator::InvalidTopicExpression);
    } catch (const IFilterExpression::UnknownDialectException&) {
      throw faults.Generate(EventFaultGenerator::TopicExpressionDialectUnknown);
    } catch (const IFilterExpression::TopicNotSupportedException&) {
      throw faults.Generate(EventFaultGenerator::TopicNotSupported);
    } catch (const IFilterExpression::InvalidMessageContentFilterException&) {
      throw faults.Generate(EventFaultGenerator::InvalidMessageContentExpression);
    } catch (const IFilterExpression::InvalidFilterTypeException&) {
      // The entry names the filter's first topic expression, when it has one.
      const char* topic = nullptr;
      for (int j = 0; j < filter_->__size && topic == nullptr; ++j) {
        const soap_dom_element& other = filter_->__any[j];
        if (other.name != nullptr && std::strcmp(LocalName(other.name), "TopicExpression") == 0)
          topic = other.text != nullptr ? other.text : "";
      }
      throw faults.Generate(EventFaultGenerator::InvalidFilter, "", topic);
    }
  }
  return filter;
}

}  // namespace tavik::vorlan::onvif::eventing
