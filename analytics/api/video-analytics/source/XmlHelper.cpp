#include "XmlHelper.h"

namespace vantrelapi {

std::string XmlHelper::RemoveXmlDeclaration(const std::string& doc) {
  const std::size_t start = doc.find("<?xml");
  if (start == std::string::npos) {
    return doc;
  }
  const std::size_t end = doc.find("?>", start);
  if (end == std::string::npos) {
    return doc;
  }
  return doc.substr(end + 2);
}

}  // namespace vantrelapi
