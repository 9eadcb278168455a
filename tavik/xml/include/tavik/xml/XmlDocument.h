#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace tavik::xml {

class XmlXPathExpression;
class XmlWriter;

namespace impl {
class XmlDocumentImpl;
}

// A parsed XML document that can be saved and tested with XPath.
//
// Text from outside is parsed without loading external DTDs, substituting
// entities or any network access. One thread at a time.
class XmlDocument {
 public:
  // An empty document: it saves as nothing, and XPath on it throws.
  XmlDocument();
  // Parses the text; a text that does not parse gives an empty document.
  explicit XmlDocument(const std::string& text);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Writes the whole document (nothing for an empty one). Throws
  // XmlException "xmlSaveDoc failed" when it cannot be written.
  void Save(std::ostream& out) const;

  // Compiles the expression without namespace prefixes and evaluates it.
  bool XPathEvaluateBool(const std::string& xpath) const;
  bool XPathEvaluateBool(const XmlXPathExpression& expression) const;

 private:
  friend class XmlWriter;
  std::unique_ptr<impl::XmlDocumentImpl> impl_;
};

}  // namespace tavik::xml
