#include "tavik/xml/XmlReader.h"

#include <libxml/xmlreader.h>

#include <sstream>

#include "XmlLibrary.h"
#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlException.h"

namespace tavik::xml {

namespace {

// libxml2's reader node types that name nodes.
constexpr int kRawElement = XML_READER_TYPE_ELEMENT;
constexpr int kRawEndElement = XML_READER_TYPE_END_ELEMENT;

const xmlChar* Xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

void Assign(std::string& target, const xmlChar* text) {
  if (text == nullptr) {
    target.clear();
  } else {
    target.assign(reinterpret_cast<const char*>(text));
  }
}

// Copies a string that libxml2 hands over for the caller to free, and frees it.
bool TakeOwned(std::string& target, xmlChar* text) {
  if (text == nullptr) {
    target.clear();
    return false;
  }
  target.assign(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return true;
}

int ReadFromStream(void* context, char* buffer, int length) {
  auto* in = static_cast<std::istringstream*>(context);
  if (in->bad()) {
    return -1;
  }
  in->read(buffer, length);
  if (in->bad()) {
    return -1;
  }
  return static_cast<int>(in->gcount());
}

int CloseStream(void* /*context*/) {
  return 0;
}

}  // namespace

class XmlReader::XmlReaderImpl {
 public:
  explicit XmlReaderImpl(const std::string& text) : input(text) {}
  ~XmlReaderImpl() {
    if (reader != nullptr) {
      xmlFreeTextReader(reader);
    }
  }
  XmlReaderImpl(const XmlReaderImpl&) = delete;
  XmlReaderImpl& operator=(const XmlReaderImpl&) = delete;

  int RawType() const { return xmlTextReaderNodeType(reader); }
  bool IsNamed() const {
    const int type = RawType();
    return type == kRawElement || type == kRawEndElement;
  }
  bool IsMatchingElement(const std::string& local_name, const std::string& namespace_uri) const {
    if (RawType() != kRawElement) {
      return false;
    }
    const xmlChar* local = xmlTextReaderConstLocalName(reader);
    if (local == nullptr || !xmlStrEqual(local, Xml(local_name))) {
      return false;
    }
    if (namespace_uri.empty()) {
      return true;
    }
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader);
    return uri != nullptr && xmlStrEqual(uri, Xml(namespace_uri));
  }

  std::istringstream input;
  xmlTextReaderPtr reader = nullptr;
  std::string name;
  std::string local_name;
  std::string namespace_uri;
  std::string attribute_value;
  std::string node_value;
  bool finished = false;  // Read met the end of the text or an error.
};

XmlReader::XmlReader(const std::string& text) : impl_(std::make_unique<XmlReaderImpl>(text)) {
  impl::UseQuietErrors();
  impl_->reader = xmlReaderForIO(ReadFromStream, CloseStream, &impl_->input, nullptr, nullptr,
                                 impl::kSafeParseOptions);
  if (impl_->reader == nullptr) {
    throw tavik::osa::Exception(std::string("xmlReaderForIO failed"));
  }
}

XmlReader::~XmlReader() = default;

bool XmlReader::Read() {
  // libxml2's reader may go on reporting nodes after it met the end of a
  // truncated text, so the first end or error is final.
  if (impl_->finished) {
    return false;
  }
  if (xmlTextReaderRead(impl_->reader) != 1) {
    impl_->finished = true;
  }
  return !impl_->finished;
}

XmlReader::NodeType XmlReader::GetNodeType() const {
  const int type = impl_->RawType();
  switch (type) {
    case XML_READER_TYPE_NONE:
    case XML_READER_TYPE_DOCUMENT:
      return XmlNodeType::kNone;
    case XML_READER_TYPE_ELEMENT:
      return XmlNodeType::kElement;
    case XML_READER_TYPE_TEXT:
      return XmlNodeType::kText;
    case XML_READER_TYPE_CDATA:
      return XmlNodeType::kCData;
    case XML_READER_TYPE_ENTITY_REFERENCE:
      return XmlNodeType::kEntityReference;
    case XML_READER_TYPE_COMMENT:
      return XmlNodeType::kComment;
    case XML_READER_TYPE_DOCUMENT_TYPE:
      return XmlNodeType::kDocumentType;
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      return XmlNodeType::kWhitespace;
    case XML_READER_TYPE_END_ELEMENT:
      return XmlNodeType::kEndElement;
    default:
      throw tavik::osa::Exception("Can't translate xmlElelemtType %d", type);
  }
}

XmlReader::NodeType XmlReader::MoveToContent() {
  for (;;) {
    switch (impl_->RawType()) {
      case XML_READER_TYPE_ELEMENT:
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_ENTITY_REFERENCE:
        return GetNodeType();
      default:
        break;
    }
    if (!Read()) {
      return XmlNodeType::kNone;
    }
  }
}

const std::string& XmlReader::GetName() const {
  if (impl_->IsNamed()) {
    Assign(impl_->name, xmlTextReaderConstName(impl_->reader));
  } else {
    impl_->name.clear();
  }
  return impl_->name;
}

const std::string& XmlReader::GetLocalName() const {
  const std::string& name = GetName();
  const std::size_t colon = name.rfind(':');
  impl_->local_name = colon == std::string::npos ? name : name.substr(colon + 1);
  return impl_->local_name;
}

const std::string& XmlReader::GetNamespaceUri() const {
  if (impl_->IsNamed()) {
    Assign(impl_->namespace_uri, xmlTextReaderConstNamespaceUri(impl_->reader));
  } else {
    impl_->namespace_uri.clear();
  }
  return impl_->namespace_uri;
}

const std::string& XmlReader::GetAttr(const std::string& name) const {
  TakeOwned(impl_->attribute_value, xmlTextReaderGetAttribute(impl_->reader, Xml(name)));
  return impl_->attribute_value;
}

const std::string& XmlReader::GetValue() const {
  Assign(impl_->node_value, xmlTextReaderConstValue(impl_->reader));
  return impl_->node_value;
}

bool XmlReader::IsEmptyElement() const {
  return xmlTextReaderIsEmptyElement(impl_->reader) == 1;
}

std::string XmlReader::PeekElementString() const {
  std::string text;
  if (!TakeOwned(text, xmlTextReaderReadString(impl_->reader))) {
    throw XmlException("ReadString called on wrong node type");
  }
  return text;
}

std::string XmlReader::ReadElementString() {
  std::string text = PeekElementString();
  if (xmlTextReaderNext(impl_->reader) != 1) {
    impl_->finished = true;
  }
  return text;
}

bool XmlReader::ReadStartElement(const std::string& name) {
  if (MoveToContent() != XmlNodeType::kElement) {
    throw XmlException("Expected element node");
  }
  if (GetName() != name) {
    throw XmlException("Expected element with name " + name);
  }
  return Read();
}

bool XmlReader::ReadToDescendant(const std::string& local_name, const std::string& namespace_uri) {
  const int type = impl_->RawType();
  if (type != XML_READER_TYPE_NONE && type != XML_READER_TYPE_DOCUMENT &&
      type != XML_READER_TYPE_ELEMENT) {
    return false;
  }
  int depth = 1;
  while (Read()) {
    const int current = impl_->RawType();
    if (current == XML_READER_TYPE_ELEMENT) {
      if (impl_->IsMatchingElement(local_name, namespace_uri)) {
        return true;
      }
      if (xmlTextReaderIsEmptyElement(impl_->reader) != 1) {
        ++depth;
      }
    } else if (current == XML_READER_TYPE_END_ELEMENT) {
      if (--depth == 0) {
        return false;
      }
    }
  }
  return false;
}

bool XmlReader::ReadToFollowing(const std::string& local_name, const std::string& namespace_uri) {
  while (Read()) {
    if (impl_->IsMatchingElement(local_name, namespace_uri)) {
      return true;
    }
  }
  return false;
}

std::string XmlReader::LookupNamespace(const std::string& prefix) const {
  std::string uri;
  TakeOwned(uri,
            xmlTextReaderLookupNamespace(impl_->reader, prefix.empty() ? nullptr : Xml(prefix)));
  return uri;
}

}  // namespace tavik::xml
