#include "tavik/xml/XmlWriter.h"

#include <libxml/xmlwriter.h>

#include "XmlDocumentImpl.h"
#include "XmlLibrary.h"
#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlException.h"

namespace tavik::xml {

namespace {

const xmlChar* Xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

void Check(int result, const char* message) {
  if (result < 0) {
    throw XmlException(message);
  }
}

}  // namespace

class XmlWriter::XmlWriterImpl {
 public:
  explicit XmlWriterImpl(xmlTextWriterPtr writer) : writer(writer) {}
  ~XmlWriterImpl() { xmlFreeTextWriter(writer); }
  XmlWriterImpl(const XmlWriterImpl&) = delete;
  XmlWriterImpl& operator=(const XmlWriterImpl&) = delete;

  xmlTextWriterPtr writer;
};

XmlWriter::XmlWriter(std::ostream* out) {
  impl::UseQuietErrors();
  xmlOutputBufferPtr buffer =
      xmlOutputBufferCreateIO(impl::StreamWrite, impl::StreamClose, out, nullptr);
  if (buffer == nullptr) {
    throw tavik::osa::Exception(std::string("xmlOutputBufferCreateIO failed"));
  }
  xmlTextWriterPtr writer = xmlNewTextWriter(buffer);
  if (writer == nullptr) {
    xmlOutputBufferClose(buffer);
    throw tavik::osa::Exception(std::string("xmlNewTextWriter failed"));
  }
  impl_ = std::make_unique<XmlWriterImpl>(writer);
}

XmlWriter::XmlWriter(XmlDocument* document) {
  impl::UseQuietErrors();
  impl::XmlDocumentImpl& target = *document->impl_;
  if (target.Get() != nullptr) {
    throw tavik::osa::Exception(std::string("XmlDocument is already populated"));
  }
  xmlDocPtr doc = nullptr;
  xmlTextWriterPtr writer = xmlNewTextWriterDoc(&doc, 0);
  if (writer == nullptr) {
    if (doc != nullptr) {
      xmlFreeDoc(doc);
    }
    throw tavik::osa::Exception(std::string("xmlNewTextWriterDoc failed"));
  }
  // The document owns the tree; the text writer never frees it.
  target.Adopt(doc);
  impl_ = std::make_unique<XmlWriterImpl>(writer);
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::WriteXmlProcessingInstruction() {
  Check(xmlTextWriterStartDocument(impl_->writer, nullptr, nullptr, nullptr),
        "Failed to write processing instruction");
}

void XmlWriter::WriteProcessingInstruction(const std::string& target, const std::string& content) {
  Check(xmlTextWriterWritePI(impl_->writer, Xml(target), Xml(content)),
        "Failed to write processing instruction");
}

void XmlWriter::WriteStartElement(const std::string& name) {
  Check(xmlTextWriterStartElement(impl_->writer, Xml(name)), "Failed to write start element");
}

void XmlWriter::WriteStartElement(const std::string& name, const std::string& namespace_uri) {
  Check(xmlTextWriterStartElementNS(impl_->writer, nullptr, Xml(name), Xml(namespace_uri)),
        "Failed to write start element");
}

void XmlWriter::WriteAttributeString(const std::string& name, const std::string& value) {
  Check(xmlTextWriterWriteAttribute(impl_->writer, Xml(name), Xml(value)),
        "Failed to write attribute");
}

void XmlWriter::WriteTextString(const std::string& text) {
  Check(xmlTextWriterWriteString(impl_->writer, Xml(text)), "Failed to write text string");
}

void XmlWriter::WriteElementString(const std::string& name, const std::string& content) {
  Check(xmlTextWriterWriteElement(impl_->writer, Xml(name), Xml(content)),
        "Failed to write element");
}

void XmlWriter::WriteEndElement() {
  Check(xmlTextWriterEndElement(impl_->writer), "Failed to write end element");
}

void XmlWriter::Flush() {
  if (xmlTextWriterFlush(impl_->writer) == -1) {
    throw tavik::osa::Exception(std::string("xmlTextWriterFlush failed"));
  }
}

}  // namespace tavik::xml
