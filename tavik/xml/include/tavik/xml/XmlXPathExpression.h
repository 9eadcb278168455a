#pragma once

#include <memory>
#include <string>

#include "tavik/xml/XmlNamespace.h"

// libxml2's document, for Matches; users of the layer see nothing else of it.
struct _xmlDoc;
typedef struct _xmlDoc xmlDoc;

namespace tavik::xml {

// A compiled XPath expression with the namespace prefixes it may use.
//
// The namespace table is not copied: it must outlive the expression (null for
// none). One thread at a time.
class XmlXPathExpression {
 public:
  // Throws XmlException "Invalid XPath expression: <xpath>" when the
  // expression does not compile.
  XmlXPathExpression(const std::string& xpath, const XmlNamespace* namespaces);
  ~XmlXPathExpression();
  XmlXPathExpression(const XmlXPathExpression&) = delete;
  XmlXPathExpression& operator=(const XmlXPathExpression&) = delete;

  // The expression's boolean value on the document. Throws XmlException for a
  // null document ("Document is empty!"), a prefix of the table already bound
  // to another URI, or a failed evaluation (for instance an unknown prefix).
  bool Matches(xmlDoc* document) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::xml
