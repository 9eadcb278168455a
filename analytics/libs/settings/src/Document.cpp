#include "analytics/Document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <set>
#include <sstream>

#include "analytics/Settings.h"
#include "analytics/Trace.h"
#include "tavik/osa/AtomicFile.h"

namespace analytics {
namespace {

// Blank text stays (libxml2's default); no network, no DTD loading, no
// entity substitution, so a document cannot pull in outside files. Parse
// errors are traced by the caller rather than printed by libxml2.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* X(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string FromXml(xmlChar* text) {
  if (text == nullptr) {
    return std::string();
  }
  std::string result(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return result;
}

std::string TextValue(xmlNodePtr node) {
  if (node == nullptr) {
    return std::string();
  }
  return FromXml(xmlNodeListGetString(node->doc, node->children, 1));
}

void SetPlainContent(xmlNodePtr node, const std::string& value) {
  xmlNodeSetContent(node, nullptr);
  if (!value.empty()) {
    // Added as a text node: "&" and "<" stay characters.
    xmlNodeAddContentLen(node, X(value), static_cast<int>(value.size()));
  }
}

xmlNodePtr NodeOf(const DocumentNode* node) {
  return node == nullptr ? nullptr : static_cast<xmlNodePtr>(node->Handle());
}

struct XPathResult {
  xmlXPathObjectPtr object = nullptr;
  ~XPathResult() {
    if (object != nullptr) {
      xmlXPathFreeObject(object);
    }
  }
  int Count() const {
    if (object == nullptr || object->type != XPATH_NODESET || object->nodesetval == nullptr) {
      return 0;
    }
    return object->nodesetval->nodeNr;
  }
  xmlNodePtr At(int i) const { return object->nodesetval->nodeTab[i]; }
};

}  // namespace

class Document::DocumentImpl {
 public:
  ~DocumentImpl() { Close(); }

  void Close() {
    if (m_ctx != nullptr) {
      xmlXPathFreeContext(m_ctx);
      m_ctx = nullptr;
    }
    if (m_doc != nullptr) {
      xmlFreeDoc(m_doc);
      m_doc = nullptr;
    }
  }

  bool BuildContext(bool namespaces) {
    if (m_doc == nullptr) {
      return m_ctx != nullptr;
    }
    if (m_ctx != nullptr) {
      xmlXPathFreeContext(m_ctx);
    }
    m_ctx = xmlXPathNewContext(m_doc);
    if (m_ctx != nullptr && namespaces) {
      xmlXPathRegisterNs(m_ctx, X(Settings::OnvifPrefix()), X(Settings::OnvifNs()));
      xmlXPathRegisterNs(m_ctx, X(Settings::VantrelPrefix()), X(Settings::VantrelNs()));
    }
    return m_ctx != nullptr;
  }

  // Evaluates from `node`, or from the root element.
  void Evaluate(const std::string& expression, const DocumentNode* node, XPathResult& result) {
    if (m_doc == nullptr || m_ctx == nullptr) {
      return;
    }
    xmlNodePtr context = NodeOf(node);
    m_ctx->node = context != nullptr ? context : xmlDocGetRootElement(m_doc);
    result.object = xmlXPathEvalExpression(X(expression), m_ctx);
  }

  xmlDocPtr m_doc = nullptr;
  xmlXPathContextPtr m_ctx = nullptr;
};

Document::Document() : m_impl(std::make_unique<DocumentImpl>()) {
  xmlInitParser();
}

Document::~Document() = default;

bool Document::ParseString(const std::string& profile) {
  return ParseString(profile.data(), profile.size());
}

bool Document::ParseString(const char* profile, size_t size) {
  Close();
  if (profile == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    Trace()(0, "Document::ParseString() - parsing %zu bytes failed\n", size);
    return false;
  }
  m_impl->m_doc = xmlReadMemory(profile, static_cast<int>(size), nullptr, nullptr, kParseOptions);
  if (m_impl->m_doc == nullptr) {
    Trace()(0, "Document::ParseString() - parsing %zu bytes failed\n", size);
    return false;
  }
  CreateSearchContext();
  return true;
}

bool Document::ParseFile(const std::string& fileName) {
  Close();
  m_impl->m_doc = xmlReadFile(fileName.c_str(), nullptr, kParseOptions);
  if (m_impl->m_doc == nullptr) {
    Trace()(0, "Document::ParseFile() - parsing %s failed\n", fileName.c_str());
    return false;
  }
  CreateSearchContext();
  return true;
}

void Document::Close() {
  m_impl->Close();
}

bool Document::CreateSearchContext() {
  return BuildSearchContext(false);
}

bool Document::BuildSearchContext(bool namespaces) {
  return m_impl->BuildContext(namespaces);
}

bool Document::ParseInt(const std::string& text, int& value) {
  std::istringstream stream(text);
  int parsed = 0;
  if (!(stream >> parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

std::string Document::GetSingleValue(const std::string& xpathExpr, DocumentNode* node) {
  XPathResult result;
  m_impl->Evaluate(xpathExpr, node, result);
  if (result.Count() == 0) {
    return std::string();
  }
  return TextValue(result.At(0));
}

int Document::GetSingleValue(const std::string& xpathExpr, int defaultValue, DocumentNode* node) {
  const std::string text = GetSingleValue(xpathExpr, node);
  int value = defaultValue;
  if (text.empty() || !ParseInt(text, value)) {
    return defaultValue;
  }
  return value;
}

std::list<std::string> Document::GetMultipleValues(const std::string& xpathExpr,
                                                   DocumentNode* node) {
  std::list<std::string> values;
  XPathResult result;
  m_impl->Evaluate(xpathExpr, node, result);
  for (int i = 0; i < result.Count(); ++i) {
    std::string value = TextValue(result.At(i));
    if (!value.empty()) {
      values.push_back(std::move(value));
    }
  }
  return values;
}

DocumentNode* Document::SelectRootNode() {
  if (m_impl->m_doc == nullptr) {
    return nullptr;
  }
  xmlNodePtr root = xmlDocGetRootElement(m_impl->m_doc);
  return root == nullptr ? nullptr : new DocumentNode(root);
}

DocumentNode* Document::SelectNode(const std::string& xpathExpr, DocumentNode* node) {
  XPathResult result;
  m_impl->Evaluate(xpathExpr, node, result);
  if (result.Count() == 0) {
    return nullptr;
  }
  return new DocumentNode(result.At(0));
}

std::list<DocumentNode*> Document::SelectNodes(const std::string& xpathExpr, DocumentNode* node) {
  std::list<DocumentNode*> nodes;
  XPathResult result;
  m_impl->Evaluate(xpathExpr, node, result);
  for (int i = 0; i < result.Count(); ++i) {
    nodes.push_back(new DocumentNode(result.At(i)));
  }
  return nodes;
}

int Document::DeleteNodes(const std::string& xpathExpr, DocumentNode* node) {
  XPathResult result;
  m_impl->Evaluate(xpathExpr, node, result);
  const int count = result.Count();
  if (count == 0) {
    return 0;
  }
  // Decide which nodes lie inside another selected one before anything is
  // freed: those go with their ancestor.
  std::set<xmlNodePtr> selected;
  for (int i = 0; i < count; ++i) {
    selected.insert(result.At(i));
  }
  std::list<xmlNodePtr> tops;
  for (int i = 0; i < count; ++i) {
    xmlNodePtr candidate = result.At(i);
    if (candidate->type == XML_NAMESPACE_DECL || candidate->type == XML_DOCUMENT_NODE) {
      continue;
    }
    bool nested = false;
    for (xmlNodePtr parent = candidate->parent; parent != nullptr; parent = parent->parent) {
      if (selected.count(parent) != 0) {
        nested = true;
        break;
      }
    }
    if (!nested) {
      tops.push_back(candidate);
    }
  }
  for (xmlNodePtr top : tops) {
    if (top->type == XML_ATTRIBUTE_NODE) {
      xmlRemoveProp(reinterpret_cast<xmlAttrPtr>(top));
    } else {
      xmlUnlinkNode(top);
      xmlFreeNode(top);
    }
  }
  return count;
}

std::string Document::DumpToString() {
  if (m_impl->m_doc == nullptr) {
    return std::string();
  }
  const int previous = xmlIndentTreeOutput;
  xmlIndentTreeOutput = 1;
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(m_impl->m_doc, &buffer, &size, 1);
  xmlIndentTreeOutput = previous;
  if (buffer == nullptr) {
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  xmlFree(buffer);
  return text;
}

bool Document::SaveToFile(const std::string& fileName) {
  if (fileName.empty() || m_impl->m_doc == nullptr) {
    return false;
  }
  const std::string text = DumpToString();
  if (text.empty()) {
    return false;
  }
  const auto result = tavik::osa::AtomicFile::Replace(fileName, text, std::string(), 0644);
  if (!result.ok()) {
    Trace()(0, "Document::SaveToFile(%s) failed: error %d\n", fileName.c_str(), result.error);
    return false;
  }
  return true;
}

bool Document::PointFromNode(DocumentNode* node, types::Point& point) {
  if (node == nullptr) {
    return false;
  }
  const int x = GetSingleValue("./x", point.X(), node);
  const int y = GetSingleValue("./y", point.Y(), node);
  point.Set(x, y);
  return true;
}

std::string DocumentNode::GetValue() const {
  return TextValue(NodeOf(this));
}

int DocumentNode::GetValue(int defaultValue) const {
  const std::string text = GetValue();
  int value = defaultValue;
  if (text.empty() || !Document::ParseInt(text, value)) {
    return defaultValue;
  }
  return value;
}

void DocumentNode::SetValue(const std::string& value) {
  if (m_handle != nullptr) {
    SetPlainContent(NodeOf(this), value);
  }
}

void DocumentNode::SetValue(int value) {
  SetValue(std::to_string(value));
}

std::string DocumentNode::GetProperty(const std::string& name) const {
  if (m_handle == nullptr || name.empty()) {
    return std::string();
  }
  return FromXml(xmlGetProp(NodeOf(this), X(name)));
}

int DocumentNode::GetProperty(const std::string& name, int defaultValue) const {
  const std::string text = GetProperty(name);
  int value = defaultValue;
  if (text.empty() || !Document::ParseInt(text, value)) {
    return defaultValue;
  }
  return value;
}

void DocumentNode::SetProperty(const std::string& name, const std::string& value) {
  if (m_handle == nullptr || name.empty()) {
    return;
  }
  // xmlSetProp escapes the value itself.
  xmlSetProp(NodeOf(this), X(name), X(value));
}

void DocumentNode::SetProperty(const std::string& name, int value) {
  SetProperty(name, std::to_string(value));
}

DocumentNode* DocumentNode::AddNewChild(const std::string& name, const std::string& content) {
  if (m_handle == nullptr || name.empty()) {
    return nullptr;
  }
  xmlNodePtr child = xmlNewChild(NodeOf(this), nullptr, X(name), nullptr);
  if (child == nullptr) {
    return nullptr;
  }
  SetPlainContent(child, content);
  return new DocumentNode(child);
}

DocumentNode* DocumentNode::AddNewChild(const std::string& name, int content) {
  return AddNewChild(name, std::to_string(content));
}

void DocumentNode::AddChild(DocumentNode* child) {
  if (m_handle == nullptr || child == nullptr || child->Handle() == nullptr) {
    return;
  }
  xmlAddChild(NodeOf(this), NodeOf(child));
}

DocumentNode* DocumentNode::AppendCopy(const DocumentNode& source) {
  xmlNodePtr parent = NodeOf(this);
  xmlNodePtr original = NodeOf(&source);
  if (parent == nullptr || original == nullptr || parent->doc == nullptr) {
    return nullptr;
  }
  xmlNodePtr copy = xmlDocCopyNode(original, parent->doc, 1);
  if (copy == nullptr) {
    return nullptr;
  }
  if (xmlAddChild(parent, copy) == nullptr) {
    xmlFreeNode(copy);
    return nullptr;
  }
  return new DocumentNode(copy);
}

void DocumentNode::Unlink(bool release) {
  if (m_handle == nullptr) {
    return;
  }
  xmlUnlinkNode(NodeOf(this));
  if (release) {
    xmlFreeNode(NodeOf(this));
    m_handle = nullptr;
  }
}

void DocumentNode::DeleteHandle() {
  if (m_handle != nullptr) {
    xmlFreeNode(NodeOf(this));
    m_handle = nullptr;
  }
}

void DocumentNode::ReconciliateNs() {
  xmlNodePtr node = NodeOf(this);
  if (node != nullptr && node->doc != nullptr) {
    xmlReconciliateNs(node->doc, node);
  }
}

std::string DocumentNode::DumpToString() const {
  xmlNodePtr node = NodeOf(this);
  if (node == nullptr) {
    return std::string();
  }
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) {
    return std::string();
  }
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

}  // namespace analytics
