#include "tavik/vorlan/onvif/eventing/Filter.h"

#include <set>
#include <utility>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/stl/CheckNull.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlException.h"
#include "tavik/xml/XmlNamespace.h"
#include "tavik/xml/XmlXPathExpression.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

const std::string kTopicExpression = "TopicExpression";
const std::string kMessageContent = "MessageContent";

class TopicFilter : public IFilterExpression {
 public:
  explicit TopicFilter(std::vector<WsTopic> topics) : topics_(std::move(topics)) {}

  bool Matches(const Message& message) const override {
    for (const WsTopic& topic : topics_) {
      if (topic.Matches(message.GetTopic()))
        return true;
    }
    return false;
  }

 private:
  std::vector<WsTopic> topics_;
};

// Owns its copy of the request's bindings: the request's memory ends with the
// request, while the expression registers its table at every evaluation.
class MessageContentFilter : public IFilterExpression {
 public:
  MessageContentFilter(const std::string& xpath, const Namespace* bindings) {
    // The runtime's list holds inner declarations first and may repeat a
    // prefix that an inner element rebound: the first one is in scope.
    std::set<std::string> seen;
    for (const Namespace* n = bindings; n != nullptr && n->id != nullptr; ++n) {
      if (*n->id == '\0' || n->ns == nullptr || !seen.insert(n->id).second)
        continue;
      bindings_.emplace_back(n->id, n->ns);
    }
    for (const auto& [prefix, uri] : bindings_)
      table_.push_back({prefix.c_str(), uri.c_str()});
    table_.push_back({nullptr, nullptr});
    expression_ = std::make_unique<xml::XmlXPathExpression>(xpath, table_.data());
  }

  bool Matches(const Message& message) const override {
    const xml::XmlDocument document(message.ToXml());
    return document.XPathEvaluateBool(*expression_);
  }

 private:
  std::vector<std::pair<std::string, std::string>> bindings_;
  std::vector<xml::XmlNamespace> table_;  // points into bindings_
  std::unique_ptr<xml::XmlXPathExpression> expression_;
};

// Parses a topic of the expression and checks it against the registered
// topics; any failure is TopicNotSupported.
WsTopic SupportedTopic(const std::string& text, bool allow_descendants, const Namespace* table) {
  try {
    WsTopic topic(text, allow_descendants, table);
    const VorlanEnv* env = VorlanEnv::Get();
    if (env->topicSet == nullptr || !env->topicSet->Matches(topic))
      throw IFilterExpression::TopicNotSupportedException();
    return topic;
  } catch (const osa::Exception&) {
    throw IFilterExpression::TopicNotSupportedException();
  }
}

}  // namespace

const std::string& IFilterExpression::ConcreteDialect() {
  static const std::string dialect = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
  return dialect;
}

const std::string& IFilterExpression::OnvifConcreteSetDialect() {
  static const std::string dialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
  return dialect;
}

std::unique_ptr<IFilterExpression> IFilterExpression::Create(const SoapContext& ctx,
                                                             const std::string& name,
                                                             const std::string& dialect,
                                                             const std::string& expression) {
  if (dialect.empty())
    throw InvalidDialectException();
  const Namespace* table = ctx.GetMap(name);
  if (name == kTopicExpression) {
    std::vector<WsTopic> topics;
    if (dialect == ConcreteDialect()) {
      topics.push_back(SupportedTopic(expression, false, table));
    } else if (dialect == OnvifConcreteSetDialect()) {
      // Parts are taken as they stand: white space belongs to the names.
      std::string::size_type start = 0;
      for (;;) {
        const std::string::size_type bar = expression.find('|', start);
        topics.push_back(SupportedTopic(expression.substr(start, bar - start), true, table));
        if (bar == std::string::npos)
          break;
        start = bar + 1;
      }
    } else {
      throw UnknownDialectException();
    }
    return std::make_unique<TopicFilter>(std::move(topics));
  }
  if (name == kMessageContent) {
    try {
      return std::make_unique<MessageContentFilter>(expression, table);
    } catch (const xml::XmlException&) {
      throw InvalidMessageContentFilterException();
    }
  }
  throw InvalidFilterTypeException();
}

Filter::Filter() = default;

Filter::~Filter() = default;

bool Filter::Matches(const Message& message) const {
  for (const auto& expression : expressions_) {
    if (!expression->Matches(message))
      return false;
  }
  return true;
}

void Filter::AddFilterExpression(std::unique_ptr<IFilterExpression> expression) {
  stl::CheckNull("filter", expression.get());
  expressions_.push_back(std::move(expression));
}

}  // namespace tavik::vorlan::onvif::eventing
