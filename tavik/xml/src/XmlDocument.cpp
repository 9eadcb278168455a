#include "tavik/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <climits>

#include "XmlDocumentImpl.h"
#include "XmlLibrary.h"
#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlException.h"
#include "tavik/xml/XmlXPathExpression.h"

namespace tavik::xml {

XmlDocument::XmlDocument() : impl_(std::make_unique<impl::XmlDocumentImpl>()) {}

XmlDocument::XmlDocument(const std::string& text)
    : impl_(std::make_unique<impl::XmlDocumentImpl>()) {
  impl::UseQuietErrors();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return;  // libxml2 takes an int length; such a text stays unparsed.
  }
  impl_->Adopt(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             impl::kSafeParseOptions));
}

XmlDocument::~XmlDocument() = default;

void XmlDocument::Save(std::ostream& out) const {
  if (impl_->Get() == nullptr) {
    return;
  }
  xmlSaveCtxtPtr context = xmlSaveToIO(impl::StreamWrite, impl::StreamClose, &out, nullptr, 0);
  if (context == nullptr) {
    throw tavik::osa::Exception(std::string("xmlSaveToIO failed"));
  }
  const long saved = xmlSaveDoc(context, impl_->Get());
  // The output is buffered: a stream that fails may only show it when the
  // rest is flushed on closing.
  const int closed = xmlSaveClose(context);
  if (saved < 0 || closed < 0) {
    throw XmlException("xmlSaveDoc failed");
  }
}

bool XmlDocument::XPathEvaluateBool(const std::string& xpath) const {
  const XmlXPathExpression expression(xpath, nullptr);
  return expression.Matches(impl_->Get());
}

bool XmlDocument::XPathEvaluateBool(const XmlXPathExpression& expression) const {
  return expression.Matches(impl_->Get());
}

}  // namespace tavik::xml
