#pragma once

#include <memory>
#include <string>

#include "tavik/xml/XmlNodeType.h"

namespace tavik::xml {

// A forward-only pull reader over an XML text.
//
// The text is copied. It is parsed without loading external DTDs,
// substituting entities or any network access. The string accessors return a
// reference to a string of their own, valid until the same accessor is called
// again (GetLocalName also refreshes GetName's string). One thread at a time.
class XmlReader {
 public:
  typedef XmlNodeType::NodeType NodeType;

  // Throws tavik::osa::Exception "xmlReaderForIO failed".
  explicit XmlReader(const std::string& text);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Advances one node; false at the end of the document and on a parse error,
  // and from then on.
  bool Read();
  // Throws tavik::osa::Exception for nodes outside XmlNodeType (processing
  // instructions, XML declarations, ...).
  NodeType GetNodeType() const;
  // Reads until an element, text, CDATA or entity reference node and returns
  // its type; kNone at the end of the document.
  NodeType MoveToContent();

  // The qualified name of an element or end element; empty for other nodes.
  const std::string& GetName() const;
  // GetName without its prefix.
  const std::string& GetLocalName() const;
  // The namespace URI of an element or end element; empty otherwise.
  const std::string& GetNamespaceUri() const;
  // The value of the current element's attribute with that qualified name;
  // empty when there is none.
  const std::string& GetAttr(const std::string& name) const;
  // The text value of the current node; empty when it has none.
  const std::string& GetValue() const;
  bool IsEmptyElement() const;

  // The text content of the current node, without moving. Throws
  // XmlException "ReadString called on wrong node type" when there is none.
  std::string PeekElementString() const;
  // As PeekElementString, then moves past the element to its next sibling.
  std::string ReadElementString();
  // Requires the next content node to be an element named `name` (else
  // XmlException) and reads past it.
  bool ReadStartElement(const std::string& name);
  // Reads to the next element inside the current one that matches the local
  // name and, unless empty, the namespace URI; false at the end of the current
  // element.
  bool ReadToDescendant(const std::string& local_name, const std::string& namespace_uri);
  // Reads to the next matching element anywhere after the current node.
  bool ReadToFollowing(const std::string& local_name, const std::string& namespace_uri);
  // The namespace URI bound to the prefix here (the default namespace for an
  // empty prefix); empty when unbound.
  std::string LookupNamespace(const std::string& prefix) const;

  class XmlReaderImpl;

 private:
  std::unique_ptr<XmlReaderImpl> impl_;
};

}  // namespace tavik::xml
