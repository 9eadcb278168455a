#include "tavik/vorlan/XmlAttributeText.h"

#include "tavik/xml/XmlReader.h"

namespace tavik::vorlan {

std::string GetXmlAttributeText(const xml::XmlReader& reader, const std::string& name) {
  return std::string(reader.GetAttr(name));
}

}  // namespace tavik::vorlan
