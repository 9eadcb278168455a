#pragma once

#include <string>

namespace tavik::xml {
class XmlReader;
}

namespace tavik::vorlan {

// A copy of the attribute `name` of the reader's current element: the
// reader answers every attribute query with one text that the next query
// overwrites. Empty for an attribute the element does not carry (as for an
// empty one); nothing trimmed; the reader's position is not moved.
std::string GetXmlAttributeText(const xml::XmlReader& reader, const std::string& name);

}  // namespace tavik::vorlan
