#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "analytics/types/Point.h"

namespace analytics {

// A non-owning handle of one node (element or attribute) of a Document. The
// node stays valid until it is deleted or its document is closed, parsed
// again or destroyed. Copy freely.
class DocumentNode {
 public:
  DocumentNode() = default;
  explicit DocumentNode(void* handle) : m_handle(handle) {}

  // The node's own text children (entities substituted); "" for an element
  // holding only elements.
  std::string GetValue() const;
  // The text read as a decimal integer; `defaultValue` when empty or not a number.
  int GetValue(int defaultValue) const;
  // Replaces the content by the text, taken as plain text ("&" and "<" are
  // kept as characters).
  void SetValue(const std::string& value);
  void SetValue(int value);
  std::string GetProperty(const std::string& name) const;
  int GetProperty(const std::string& name, int defaultValue) const;
  void SetProperty(const std::string& name, const std::string& value);
  void SetProperty(const std::string& name, int value);
  // Appends a child element in this node's namespace with the text as plain
  // text; the caller owns the returned handle object. Null for an empty node.
  DocumentNode* AddNewChild(const std::string& name, const std::string& content);
  DocumentNode* AddNewChild(const std::string& name, int content);
  void AddChild(DocumentNode* child);
  // Appends a deep copy of `source` (which may belong to another document)
  // as the last child; the caller owns the returned handle object. Null when
  // either node is empty. Use this, not AddChild, to take a node from another
  // document: a moved node would keep names its old document owns.
  DocumentNode* AppendCopy(const DocumentNode& source);
  // Takes the node out of its tree; with `release` also frees it.
  void Unlink(bool release);
  // Frees a node outside any tree.
  void DeleteHandle();
  void ReconciliateNs();
  // The node and its subtree, unindented.
  std::string DumpToString() const;

  void* Handle() const { return m_handle; }
  void Handle(void* handle) { m_handle = handle; }

 private:
  void* m_handle = nullptr;
};

// One parsed XML document with its XPath search context. Nothing throws: a
// failed query gives "", the default, null, an empty list or 0. One thread at
// a time (every query moves the shared context node). Returned DocumentNode
// objects belong to the caller.
class Document {
 public:
  Document();
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Each parse discards the previous document, also when it fails. No network
  // access and no external entities; failures are traced.
  bool ParseString(const std::string& profile);
  bool ParseString(const char* profile, size_t size);
  bool ParseFile(const std::string& fileName);
  void Close();

  std::string GetSingleValue(const std::string& xpathExpr, DocumentNode* node = nullptr);
  int GetSingleValue(const std::string& xpathExpr, int defaultValue, DocumentNode* node = nullptr);
  std::list<std::string> GetMultipleValues(const std::string& xpathExpr,
                                           DocumentNode* node = nullptr);
  DocumentNode* SelectRootNode();
  DocumentNode* SelectNode(const std::string& xpathExpr, DocumentNode* node = nullptr);
  std::list<DocumentNode*> SelectNodes(const std::string& xpathExpr, DocumentNode* node = nullptr);
  // Removes every selected node (a nested one goes with its ancestor); the count.
  int DeleteNodes(const std::string& xpathExpr, DocumentNode* node = nullptr);
  // The document, indented, with the XML declaration; "" when none.
  std::string DumpToString();
  // Replaces the file atomically (temporary file, fsync, rename); false for an
  // empty name, no document or a failed write (the old file is then kept).
  bool SaveToFile(const std::string& fileName);

  // Reads child elements x and y of `node` (the point's values as defaults).
  virtual bool PointFromNode(DocumentNode* node, types::Point& point);
  virtual bool CreateSearchContext();

  // Reads text as an integer the way every integer form does.
  static bool ParseInt(const std::string& text, int& value);

  class DocumentImpl;

 protected:
  // (Re)creates the XPath context; with `namespaces`, binds the ONVIF and
  // vendor prefixes of the analytics settings.
  bool BuildSearchContext(bool namespaces);

 private:
  std::unique_ptr<DocumentImpl> m_impl;
};

}  // namespace analytics
