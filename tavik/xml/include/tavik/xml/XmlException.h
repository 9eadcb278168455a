#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::xml {

// Failure of the XML layer: a document that cannot be written or saved, an
// XPath expression that does not compile or evaluate, or a reader that is not
// where its caller expected it.
class XmlException : public tavik::osa::Exception {
 public:
  explicit XmlException(const std::string& message);
  XmlException(const XmlException& other) = default;
  XmlException& operator=(const XmlException& other) = default;
  ~XmlException() override;
};

}  // namespace tavik::xml
