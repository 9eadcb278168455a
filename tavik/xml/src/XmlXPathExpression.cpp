#include "tavik/xml/XmlXPathExpression.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "XmlLibrary.h"
#include "tavik/xml/XmlException.h"

namespace tavik::xml {

class XmlXPathExpression::Impl {
 public:
  Impl(xmlXPathCompExprPtr compiled, const XmlNamespace* namespaces)
      : compiled(compiled), namespaces(namespaces) {}
  ~Impl() { xmlXPathFreeCompExpr(compiled); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  xmlXPathCompExprPtr compiled;
  const XmlNamespace* namespaces;
};

namespace {

const xmlChar* Xml(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

std::string Quoted(const xmlChar* text) {
  return "\"" + std::string(text == nullptr ? "" : reinterpret_cast<const char*>(text)) + "\"";
}

// Frees the context on every way out of Matches.
struct ContextOwner {
  explicit ContextOwner(xmlXPathContextPtr context) : context(context) {}
  ~ContextOwner() { xmlXPathFreeContext(context); }
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;
  xmlXPathContextPtr context;
};

}  // namespace

XmlXPathExpression::XmlXPathExpression(const std::string& xpath, const XmlNamespace* namespaces) {
  impl::UseQuietErrors();
  xmlXPathContextPtr context = xmlXPathNewContext(nullptr);
  xmlXPathCompExprPtr compiled = nullptr;
  if (context != nullptr) {
    compiled = xmlXPathCtxtCompile(context, Xml(xpath.c_str()));
    xmlXPathFreeContext(context);
  }
  if (compiled == nullptr) {
    throw XmlException("Invalid XPath expression: " + xpath);
  }
  impl_ = std::make_unique<Impl>(compiled, namespaces);
}

XmlXPathExpression::~XmlXPathExpression() = default;

bool XmlXPathExpression::Matches(xmlDoc* document) const {
  if (document == nullptr) {
    throw XmlException("Document is empty!");
  }
  ContextOwner owner(xmlXPathNewContext(document));
  if (owner.context == nullptr) {
    throw XmlException("xmlXPathNewContext failed");
  }
  for (const XmlNamespace* ns = impl_->namespaces; ns != nullptr && ns->prefix != nullptr; ++ns) {
    const xmlChar* bound = xmlXPathNsLookup(owner.context, Xml(ns->prefix));
    if (bound != nullptr && !xmlStrEqual(bound, Xml(ns->href))) {
      throw XmlException("Namespace conflict for prefix " + Quoted(Xml(ns->prefix)) +
                         ": maps to both " + Quoted(bound) + " and " + Quoted(Xml(ns->href)));
    }
    if (xmlXPathRegisterNs(owner.context, Xml(ns->prefix), Xml(ns->href)) != 0) {
      throw XmlException("Unable to register namespace with prefix " + Quoted(Xml(ns->prefix)) +
                         " and href " + Quoted(Xml(ns->href)));
    }
  }
  const int result = xmlXPathCompiledEvalToBoolean(impl_->compiled, owner.context);
  if (result < 0) {
    throw XmlException("xmlXPathCompiledEvalToBoolean failed");
  }
  return result != 0;
}

}  // namespace tavik::xml
