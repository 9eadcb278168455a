#pragma once

#include <libxml/tree.h>

namespace tavik::xml::impl {

// Owns the libxml2 document; null for an empty document.
class XmlDocumentImpl {
 public:
  XmlDocumentImpl() = default;
  explicit XmlDocumentImpl(xmlDocPtr doc) : doc_(doc) {}
  ~XmlDocumentImpl() {
    if (doc_ != nullptr) {
      xmlFreeDoc(doc_);
    }
  }
  XmlDocumentImpl(const XmlDocumentImpl&) = delete;
  XmlDocumentImpl& operator=(const XmlDocumentImpl&) = delete;

  xmlDocPtr Get() const { return doc_; }
  // Takes ownership of a tree built elsewhere (by a writer).
  void Adopt(xmlDocPtr doc) { doc_ = doc; }

 private:
  xmlDocPtr doc_ = nullptr;
};

}  // namespace tavik::xml::impl
