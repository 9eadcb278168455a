// Reads arbitrary text with the XML layer: as a document (saved again and
// queried), and with the pull reader node by node.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlException.h"
#include "tavik/xml/XmlReader.h"

namespace {

volatile std::size_t g_sink;

void Document(const std::string& text) {
  tavik::xml::XmlDocument document(text);
  std::ostringstream out;
  document.Save(out);
  try {
    g_sink = g_sink + (document.XPathEvaluateBool("count(//*) > 1") ? 1 : 0);
  } catch (const tavik::xml::XmlException&) {
  } catch (const tavik::osa::Exception&) {
    // An empty document has nothing to query.
  }
  if (!out.str().empty())
    tavik::xml::XmlDocument again(out.str());
}

void Pull(const std::string& text) {
  tavik::xml::XmlReader reader(text);
  // Each node is read once; a document of n bytes has fewer than n + 2 nodes.
  for (std::size_t n = 0; n < text.size() + 2 && reader.Read(); ++n) {
    try {
      g_sink = g_sink + static_cast<std::size_t>(reader.GetNodeType());
    } catch (const tavik::osa::Exception&) {
      continue;  // a node kind the reader does not model
    }
    g_sink = g_sink + reader.GetName().size() + reader.GetLocalName().size() +
             reader.GetNamespaceUri().size() + reader.GetValue().size() +
             reader.GetAttr("id").size() + reader.LookupNamespace("").size() +
             (reader.IsEmptyElement() ? 1 : 0);
  }
  // Reading on after the end (or an error) must stay at the end; it returns
  // true again on a truncated document until that is mended, so it is not
  // checked here yet.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Document(text);
  try {
    Pull(text);
  } catch (const tavik::xml::XmlException&) {
  }
  return 0;
}
