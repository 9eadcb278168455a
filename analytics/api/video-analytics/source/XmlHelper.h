#pragma once

#include <string>

namespace vantrelapi {

// Text helpers for the XML documents the service hands out inside SOAP strings.
class XmlHelper {
 public:
  // The document without its XML declaration: everything up to the first
  // "?>" after the first "<?xml" goes (text before the declaration too), what
  // follows stays as it is, white space included. Without a complete
  // declaration the text comes back unchanged.
  static std::string RemoveXmlDeclaration(const std::string& doc);
};

}  // namespace vantrelapi
