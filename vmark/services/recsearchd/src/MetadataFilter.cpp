#include "MetadataFilter.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>
#include <string>

#include "vmark/core/Logging.h"

namespace {

void ToDebugLog(void* cookie, xmlErrorPtr error) {
  if (cookie == nullptr || error == nullptr || error->message == nullptr)
    return;
  vmark_core_logging_log(cookie, VMARK_CORE_LOG_PRIORITY_DEBUG, "libxml2 (line %d): %s",
                         error->line, error->message);
}

void GenericToNothing(void*, const char*, ...) {}

// Routes this thread's libxml2 errors to the log while in scope.
class ErrorRouting {
 public:
  explicit ErrorRouting(void* cookie) {
    xmlSetGenericErrorFunc(nullptr, GenericToNothing);
    xmlSetStructuredErrorFunc(cookie, ToDebugLog);
  }
  ~ErrorRouting() {
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
  }
};

}  // namespace

class MetadataFilter::Impl {
 public:
  void* cookie = nullptr;
  xmlXPathCompExprPtr expression = nullptr;
};

MetadataFilter::MetadataFilter(std::string_view xpath, void* log_cookie)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  impl_->cookie = log_cookie;
  const std::string text = xpath.empty() ? std::string("/") : std::string(xpath);
  ErrorRouting routing(log_cookie);
  impl_->expression = xmlXPathCompile(reinterpret_cast<const xmlChar*>(text.c_str()));
}

MetadataFilter::~MetadataFilter() {
  if (impl_->expression != nullptr)
    xmlXPathFreeCompExpr(impl_->expression);
}

bool MetadataFilter::compiled() const {
  return impl_->expression != nullptr;
}

bool MetadataFilter::Matches(std::string_view document) const {
  if (impl_->expression == nullptr || document.size() > INT_MAX)
    return false;
  ErrorRouting routing(impl_->cookie);
  // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no network.
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                nullptr, XML_PARSE_NONET);
  if (doc == nullptr)
    return false;
  bool match = false;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context != nullptr) {
    match = xmlXPathCompiledEvalToBoolean(impl_->expression, context) == 1;
    xmlXPathFreeContext(context);
  }
  xmlFreeDoc(doc);
  return match;
}
