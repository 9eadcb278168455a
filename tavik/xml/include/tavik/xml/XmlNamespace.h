#pragma once

namespace tavik::xml {

// A prefix and the namespace URI it stands for. A namespace table is an array
// of these ending with a record whose prefix is null.
struct XmlNamespace {
  const char* prefix;
  const char* href;
};

}  // namespace tavik::xml
