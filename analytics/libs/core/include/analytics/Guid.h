#pragma once

#include <string>

#include "analytics/Types.h"

namespace analytics {

// A 128-bit interface or object identifier, in libuuid's byte order (the
// order of the text form). Copyable value.
class Guid {
 public:
  // The null identifier (all bytes zero).
  Guid();
  explicit Guid(REFIID bytes);
  // Parses the 36-character text form (8-4-4-4-12 hexadecimal digits, either
  // case); text that does not parse gives the null identifier.
  Guid(const char* text);  // NOLINT: identifiers are written as text literals
  Guid(const Guid& other);
  Guid& operator=(const Guid& other);

  static Guid Generate();

  void Clear();
  bool IsNull() const;
  const GUID& Handle() const { return m_guid; }

 private:
  GUID m_guid;
};

bool GuidEqual(const Guid& a, const Guid& b);
bool operator==(const Guid& a, const Guid& b);

// Parses `text` into `guid`; text that does not parse leaves it unchanged.
Guid& operator<<(Guid& guid, const std::string& text);
// Replaces `text` by the identifier's 36-character text form.
std::string& operator<<(std::string& text, const Guid& guid);

}  // namespace analytics
