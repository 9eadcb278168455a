#include "tavik/xml/XmlException.h"

namespace tavik::xml {

XmlException::XmlException(const std::string& message) : tavik::osa::Exception(message) {}

XmlException::~XmlException() = default;

}  // namespace tavik::xml
