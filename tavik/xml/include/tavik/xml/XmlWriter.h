#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace tavik::xml {

class XmlDocument;

// A streaming XML writer into an output stream or into an empty document.
//
// Nothing is indented: the output holds no whitespace that the caller did not
// write, apart from the line break after the XML declaration. Text and
// attribute values are escaped. Write operations throw XmlException when
// libxml2 refuses them, which includes every write after the stream went bad.
// One thread at a time.
class XmlWriter {
 public:
  // Writes into `out`, which must outlive the writer. Throws
  // tavik::osa::Exception when the output cannot be set up.
  explicit XmlWriter(std::ostream* out);
  // Builds a new tree into an empty document, which keeps it. Throws
  // tavik::osa::Exception "XmlDocument is already populated" otherwise.
  explicit XmlWriter(XmlDocument* document);
  // Completes the output and flushes the stream; closes no open element.
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // The XML declaration, version 1.0, without encoding or standalone.
  void WriteXmlProcessingInstruction();
  void WriteProcessingInstruction(const std::string& target, const std::string& content);
  void WriteStartElement(const std::string& name);
  // An element without prefix that declares namespace_uri as its default
  // namespace.
  void WriteStartElement(const std::string& name, const std::string& namespace_uri);
  void WriteAttributeString(const std::string& name, const std::string& value);
  void WriteTextString(const std::string& text);
  void WriteElementString(const std::string& name, const std::string& content);
  void WriteEndElement();
  // Pushes what is buffered to the output; throws tavik::osa::Exception
  // "xmlTextWriterFlush failed".
  void Flush();

  // The value formatted with operator<< in default formatting.
  template <typename T>
  void WriteElementValue(const std::string& name, const T& value) {
    std::ostringstream text;
    text << value;
    WriteElementString(name, text.str());
  }
  template <typename T>
  void WriteAttributeValue(const std::string& name, const T& value) {
    std::ostringstream text;
    text << value;
    WriteAttributeString(name, text.str());
  }

  class XmlWriterImpl;

 private:
  std::unique_ptr<XmlWriterImpl> impl_;
};

}  // namespace tavik::xml
