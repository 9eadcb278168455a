#pragma once

namespace tavik::xml {

// The node types that XmlReader reports.
struct XmlNodeType {
  enum NodeType {
    kNone = 0,  // No node (before the first and after the last), or the document.
    kElement = 1,
    kText = 3,
    kCData = 4,
    kEntityReference = 5,
    kComment = 8,
    kDocumentType = 10,
    kWhitespace = 13,  // Whitespace, significant or not.
    kEndElement = 15,
  };
};

}  // namespace tavik::xml
